/*
 * Builds a modal settings window of five tabs, fills it from the running settings and writes the
 * edits back in one go. The constructor creates the widgets alone; the first show loads the values
 * and translated texts. Saving checks the fields tab by tab while collecting entries in a batch,
 * stores typed passwords in the secret store, writes the batch to the settings file, and then
 * changes the settings in memory. A refused field or a failed write ends the save with the window
 * still open. The database test works from the fields as they stand and runs its connection
 * through the pool.
 */
#include "SettingsDialog.h"

#include "common/Lang.h"
#include "config/ConfigManager.h"
#include "config/DataPaths.h"
#include "config/ProxyConfig.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"
#include "Dialogs.h"
#include "export/ExcelExporter.h"
#include "LangUi.h"
#include "MainWindow.h"
#include "OnFinished.h"
#include "storage/pg/PgLeadStore.h"
#include "storage/pg/PgPassword.h"
#include "webmine/EmailFilter.h"

#include <functional>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Resident memory one more map browser adds (engine helpers included), as bench_mapbrowsers measured.
constexpr int MapBrowserMemoryMb = 100;

const char* const kPrimaryButtonStyle =
    "QPushButton { color: white; border: none; border-radius: 4px; padding: 6px 24px;"
    " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #6253E1, stop:1 #04BEFE); }"
    "QPushButton:pressed { background: #4a3fc0; }";

// Hands back the widget it was given, with its own type, so that creating, naming and assigning to
// a typed member fit in one expression. The name is read as Latin-1, so it has to stay plain
// ASCII.
template <typename W> W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The fallback is decoded as UTF-8 because the literals passed in are Chinese; reading them as
// Latin-1, like the name, would garble them.
QLabel* label(QWidget* parent, const char* name, const char* fallback)
{
    return named(new QLabel(QString::fromUtf8(fallback), parent), name);
}

QLabel* tip(QWidget* parent, const char* name, const char* fallback)
{
    // A tip is an ordinary label with a grey text colour. The palette is copied, changed and set
    // again, since a widget's own palette cannot be edited in place.
    QLabel* l = label(parent, name, fallback);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(128, 128, 128));
    l->setPalette(p);
    return l;
}

// Whole numbers in the setting's range, typed only: a line edit has no spin buttons and ignores
// the wheel and the arrow keys for its value.
QLineEdit* numberField(QWidget* parent, const char* name, SettingKey key)
{
    auto* e = named(new QLineEdit(parent), name);
    // The limits come from the setting's spec, the same one fieldNumber checks against when
    // saving, so a changed range needs no edit in this dialog.
    const SettingSpec& spec = Settings::spec(key);
    // setValidator does not take ownership; the field is made the validator's parent so that both
    // are deleted together.
    e->setValidator(new QIntValidator(spec.minimum, spec.maximum, e));
    e->setFixedWidth(90);
    return e;
}

// The field's number within the setting's range; otherwise false with the message naming it. The
// validator lets an empty field, or a number above the top that is still being typed, through.
bool fieldNumber(const QLineEdit* field, SettingKey key, const QString& fieldName, int* out, QString* error)
{
    const SettingSpec& spec = Settings::spec(key);
    // On failure *out keeps its old value and *error is filled; on success *error is left alone.
    // Callers may therefore pass one error string through several checks.
    int v = 0;
    // The parse has to succeed before v means anything, hence the order of the two tests. If a
    // range were 1 to 60, an empty field would fail the first test, and 75, which has no more
    // digits than 60 and so can be typed, would fail the second.
    if (!SettingsLoader::ParseInt(field->text(), &v) || !Settings::accepts(key, v)) {
        *error = Lang::T(QStringLiteral("FormSetting_error_range"),
                         QStringLiteral("%1: enter a whole number from %2 to %3."))
                     .arg(fieldName)
                     .arg(spec.minimum)
                     .arg(spec.maximum);
        return false;
    }
    *out = v;
    return true;
}

// The same words as the store gives when it meets such a connection in settings.ini.
QString storePasswordRefusal()
{
    return Lang::T(QStringLiteral("Store_password_in_settings"),
                   QStringLiteral("the shared store's connection in settings.ini holds a password; keep it "
                                  "in libpq's password file (~/.pgpass) instead"));
}

// Shared by the save check and the connection test, so that both refuse an empty connection string
// in the same words.
QString storeEmptyRefusal()
{
    return Lang::T(QStringLiteral("FormSetting_store_error_empty"),
                   QStringLiteral("The PostgreSQL store is chosen but no connection string is entered."));
}

// The whole dialog is one save: entries are gathered first and written together, so that a
// number that does not parse, or a crash while saving, never leaves half of them stored.
struct SettingsBatch
{
    // Setting name and value as text, in the form the settings file takes them.
    QList<QPair<QString, QString>> entries;
    // The matching changes to the settings in memory, held back as functions until the file has
    // been written. They run in the order they were added.
    QList<std::function<void()>> apply;

    // Adds to both lists together, which keeps the file and the running settings in step. The
    // function captures key and value by copy because it runs long after the caller's arguments
    // are gone.
    void text(SettingKey key, const QString& value)
    {
        entries.append({Settings::name(key), value});
        apply.append([key, value] { Settings::setText(key, value); });
    }
    // The file gets the number as decimal text, while the function sets it in memory as an int.
    void number(SettingKey key, int value)
    {
        entries.append({Settings::name(key), QString::number(value)});
        apply.append([key, value] { Settings::setNumber(key, value); });
    }
};

// Cuts a stored column list at its semicolons. For " Name ; ;Phone;" the split drops the empty
// end, trimming empties the blank middle part, which is dropped too, and the result is Name,
// Phone.
QStringList splitColumns(const QString& text)
{
    QStringList out;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

} // namespace

// Creates and arranges the widgets without reading a setting value; that waits for the first
// showEvent. The main window is both the Qt parent and the object told to refresh itself after a
// save, and button_ok_Click allows for it being null.
SettingsDialog::SettingsDialog(MainWindow* form_main) : QDialog(form_main), m_formMain(form_main)
{
    setObjectName(QStringLiteral("FormSetting"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(819, 466);
    setModal(true);
    setWindowTitle(QStringLiteral("设置"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    tabs_setting = named(new QTabWidget(this), "tabs_setting");
    tabs_setting->setDocumentMode(false);
    tabs_setting->setStyleSheet(QStringLiteral("QTabBar::tab { margin-right: 15px; padding: 6px 14px; }"));
    // Each build function returns a page without a parent; addTab below takes it over. The page
    // pointers are kept because fieldName and refuse find a tab by its page, not by its number.
    tabPage_map = buildMapTab();
    tabPage_web = buildWebTab();
    tabPage_sys = buildSysTab();
    tabPage_proxy = buildProxyTab();
    tabPage_store = buildStoreTab();
    // The order of these calls is the order of the tabs. FormSetting_Load opens index 0, so the
    // page added first is the one the user sees first.
    tabs_setting->addTab(tabPage_map, QStringLiteral("地图设置"));
    tabs_setting->addTab(tabPage_web, QStringLiteral("官网采集设置"));
    tabs_setting->addTab(tabPage_sys, QStringLiteral("系统设置"));
    tabs_setting->addTab(tabPage_proxy, QStringLiteral("代理"));
    tabs_setting->addTab(tabPage_store, QStringLiteral("团队数据库"));
    column->addWidget(tabs_setting, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    button_ok = named(new QPushButton(QStringLiteral("保存"), this), "button_ok");
    button_ok->setStyleSheet(QString::fromLatin1(kPrimaryButtonStyle));
    // Enter in a field presses Save.
    button_ok->setDefault(true);
    button_cancel = named(new QPushButton(QStringLiteral("取消"), this), "button_cancel");
    // Push buttons in a dialog are auto-default, so without this Cancel would take over the Enter
    // key whenever it had the focus.
    button_cancel->setAutoDefault(false);
    bottom->addWidget(button_cancel);
    bottom->addWidget(button_ok);
    column->addLayout(bottom);

    // The click goes to the save routine rather than to accept(), because a refused value has to
    // leave the dialog open. The save calls accept() itself when it gets through to the end.
    connect(button_ok, &QPushButton::clicked, this, &SettingsDialog::button_ok_Click);
    connect(button_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Lays the page out on a grid whose columns 0 to 4 hold the fields. Number fields get their range
// here, but values and combo box entries come later in FormSetting_Load.
QWidget* SettingsDialog::buildMapTab()
{
    auto* page = named(new QWidget, "tabPage_map");
    auto* g = new QGridLayout(page);
    g->setContentsMargins(30, 30, 30, 30);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(18);
    label_timeout_map = label(page, "label_timeout_map", "超时时间(秒)");
    inputNumber_timeout_map = numberField(page, "inputNumber_timeout_map", SettingKey::MapTimeout);
    label_time_def1 = tip(page, "label_time_def1", "默认:10");
    label_delay_map = label(page, "label_delay_map", "随机延迟(秒)");
    // The two delay fields are the ends of one range and share one label. Each is limited on its
    // own here; that the first is not above the second is checked when saving.
    inputNumber_delay1 = numberField(page, "inputNumber_delay1", SettingKey::SearchDelayMin);
    label16 = label(page, "label16", "---");
    inputNumber_delay2 = numberField(page, "inputNumber_delay2", SettingKey::SearchDelayMax);
    label_time_def2 = tip(page, "label_time_def2", "默认:3-5");
    g->addWidget(label_timeout_map, 0, 0);
    g->addWidget(inputNumber_timeout_map, 0, 1);
    g->addWidget(label_time_def1, 0, 4);
    g->addWidget(label_delay_map, 1, 0);
    g->addWidget(inputNumber_delay1, 1, 1);
    g->addWidget(label16, 1, 2);
    g->addWidget(inputNumber_delay2, 1, 3);
    g->addWidget(label_time_def2, 1, 4);

    // A full list is searched again in map cells.
    checkBox_area_split = named(new QCheckBox(QStringLiteral("拆分区域搜索"), page), "checkBox_area_split");
    label_area_split_tip = tip(page, "label_area_split_tip", "结果列表满时，按地图格子继续搜索");
    label_area_split_full = label(page, "label_area_split_full", "列表满(个地点)");
    inputNumber_area_split_full =
        numberField(page, "inputNumber_area_split_full", SettingKey::AreaSplitFullCount);
    label_area_split_city = label(page, "label_area_split_city", "城市范围(公里)");
    inputNumber_area_split_city =
        numberField(page, "inputNumber_area_split_city", SettingKey::AreaSplitCityKm);
    label_area_split_min = label(page, "label_area_split_min", "最小格子(米)");
    inputNumber_area_split_min =
        numberField(page, "inputNumber_area_split_min", SettingKey::AreaSplitMinCellM);
    label_area_split_depth = label(page, "label_area_split_depth", "最多拆分次数");
    inputNumber_area_split_depth =
        numberField(page, "inputNumber_area_split_depth", SettingKey::AreaSplitMaxDepth);
    g->addWidget(checkBox_area_split, 2, 0, 1, 2);
    g->addWidget(label_area_split_tip, 2, 2, 1, 3);
    g->addWidget(label_area_split_full, 3, 0);
    g->addWidget(inputNumber_area_split_full, 3, 1);
    g->addWidget(label_area_split_city, 3, 2, 1, 2, Qt::AlignRight);
    g->addWidget(inputNumber_area_split_city, 3, 4);
    g->addWidget(label_area_split_min, 4, 0);
    g->addWidget(inputNumber_area_split_min, 4, 1);
    g->addWidget(label_area_split_depth, 4, 2, 1, 2, Qt::AlignRight);
    g->addWidget(inputNumber_area_split_depth, 4, 4);
    // Map browsers searching side by side, each with its own profile.
    label_map_browsers = label(page, "label_map_browsers", "同时运行的地图浏览器");
    // Left empty here; FormSetting_Load adds one entry for each number the setting's range allows.
    select_map_browsers = named(new QComboBox(page), "select_map_browsers");
    select_map_browsers->setFixedWidth(90);
    // Created without text because its sentence contains a memory figure that FormSetting_Load
    // puts in.
    label_map_browsers_tip = tip(page, "label_map_browsers_tip", "");
    label_map_browsers_tip->setWordWrap(true);
    g->addWidget(label_map_browsers, 5, 0);
    g->addWidget(select_map_browsers, 5, 1);
    g->addWidget(label_map_browsers_tip, 6, 0, 1, 5);
    // The check box switches the four split fields on and off through its toggled signal. That
    // signal comes with a change of state and not with a mere setChecked, which is why
    // FormSetting_Load forces a change when it loads the value.
    for (QWidget* w : {static_cast<QWidget*>(inputNumber_area_split_full),
                       static_cast<QWidget*>(inputNumber_area_split_city),
                       static_cast<QWidget*>(inputNumber_area_split_min),
                       static_cast<QWidget*>(inputNumber_area_split_depth)})
        connect(checkBox_area_split, &QCheckBox::toggled, w, &QWidget::setEnabled);
    // Column 5 and row 7 hold no widget. Giving them the stretch lets them take the spare room, so
    // the fields stay together at the top left.
    g->setColumnStretch(5, 1);
    g->setRowStretch(7, 1);
    return page;
}

// Lays out the crawl mode, the number of sites handled at once, the page limit and the page
// timeout. As on the map page, the values and the combo box entries are filled in by
// FormSetting_Load.
QWidget* SettingsDialog::buildWebTab()
{
    auto* page = named(new QWidget, "tabPage_web");
    auto* g = new QGridLayout(page);
    g->setContentsMargins(30, 24, 30, 24);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(10);
    label_crawler_mode = label(page, "label_crawler_mode", "采集模式");
    radio_Speed_mode = named(new QRadioButton(QStringLiteral("极速模式"), page), "radio_Speed_mode");
    label_Speed_mode_tip = tip(page, "label_Speed_mode_tip", "适合需要高速采集的用户");
    radio_Smart_mode = named(new QRadioButton(QStringLiteral("智能模式"), page), "radio_Smart_mode");
    label_Smart_mode_tip = tip(page, "label_Smart_mode_tip", "适合需要高质量结果的用户");
    // The exclusive group unchecks one mode when the other is checked, so loading has to set just
    // one button. The ids 0 and 1 equal the numbers saved for SmartMode, although the save asks
    // the speed button itself.
    m_modeGroup = new QButtonGroup(this);
    m_modeGroup->setExclusive(true);
    m_modeGroup->addButton(radio_Speed_mode, 0);
    m_modeGroup->addButton(radio_Smart_mode, 1);

    label_worker_count = label(page, "label_worker_count", "同时处理网站数量");
    select_worker_count = named(new QComboBox(page), "select_worker_count");
    select_worker_count->setFixedWidth(90);
    label_web_def1 = tip(page, "label_web_def1", "默认 ：5");
    label_worker_count_tip =
        tip(page, "label_worker_count_tip", "数值越大，采集速度越快，但会增加电脑和网络负载");
    label_2linkpage_count = label(page, "label_2linkpage_count", "每个网站最多分析页面");
    inputNumber_2linkpage_count =
        numberField(page, "inputNumber_2linkpage_count", SettingKey::SecondLevelLinkCount);
    label_web_def2 = tip(page, "label_web_def2", "默认 ：10");
    label_2linkpage_count_tip =
        tip(page, "label_2linkpage_count_tip", "数值越大，找到联系方式的概率越高，但速度会稍慢");
    label_timeout_web = label(page, "label_timeout_web", "页面超时时间（秒）");
    inputNumber_timeout_web = numberField(page, "inputNumber_timeout_web", SettingKey::HttpTimeout);
    label_web_def3 = tip(page, "label_web_def3", "默认 ：10");

    // The counter moves on with the last widget of each grid line, so lines can be inserted
    // without renumbering. The modes take rows 0 and 1, the site count 2 with its tip on 3, the
    // page limit 4 with its tip on 5, and the timeout 6; row is then 7, the empty one that takes
    // the stretch.
    int row = 0;
    g->addWidget(label_crawler_mode, row, 0);
    g->addWidget(radio_Speed_mode, row, 1);
    g->addWidget(label_Speed_mode_tip, row++, 2, 1, 2);
    g->addWidget(radio_Smart_mode, row, 1);
    g->addWidget(label_Smart_mode_tip, row++, 2, 1, 2);
    g->addWidget(label_worker_count, row, 0);
    g->addWidget(select_worker_count, row, 1);
    g->addWidget(label_web_def1, row++, 2);
    g->addWidget(label_worker_count_tip, row++, 1, 1, 3);
    g->addWidget(label_2linkpage_count, row, 0);
    g->addWidget(inputNumber_2linkpage_count, row, 1);
    g->addWidget(label_web_def2, row++, 2);
    g->addWidget(label_2linkpage_count_tip, row++, 1, 1, 3);
    g->addWidget(label_timeout_web, row, 0);
    g->addWidget(inputNumber_timeout_web, row, 1);
    g->addWidget(label_web_def3, row++, 2);
    g->setColumnStretch(3, 1);
    g->setRowStretch(row, 1);
    return page;
}

// Puts the excluded e-mail list on the left and, on the right, the export columns above the
// language choice, sharing the width 2 to 3.
QWidget* SettingsDialog::buildSysTab()
{
    auto* page = named(new QWidget, "tabPage_sys");
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);

    auto* left = new QVBoxLayout;
    label_ban_email_list = label(page, "label_ban_email_list", "排除邮箱列表,一行一个");
    input_ban_email_list = named(new QPlainTextEdit(page), "input_ban_email_list");
    // A line is one entry of the list. With wrapping on, a long entry would look like two.
    input_ban_email_list->setLineWrapMode(QPlainTextEdit::NoWrap);
    left->addWidget(label_ban_email_list);
    left->addWidget(input_ban_email_list, 1);
    row->addLayout(left, 2);

    auto* right = new QVBoxLayout;
    label_excel_column = label(page, "label_excel_column", "自定义EXCEL导出列");
    right->addWidget(label_excel_column);
    transfer_column = buildTransfer();
    // The layout it goes into is not attached to the page until the end of this function, so the
    // widget is given its parent here directly.
    transfer_column->setParent(page);
    right->addWidget(transfer_column, 1);
    auto* langBox = new QGroupBox(page);
    auto* langRow = new QHBoxLayout(langBox);
    label_lang_setitng = label(langBox, "label_lang_setitng", "语言");
    select_lang_setitng = named(new QComboBox(langBox), "select_lang_setitng");
    select_lang_setitng->setMinimumWidth(140);
    langRow->addWidget(label_lang_setitng);
    langRow->addWidget(select_lang_setitng);
    langRow->addStretch(1);
    right->addWidget(langBox);
    row->addLayout(right, 3);
    return page;
}

// Holds the single proxy, the list of further proxies, the answer for consent pages and the extra
// wait after a block. Texts of the combo boxes depend on the language, so loadProxyTab fills them.
QWidget* SettingsDialog::buildProxyTab()
{
    auto* page = named(new QWidget, "tabPage_proxy");
    auto* g = new QGridLayout(page);
    g->setContentsMargins(30, 16, 30, 16);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(8);
    label_proxy_type = label(page, "label_proxy_type", "代理类型");
    select_proxy_type = named(new QComboBox(page), "select_proxy_type");
    label_proxy_host = label(page, "label_proxy_host", "主机");
    input_proxy_host = named(new QLineEdit(page), "input_proxy_host");
    label_proxy_port = label(page, "label_proxy_port", "端口");
    inputNumber_proxy_port = numberField(page, "inputNumber_proxy_port", SettingKey::ProxyPort);
    label_proxy_user = label(page, "label_proxy_user", "用户名");
    input_proxy_user = named(new QLineEdit(page), "input_proxy_user");
    label_proxy_password = label(page, "label_proxy_password", "密码");
    input_proxy_password = named(new QLineEdit(page), "input_proxy_password");
    input_proxy_password->setEchoMode(QLineEdit::Password);
    checkBox_proxy_map = named(new QCheckBox(QStringLiteral("用于地图"), page), "checkBox_proxy_map");
    checkBox_proxy_mining =
        named(new QCheckBox(QStringLiteral("用于官网采集"), page), "checkBox_proxy_mining");
    label_proxy_list = label(page, "label_proxy_list", "更多代理(每行一个)");
    input_proxy_list = named(new QPlainTextEdit(page), "input_proxy_list");
    input_proxy_list->setFixedHeight(70);
    label_consent_answer = label(page, "label_consent_answer", "同意页面的回答");
    select_consent_answer = named(new QComboBox(page), "select_consent_answer");
    label_block_delay = label(page, "label_block_delay", "被拦截后额外等待(秒)");
    inputNumber_block_delay = numberField(page, "inputNumber_block_delay", SettingKey::BlockExtraDelay);
    g->addWidget(label_proxy_type, 0, 0);
    g->addWidget(select_proxy_type, 0, 1);
    g->addWidget(checkBox_proxy_map, 0, 2);
    g->addWidget(checkBox_proxy_mining, 0, 3);
    g->addWidget(label_proxy_host, 1, 0);
    g->addWidget(input_proxy_host, 1, 1);
    g->addWidget(label_proxy_port, 1, 2);
    g->addWidget(inputNumber_proxy_port, 1, 3);
    g->addWidget(label_proxy_user, 2, 0);
    g->addWidget(input_proxy_user, 2, 1);
    g->addWidget(label_proxy_password, 2, 2);
    g->addWidget(input_proxy_password, 2, 3);
    g->addWidget(label_proxy_list, 3, 0);
    g->addWidget(input_proxy_list, 3, 1, 1, 3);
    g->addWidget(label_consent_answer, 4, 0);
    g->addWidget(select_consent_answer, 4, 1);
    g->addWidget(label_block_delay, 5, 0);
    g->addWidget(inputNumber_block_delay, 5, 1);
    g->setRowStretch(6, 1);
    return page;
}

// Fills the page from the settings. Each list is cleared before its entries are added, so that
// calling this again would not double them.
void SettingsDialog::loadProxyTab()
{
    select_proxy_type->clear();
    // An entry shows translated words but carries a fixed word as its data. Loading and saving use
    // the data, so the stored value does not change with the language.
    select_proxy_type->addItem(Lang::T(QStringLiteral("FormSetting_proxy_none"), QStringLiteral("No proxy")),
                               QStringLiteral("none"));
    select_proxy_type->addItem(Lang::T(QStringLiteral("FormSetting_proxy_http"), QStringLiteral("HTTP")),
                               QStringLiteral("http"));
    select_proxy_type->addItem(Lang::T(QStringLiteral("FormSetting_proxy_socks5"), QStringLiteral("SOCKS5")),
                               QStringLiteral("socks5"));
    // findData gives -1 for a stored kind that is not in the list; max turns that into 0, which
    // selects "No proxy".
    select_proxy_type->setCurrentIndex(
        std::max(0, select_proxy_type->findData(Settings::text(SettingKey::ProxyKind))));
    select_consent_answer->clear();
    select_consent_answer->addItem(
        Lang::T(QStringLiteral("FormSetting_consent_reject"), QStringLiteral("Reject all (shares least)")),
        QStringLiteral("reject"));
    select_consent_answer->addItem(
        Lang::T(QStringLiteral("FormSetting_consent_accept"), QStringLiteral("Accept all")),
        QStringLiteral("accept"));
    // An unknown stored answer falls back to the first entry in the same way, here the one that
    // rejects all.
    select_consent_answer->setCurrentIndex(
        std::max(0, select_consent_answer->findData(Settings::text(SettingKey::ConsentAnswer))));
    input_proxy_host->setText(Settings::text(SettingKey::ProxyHost));
    inputNumber_proxy_port->setText(QString::number(Settings::number(SettingKey::ProxyPort)));
    input_proxy_user->setText(Settings::text(SettingKey::ProxyUser));
    // The stored password is never read back into the window (nor would a keyring query belong in
    // the middle of showing it): an empty field keeps it, a typed one replaces it.
    input_proxy_password->clear();
    input_proxy_password->setPlaceholderText(Lang::T(QStringLiteral("FormSetting_proxy_password_kept"),
                                                     QStringLiteral("empty: keep the stored one")));
    // Kept so that saveProxyPassword can tell a user name that was cleared in this dialog from one
    // that was not there to begin with.
    m_loadedUser = Settings::text(SettingKey::ProxyUser);
    checkBox_proxy_map->setChecked(Settings::number(SettingKey::ProxyForMap) == 1);
    checkBox_proxy_mining->setChecked(Settings::number(SettingKey::ProxyForMining) == 1);
    // The setting keeps the proxies on one line with semicolons between them, while the box shows
    // one per line: "a:1;b:2" becomes two lines. checkProxyTab joins them again.
    QString list = Settings::text(SettingKey::ProxyList);
    list.replace(QLatin1Char(';'), QLatin1Char('\n'));
    input_proxy_list->setPlainText(list);
    inputNumber_block_delay->setText(QString::number(Settings::number(SettingKey::BlockExtraDelay)));
}

// Checks the whole page first and passes values on only when nothing was refused, so a false
// result has added nothing. It takes two functions instead of the batch because SettingsBatch is
// local to this source file and the class declaration cannot name it. A refusal has already been
// shown to the user when this returns.
bool SettingsDialog::checkProxyTab(const std::function<void(SettingKey, const QString&)>& text,
                                   const std::function<void(SettingKey, int)>& number)
{
    QString error;
    int port = 0, extra = 0;
    // The port and the extra wait have to be valid numbers even when no proxy is chosen, since
    // both are saved in either case.
    if (!fieldNumber(inputNumber_proxy_port, SettingKey::ProxyPort,
                     fieldName(tabPage_proxy, label_proxy_port), &port, &error)) {
        refuse(tabPage_proxy, inputNumber_proxy_port, error);
        return false;
    }
    if (!fieldNumber(inputNumber_block_delay, SettingKey::BlockExtraDelay,
                     fieldName(tabPage_proxy, label_block_delay), &extra, &error)) {
        refuse(tabPage_proxy, inputNumber_block_delay, error);
        return false;
    }
    const QString kind = select_proxy_type->currentData().toString();
    // With "none" chosen the addresses are still checked, as HTTP ones, because host and list are
    // saved whatever the kind.
    const auto defaultKind =
        kind == QLatin1String("socks5") ? ProxyEndpoint::Kind::Socks5 : ProxyEndpoint::Kind::Http;
    const QString host = input_proxy_host->text().trimmed();
    if (!host.isEmpty()) {
        // A host with a colon in it is taken as an IPv6 address and put in brackets to set it
        // apart from the port: ::1 with port 3128 is checked as [::1]:3128. The brackets serve the
        // check alone; the host is saved as typed, without outer blanks.
        const QString bracketed =
            host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
        // Just the success of the parse matters here, and its result is dropped. What gets saved
        // are the separate host and port.
        if (!ProxyEndpoint::Parse(bracketed + QLatin1Char(':') + QString::number(port), defaultKind,
                                  &error)) {
            refuse(tabPage_proxy, input_proxy_host, error);
            return false;
        }
    }
    QStringList entries;
    for (const QString& line : input_proxy_list->toPlainText().split(QLatin1Char('\n'))) {
        const QString entry = line.trimmed();
        if (entry.isEmpty())
            continue;
        // A semicolon separates the entries in the stored list, so a line containing one would
        // come back as two proxies at the next load. It is refused before Parse sees it.
        if (entry.contains(QLatin1Char(';')) || !ProxyEndpoint::Parse(entry, defaultKind, &error)) {
            // Because a semicolon stops the line before Parse runs, there may be no error text to
            // show; the message built here then names the entry itself.
            refuse(tabPage_proxy, input_proxy_list,
                   error.isEmpty()
                       ? Lang::T(QStringLiteral("Proxy_error_address"),
                                 QStringLiteral("The proxy \"%1\" is not a host and port, such as "
                                                "10.0.0.2:3128."))
                             .arg(entry)
                       : error);
            return false;
        }
        entries << entry;
    }
    // A chosen kind needs at least one proxy from either place: an empty host is accepted as long
    // as the list has an entry.
    if (kind != QLatin1String("none") && host.isEmpty() && entries.isEmpty()) {
        refuse(tabPage_proxy, input_proxy_host,
               Lang::T(QStringLiteral("Proxy_error_none"),
                       QStringLiteral("A proxy is chosen but no proxy host is entered.")));
        return false;
    }
    // No check follows this point, so the page's values are handed over together.
    text(SettingKey::ProxyKind, kind);
    text(SettingKey::ProxyHost, host);
    number(SettingKey::ProxyPort, port);
    text(SettingKey::ProxyUser, input_proxy_user->text().trimmed());
    number(SettingKey::ProxyForMap, checkBox_proxy_map->isChecked() ? 1 : 0);
    number(SettingKey::ProxyForMining, checkBox_proxy_mining->isChecked() ? 1 : 0);
    text(SettingKey::ProxyList, entries.join(QLatin1Char(';')));
    text(SettingKey::ConsentAnswer, select_consent_answer->currentData().toString());
    number(SettingKey::BlockExtraDelay, extra);
    return true;
}

// Brings the secret store in line with the two fields. A user name that was loaded and is now
// empty removes the password, a user name with a typed password replaces it, and in the other
// cases the store is not touched. Returns false after showing the store's error.
bool SettingsDialog::saveProxyPassword()
{
    const QString password = input_proxy_password->text();
    const QString user = input_proxy_user->text().trimmed();
    // Starts as a success, because the usual case of an unchanged password goes through neither
    // branch.
    SecretStore::Result r{true, {}, {}};
    if (user.isEmpty() && !m_loadedUser.isEmpty())
        r = SecretStore::Remove(ProxyConfig::PasswordSecretName()); // no user, no password to keep
    else if (!user.isEmpty() && !password.isEmpty())
        r = SecretStore::Store(ProxyConfig::PasswordSecretName(), password);
    if (!r.ok) {
        refuse(tabPage_proxy, input_proxy_password, r.error);
        return false;
    }
    // A later step of the save can still fail and leave the dialog open. Clearing the field and
    // remembering the new user name keep the next click on Save from storing or removing the
    // password a second time.
    input_proxy_password->clear();
    m_loadedUser = user;
    return true;
}

// Holds where the data is kept, the PostgreSQL connection string with its TLS mode and password,
// and a button that tries the connection without saving.
QWidget* SettingsDialog::buildStoreTab()
{
    auto* page = named(new QWidget, "tabPage_store");
    auto* g = new QGridLayout(page);
    g->setContentsMargins(30, 16, 30, 16);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(8);
    label_store_kind = label(page, "label_store_kind", "数据存放");
    select_store_kind = named(new QComboBox(page), "select_store_kind");
    label_store_connection = label(page, "label_store_connection", "连接字符串");
    input_store_connection = named(new QLineEdit(page), "input_store_connection");
    label_store_tls = label(page, "label_store_tls", "TLS 模式");
    select_store_tls = named(new QComboBox(page), "select_store_tls");
    label_store_password = label(page, "label_store_password", "密码");
    input_store_password = named(new QLineEdit(page), "input_store_password");
    input_store_password->setEchoMode(QLineEdit::Password);
    button_store_test = named(new QPushButton(QStringLiteral("测试连接"), page), "button_store_test");
    // Filled by each test; no language key, the answer is worded when it arrives.
    label_store_test_result = named(new QLabel(page), "label_store_test_result");
    label_store_test_result->setWordWrap(true);
    // Lets the user select and copy the server's error text.
    label_store_test_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_store_tip = tip(page, "label_store_tip", "更改在下次启动程序时生效。");
    label_store_tip->setWordWrap(true);
    g->addWidget(label_store_kind, 0, 0);
    g->addWidget(select_store_kind, 0, 1);
    g->addWidget(label_store_connection, 1, 0);
    g->addWidget(input_store_connection, 1, 1, 1, 3);
    g->addWidget(label_store_tls, 2, 0);
    g->addWidget(select_store_tls, 2, 1);
    g->addWidget(label_store_password, 2, 2);
    g->addWidget(input_store_password, 2, 3);
    g->addWidget(button_store_test, 3, 0);
    g->addWidget(label_store_test_result, 3, 1, 1, 3);
    g->addWidget(label_store_tip, 4, 0, 1, 4);
    g->setRowStretch(5, 1);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    connect(button_store_test, &QPushButton::clicked, this, &SettingsDialog::testStoreConnection);
    return page;
}

// Fills the page from the settings. An unknown stored kind selects the first entry, the local
// files.
void SettingsDialog::loadStoreTab()
{
    select_store_kind->clear();
    select_store_kind->addItem(
        Lang::T(QStringLiteral("FormSetting_store_local"), QStringLiteral("This computer (encrypted files)")),
        QStringLiteral("local"));
    select_store_kind->addItem(
        Lang::T(QStringLiteral("FormSetting_store_postgresql"), QStringLiteral("PostgreSQL server (team)")),
        QStringLiteral("postgresql"));
    select_store_kind->setCurrentIndex(
        std::max(0, select_store_kind->findData(Settings::text(SettingKey::StoreKind))));
    // Each entry starts with the mode's own name, as libpq and the server's documents spell it.
    select_store_tls->clear();
    // The language key is put together from the mode, such as FormSetting_store_tls_require, so a
    // mode added here needs a text under that key; until then its bare name is shown. The bare
    // name is also the data that gets saved.
    for (const char* mode : {"prefer", "require", "verify-full"}) {
        const QString name = QString::fromLatin1(mode);
        select_store_tls->addItem(Lang::T(QStringLiteral("FormSetting_store_tls_") + name, name), name);
    }
    // A mode that is not in the list selects the first one, prefer.
    select_store_tls->setCurrentIndex(std::max(0, select_store_tls->findData(Settings::storeTlsMode())));
    input_store_connection->setText(Settings::storeConnection());
    input_store_password->clear();
    // Uses the proxy page's language key, since both password fields say the same thing when left
    // empty.
    input_store_password->setPlaceholderText(Lang::T(QStringLiteral("FormSetting_proxy_password_kept"),
                                                     QStringLiteral("empty: keep the stored one")));
    label_store_test_result->clear();
}

// Checks the page and then passes on its three settings; as in checkProxyTab, a false result has
// added nothing. The password is not among them, as saveStorePassword handles it.
bool SettingsDialog::checkStoreTab(const std::function<void(SettingKey, const QString&)>& text)
{
    const QString kind = select_store_kind->currentData().toString();
    const QString conninfo = input_store_connection->text().trimmed();
    // Asked before the kind is looked at: the connection string is written to the settings file
    // for the local store too, and a password must not get there with it.
    if (PgTarget{conninfo, {}, true}.namesPassword()) {
        refuse(tabPage_store, input_store_connection, storePasswordRefusal());
        return false;
    }
    // An empty string is accepted while the local store is chosen.
    if (kind == QLatin1String("postgresql") && conninfo.isEmpty()) {
        refuse(tabPage_store, input_store_connection, storeEmptyRefusal());
        return false;
    }
    text(SettingKey::StoreKind, kind);
    text(SettingKey::StoreConnection, conninfo);
    text(SettingKey::StoreTlsMode, select_store_tls->currentData().toString());
    return true;
}

// An empty field means no change and counts as success. Unlike the proxy password, this one is not
// removed from here; it can only be replaced.
bool SettingsDialog::saveStorePassword()
{
    const QString password = input_store_password->text();
    if (password.isEmpty())
        return true;
    const SecretStore::Result r = SecretStore::Store(PgPassword::SecretName(), password);
    if (!r.ok) {
        refuse(tabPage_store, input_store_password, r.error);
        return false;
    }
    // Cleared once stored, so that a further click on Save after a failed write does not store it
    // again.
    input_store_password->clear();
    return true;
}

// Tries the connection with what the fields hold now, saved or not. Checks that need no server are
// made first; the connection itself is made in a pool job, and its outcome is shown by the
// callback at the end.
void SettingsDialog::testStoreConnection()
{
    // The fields are read into a plain value here because the pool job must not touch widgets.
    PgTarget target{input_store_connection->text().trimmed(), select_store_tls->currentData().toString(),
                    false};
    if (target.namesPassword()) {
        refuse(tabPage_store, input_store_connection, storePasswordRefusal());
        return;
    }
    if (target.conninfo.isEmpty()) {
        refuse(tabPage_store, input_store_connection, storeEmptyRefusal());
        return;
    }
    // A typed password is tried as typed; otherwise the stored one, when the string is the saved one
    // it belongs to.
    target.password = input_store_password->text();
    // Whether the stored password fits is decided here, from the fields and the settings; the job
    // gets the answer as a copied flag. An edited connection string with an empty password field
    // is thus tried without a password.
    const bool useStored = target.password.isEmpty() && target.conninfo == Settings::storeConnection();
    // Disabled until the answer arrives, so that a second click cannot start another test beside
    // the first.
    button_store_test->setEnabled(false);
    label_store_test_result->setText(
        Lang::T(QStringLiteral("FormSetting_store_testing"), QStringLiteral("Connecting…")));
    runOnPool(
        this,
        [target, useStored]() mutable {
            // The secret is fetched inside the job, so a slow answer from the keyring does not
            // hold up the window. The lambda is mutable because it writes the password into its
            // own copy of the target.
            if (useStored)
                target.password = SecretStore::Load(PgPassword::SecretName()).secret;
            // The store object exists for this one call and is gone when the test returns its
            // result.
            return PgLeadStore(target, QString(), {}, 1).TestConnection();
        },
        [this](const QFuture<StoreResult>& f) {
            // The button is enabled again before the result is looked at, so a failed connection
            // can be tried again at once.
            button_store_test->setEnabled(true);
            const StoreResult r = f.result();
            label_store_test_result->setText(r.ok ? Lang::T(QStringLiteral("FormSetting_store_test_ok"),
                                                            QStringLiteral("Connected: the server answers."))
                                                  : Lang::T(QStringLiteral("FormSetting_store_test_failed"),
                                                            QStringLiteral("The connection failed: %1"))
                                                        .arg(r.error));
        });
}

// Builds two lists with move buttons between them. An offered column is in one list or the other,
// and the right-hand one holds those to be exported. fillColumns puts the names in, and
// MoveColumns does the work of every button.
QWidget* SettingsDialog::buildTransfer()
{
    auto* box = named(new QWidget, "transfer_column");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    // No language key is built from these names: this dialog sets the titles itself.
    auto side = [box](QLabel*& title, QListWidget*& list, const char* name, const QString& fallback) {
        // title and list are references to the class's pointers, so this lambda sets those members
        // while it builds a side. Both sides get the same structure, and the caller decides where
        // the returned column goes.
        auto* col = new QVBoxLayout;
        title = new QLabel(fallback, box);
        title->setObjectName(QStringLiteral("transfer_title_%1").arg(QLatin1String(name)));
        list = new QListWidget(box);
        list->setObjectName(QStringLiteral("transfer_list_%1").arg(QLatin1String(name)));
        // Several rows can be selected and moved with one click.
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        col->addWidget(title);
        col->addWidget(list, 1);
        return col;
    };
    QVBoxLayout* leftCol =
        side(transfer_title_notselected, transfer_list_notselected, "notselected", QStringLiteral("未选择"));
    QVBoxLayout* rightCol =
        side(transfer_title_selected, transfer_list_selected, "selected", QStringLiteral("已选择"));
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    // Each call adds its button below the one before, so the order of the calls is the order on
    // screen. The stretch before and after them keeps the group centred in height.
    auto button = [box, buttons](const QString& text) {
        auto* b = new QToolButton(box);
        b->setText(text);
        b->setFixedWidth(36);
        buttons->addWidget(b);
        return b;
    };
    QToolButton* right = button(QStringLiteral(">"));
    QToolButton* left = button(QStringLiteral("<"));
    QToolButton* allRight = button(QStringLiteral(">>"));
    QToolButton* allLeft = button(QStringLiteral("<<"));
    buttons->addStretch(1);
    row->addLayout(leftCol, 1);
    row->addLayout(buttons);
    row->addLayout(rightCol, 1);

    // The first argument gives the direction, true being towards the selected side; the second
    // moves the whole list instead of the selected rows.
    connect(right, &QToolButton::clicked, this, [this] { MoveColumns(true, false); });
    connect(left, &QToolButton::clicked, this, [this] { MoveColumns(false, false); });
    connect(allRight, &QToolButton::clicked, this, [this] { MoveColumns(true, true); });
    connect(allLeft, &QToolButton::clicked, this, [this] { MoveColumns(false, true); });
    connect(transfer_list_notselected, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // MoveColumns goes by the selection and is not told which item was clicked, so the item is
        // selected first. The move deletes it, so it must not be used after the call.
        item->setSelected(true);
        MoveColumns(true, false);
    });
    connect(transfer_list_selected, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        item->setSelected(true);
        MoveColumns(false, false);
    });
    return box;
}

void SettingsDialog::showEvent(QShowEvent* event)
{
    // Loads once per dialog object. Showing the same object again keeps what its fields hold.
    if (!m_loaded) {
        m_loaded = true;
        FormSetting_Load();
        if (parentWidget()) {
            // Centres the dialog on its parent. At 819 by 466 its own centre is (409, 232), so a
            // parent centred at (500, 400) puts the top left corner at (91, 168).
            const QRect owner = parentWidget()->frameGeometry();
            move(owner.center() - rect().center());
        }
    }
    // Comes last, after the values and the position have been set.
    QDialog::showEvent(event);
}

// Puts the translated texts and the current settings into all five pages. Combo boxes are filled
// before their value is chosen, since a choice is found by searching the entries.
void SettingsDialog::FormSetting_Load()
{
    // Goes first, so that the texts set one by one below replace whatever it gave those widgets.
    LangUi::ApplyToForm(this);
    setWindowTitle(Lang::T(QStringLiteral("FormSetting.form_text"), QStringLiteral("设置")));
    // The button's present text is the fallback, so it stays as it is when the language has no
    // entry for the key.
    button_ok->setText(Lang::T(QStringLiteral("formButton_SAVE"), button_ok->text()));
    button_cancel->setText(Lang::T(QStringLiteral("MesageButton_Cancel"), button_cancel->text()));
    tabs_setting->setCurrentIndex(0);

    select_lang_setitng->clear();
    // Each language is named in its own words and not translated, so users find theirs whatever
    // language is active. The code beside it is what the setting stores.
    select_lang_setitng->addItem(QStringLiteral("English"), QStringLiteral("en-US"));
    select_lang_setitng->addItem(QStringLiteral("中文"), QStringLiteral("zh-CN"));
    select_worker_count->clear();
    const SettingSpec& workers = Settings::spec(SettingKey::WorkerCount);
    // Both ends of the range are offered. The number is stored as an int beside its text, and both
    // choose() and the save work with that int.
    for (int i = workers.minimum; i <= workers.maximum; ++i)
        select_worker_count->addItem(QString::number(i), i);
    select_map_browsers->clear();
    const SettingSpec& browsers = Settings::spec(SettingKey::MapBrowsers);
    for (int i = browsers.minimum; i <= browsers.maximum; ++i)
        select_map_browsers->addItem(QString::number(i), i);
    label_map_browsers_tip->setText(
        Lang::T(QStringLiteral("FormSetting.label_map_browsers_tip"),
                QStringLiteral("Each browser has its own profile and takes the next search; each costs about "
                               "%1 MB of memory more. Applies from the next run."))
            .arg(MapBrowserMemoryMb));

    transfer_title_notselected->setText(
        Lang::T(QStringLiteral("FormSetting.transfer_Notselected"), QStringLiteral("未选择")));
    transfer_title_selected->setText(
        Lang::T(QStringLiteral("FormSetting.transfer_Selected"), QStringLiteral("已选择")));

    inputNumber_timeout_map->setText(QString::number(Settings::mapTimeoutSeconds()));
    inputNumber_delay1->setText(QString::number(Settings::searchDelayMinSeconds()));
    inputNumber_delay2->setText(QString::number(Settings::searchDelayMaxSeconds()));
    inputNumber_2linkpage_count->setText(QString::number(Settings::secondLevelLinkCount()));
    inputNumber_timeout_web->setText(QString::number(Settings::httpTimeoutSeconds()));
    inputNumber_area_split_full->setText(QString::number(Settings::areaSplitFullCount()));
    inputNumber_area_split_city->setText(QString::number(Settings::areaSplitCityKm()));
    inputNumber_area_split_min->setText(QString::number(Settings::areaSplitMinCellMetres()));
    inputNumber_area_split_depth->setText(QString::number(Settings::areaSplitMaxDepth()));
    // Two steps because toggled needs a change of state. With splitting stored as off, the box
    // goes on and then off, and the second signal disables the fields; with it stored as on, the
    // box ends with a change from off to on, which enables them.
    checkBox_area_split->setChecked(!Settings::areaSplit()); // toggled below sets the fields' state
    checkBox_area_split->setChecked(Settings::areaSplit());
    (Settings::smartMode() ? radio_Smart_mode : radio_Speed_mode)->setChecked(true);
    // A value no choice holds (set in code, never loaded) shows the default rather than nothing.
    const auto choose = [](QComboBox* box, const QVariant& value, const QVariant& fallback) {
        // Both value and fallback are compared with the entries' data, not with the text shown.
        const int at = box->findData(value);
        box->setCurrentIndex(at >= 0 ? at : box->findData(fallback));
    };
    // The spec keeps its default as text, so it is turned into an int to match the data of the
    // entries.
    choose(select_worker_count, Settings::workerCount(), QString(workers.defaultValue).toInt());
    choose(select_map_browsers, Settings::mapBrowsers(), QString(browsers.defaultValue).toInt());
    QString keys = Settings::excludedEmailKeys();
    // Stored with semicolons, shown one per line; button_ok_Click turns it back.
    keys.replace(QLatin1Char(';'), QLatin1Char('\n'));
    input_ban_email_list->setPlainText(keys);
    choose(select_lang_setitng, Settings::language(),
           QString(Settings::spec(SettingKey::Language).defaultValue));
    fillColumns();
    loadProxyTab();
    loadStoreTab();
}

// Shares the offered columns out between the two lists. It goes through the offered names, so a
// visible name that is no longer offered appears on neither side and drops out of the setting at
// the next save.
void SettingsDialog::fillColumns()
{
    transfer_list_notselected->clear();
    transfer_list_selected->clear();
    // Has to be set before the loop, because insertOrdered ranks names by their place in it.
    m_columnOrder = splitColumns(Settings::offeredColumns());
    const QStringList visible = splitColumns(Settings::visibleColumns());
    for (const QString& name : m_columnOrder)
        insertOrdered(visible.contains(name) ? transfer_list_selected : transfer_list_notselected, name);
}

// Both sides keep the columns in the order of Settings::offeredColumns().
void SettingsDialog::insertOrdered(QListWidget* list, const QString& name)
{
    // Finds the first row whose column ranks after the new one. With the order A, B, C, D and a
    // list of A and D, C has rank 2; A at 0 is passed, D at 3 stops the search, and C goes in at
    // row 1. The list has to be in order already, which holds as long as items enter through this
    // method.
    const qsizetype rank = m_columnOrder.indexOf(name);
    int row = 0;
    while (row < list->count() &&
           m_columnOrder.indexOf(list->item(row)->data(Qt::UserRole).toString()) < rank)
        ++row;
    // The user reads the column's header in the chosen language; the setting stores its name.
    auto* item = new QListWidgetItem(ExcelExporter::HeaderText(name));
    // The plain name travels with the item, as the header text changes with the language and
    // cannot be turned back into a column.
    item->setData(Qt::UserRole, name);
    list->insertItem(row, item);
}

// Moves the selected rows, or all of them, to the other list. The place within the target is left
// to insertOrdered, so the user chooses which columns are exported but not their order.
void SettingsDialog::MoveColumns(bool toChosen, bool all)
{
    QListWidget* from = toChosen ? transfer_list_notselected : transfer_list_selected;
    QListWidget* to = toChosen ? transfer_list_selected : transfer_list_notselected;
    // Runs from the bottom up: taking a row out shifts those below it, which have been dealt with,
    // and leaves the rows still to come at their numbers.
    for (int row = from->count() - 1; row >= 0; --row) {
        QListWidgetItem* item = from->item(row);
        if (!all && !item->isSelected())
            continue;
        // The name has to be read before the item is deleted on the next line.
        const QString name = item->data(Qt::UserRole).toString();
        // takeItem removes the item from the list and leaves it to the caller to delete.
        // insertOrdered makes a new one for the other side.
        delete from->takeItem(row);
        insertOrdered(to, name);
    }
}

// Column names as the setting stores them, read from the item data and not from the translated
// headers. They come in the order of the offered columns, because the list is kept that way.
QStringList SettingsDialog::ChosenColumns() const
{
    QStringList out;
    for (int row = 0; row < transfer_list_selected->count(); ++row)
        out.append(transfer_list_selected->item(row)->data(Qt::UserRole).toString());
    return out;
}

// Names a field for error messages by its tab and label, such as "代理 › 端口". Both parts are read
// from the widgets, so they are in the language the user sees. The page must be one of the tabs.
QString SettingsDialog::fieldName(QWidget* page, const QLabel* label) const
{
    return tabs_setting->tabText(tabs_setting->indexOf(page)) + QStringLiteral(" › ") + label->text();
}

// Shows why a value was refused and where. The tab is switched before the focus is set, so that
// the field is in view when the message appears. It stops nothing by itself; callers have to
// return after it.
void SettingsDialog::refuse(QWidget* page, QWidget* field, const QString& message)
{
    tabs_setting->setCurrentWidget(page);
    field->setFocus();
    Dialogs::Message(this, windowTitle(), message, DialogRequest::Icon::Warning,
                     Lang::T(QStringLiteral("MesageButton_OK"), QStringLiteral("OK")));
}

// Runs the save in a fixed order: number fields, proxy page, store page, passwords, settings file,
// settings in memory, and then the parts of the program that use them. Each step can assume that
// the earlier ones succeeded, as a failure returns at once.
void SettingsDialog::button_ok_Click()
{
    SettingsBatch batch;
    QString error;
    struct NumberField
    {
        // What one number field needs for its check: where it is, how a message names it, which
        // setting limits it, and the parsed value, which the check fills in.
        QLineEdit* field;
        QWidget* page;
        QLabel* label;
        SettingKey key;
        int value = 0;
    };
    // The delay check below takes entries 1 and 2 as the shortest and longest delay by their
    // position, so new fields belong after those two.
    NumberField numbers[] = {
        {inputNumber_timeout_map, tabPage_map, label_timeout_map, SettingKey::MapTimeout},
        {inputNumber_delay1, tabPage_map, label_delay_map, SettingKey::SearchDelayMin},
        {inputNumber_delay2, tabPage_map, label_delay_map, SettingKey::SearchDelayMax},
        {inputNumber_2linkpage_count, tabPage_web, label_2linkpage_count, SettingKey::SecondLevelLinkCount},
        {inputNumber_timeout_web, tabPage_web, label_timeout_web, SettingKey::HttpTimeout},
        {inputNumber_area_split_full, tabPage_map, label_area_split_full, SettingKey::AreaSplitFullCount},
        {inputNumber_area_split_city, tabPage_map, label_area_split_city, SettingKey::AreaSplitCityKm},
        {inputNumber_area_split_min, tabPage_map, label_area_split_min, SettingKey::AreaSplitMinCellM},
        {inputNumber_area_split_depth, tabPage_map, label_area_split_depth, SettingKey::AreaSplitMaxDepth},
    };
    // Every field is checked before anything is written: a refused value leaves the file as it was.
    for (NumberField& n : numbers) {
        // Stops at the first refused field, so the user sees one message at a time.
        if (!fieldNumber(n.field, n.key, fieldName(n.page, n.label), &n.value, &error)) {
            refuse(n.page, n.field, error);
            return;
        }
    }
    // The range check looks at each number alone and cannot see this. A delay of 5 to 3 is
    // refused; 3 to 3 is accepted and gives a fixed delay.
    if (numbers[1].value > numbers[2].value) {
        refuse(tabPage_map, inputNumber_delay1,
               Lang::T(QStringLiteral("FormSetting_error_delay_order"),
                       QStringLiteral("%1: the first number (%2) must not be larger than the second (%3)."))
                   .arg(fieldName(tabPage_map, label_delay_map))
                   .arg(numbers[1].value)
                   .arg(numbers[2].value));
        return;
    }
    for (const NumberField& n : numbers)
        batch.number(n.key, n.value);
    batch.number(SettingKey::SmartMode, radio_Speed_mode->isChecked() ? 0 : 1);
    batch.number(SettingKey::AreaSplit, checkBox_area_split->isChecked() ? 1 : 0);
    // Without a selection there is no data, and toInt would turn that into 0. Leaving the key out
    // of the batch keeps the stored value.
    if (select_worker_count->currentIndex() >= 0)
        batch.number(SettingKey::WorkerCount, select_worker_count->currentData().toInt());
    if (select_map_browsers->currentIndex() >= 0)
        batch.number(SettingKey::MapBrowsers, select_map_browsers->currentData().toInt());

    QString keys = input_ban_email_list->toPlainText();
    // The two-character line break goes first; replacing the single one first would leave a stray
    // carriage return in front of each semicolon.
    keys.replace(QStringLiteral("\r\n"), QStringLiteral(";"));
    keys.replace(QLatin1Char('\n'), QLatin1Char(';'));
    qsizetype b = 0, e = keys.size();
    // Trims semicolons and blanks from both ends. "a", an empty line, "b" and a final line break
    // first become "a;;b;" and then "a;;b": the end is cut, the gap in the middle stays. If
    // nothing else is in the box, b reaches e and the text saved is empty.
    auto trimmable = [](QChar c) { return c == QLatin1Char(';') || c.isSpace(); };
    while (b < e && trimmable(keys.at(b)))
        ++b;
    while (e > b && trimmable(keys.at(e - 1)))
        --e;
    // A box holding nothing but blanks and line breaks is an emptied list.
    batch.text(SettingKey::ExcludedEmailKeys, keys.mid(b, e - b));

    batch.text(SettingKey::VisibleColumns, ChosenColumns().join(QLatin1Char(';')));

    // The small lambdas pass the page's values into the batch. A refusal on the page ends the save
    // while the batch is still just in memory.
    if (!checkProxyTab([&batch](SettingKey k, const QString& v) { batch.text(k, v); },
                       [&batch](SettingKey k, int v) { batch.number(k, v); }))
        return;
    // The password first: when it cannot be kept safely, nothing of the dialog is saved.
    if (!checkStoreTab([&batch](SettingKey k, const QString& v) { batch.text(k, v); }))
        return;
    // Passwords go to the secret store at once and are not part of the batch, so this waits until
    // the last field check has passed. The second one is not tried when the first fails.
    if (!saveProxyPassword() || !saveStorePassword())
        return;

    // Stays null when no language is selected, which is how the refresh at the end knows to leave
    // the main window alone.
    QString lang;
    if (select_lang_setitng->currentIndex() >= 0) {
        lang = select_lang_setitng->currentData().toString();
        batch.text(SettingKey::Language, lang);
    }
    // One call writes all entries. If it fails, the settings in memory are untouched and the
    // dialog stays open with the user's input, so the save can be tried again.
    if (!ConfigManager::WriteConfigs(SettingsLoader::Section_FormSetting, batch.entries,
                                     DataPaths::settingsFile())) {
        Dialogs::Message(this, windowTitle(),
                         Lang::T(QStringLiteral("FormSetting_error_save"),
                                 QStringLiteral("The settings could not be saved to %1."))
                             .arg(DataPaths::settingsFile()),
                         DialogRequest::Icon::Error,
                         Lang::T(QStringLiteral("MesageButton_OK"), QStringLiteral("OK")));
        return;
    }
    // Runs after the file has been written, so the program does not go on with values that were
    // not stored.
    for (const auto& apply : batch.apply)
        apply();
    // The next e-mail checked already uses the new list.
    EmailFilter::Init();
    // Needs the new language to be in the settings already, hence its place after the apply loop.
    // It runs at each save with a language selected, changed or not.
    if (!lang.isNull() && m_formMain) {
        m_formMain->InitLang();
        m_formMain->Init_all_table_forFormsetting();
    }
    // Closes the dialog with the accepted result; no failing path above gets here.
    accept();
}
