#include "MainWindow.h"

#include "WebEngineSetup.h"
#include "Dialogs.h"
#include "LangUi.h"
#include "LoadingOverlay.h"
#include "LeadTableModel.h"
#include "StatusBadgeDelegate.h"
#include "common/Diag.h"
#include "common/Lang.h"
#include "common/RunLog.h"
#include "common/OrnUtils.h"
#include "config/ConfigManager.h"
#include "config/AppInfo.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"
#include "mapsearch/NewLeadQueue.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/ResponseQueue.h"
#include "model/ShownLeads.h"
#include "storage/LeadStore.h"
#include "storage/StoreCheck.h"
#include "webmine/WebsiteMiner.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

static void initAppResources()
{
    Q_INIT_RESOURCE(trevasko_app);
}

namespace {

QIcon icon(const char* name)
{
    return QIcon(QStringLiteral(":/trevasko/icons/%1.svg").arg(QLatin1String(name)));
}

QString T(const char* key, const QString& fallback = QString(""))
{
    return Lang::T(QString::fromLatin1(key), fallback);
}

// Runs f on the object's thread; from another thread it waits until f has run.
template <typename F>
void runOnUiThreadAndWait(QObject* obj, F f)
{
    if (QThread::currentThread() == obj->thread())
        f();
    else
        QMetaObject::invokeMethod(obj, std::move(f), Qt::BlockingQueuedConnection);
}

const char* const kTagProperty = "tag";

// A store operation that failed: the user sees the operation's failure text and the reason.
void showStoreFailure(QWidget* parent, const char* key, const QString& fallback, const QString& error)
{
    Dialogs::Message(parent, T("MesageTip_info", QStringLiteral("Information")), T(key, fallback) + error,
                     DialogRequest::Icon::Error, T("MesageButton_OK", QStringLiteral("OK")));
}

// What is wrong, in the user's language; names files, never key material.
QString storeProblemText(const StoreProblem& p)
{
    using Kind = DatabaseKey::Problem::Kind;
    const QString keyFile = DataPaths::KeyFileName;
    const QString lead = DataPaths::LeadDatabaseFileName;
    switch (p.part) {
    case StoreProblem::Part::Key:
        switch (p.keyKind) {
        case Kind::NoDataFolder:
            return T("StoreProblem_no_data_folder", QStringLiteral("the data folder is not available"));
        case Kind::Damaged:
            return T("StoreProblem_key_damaged",
                     QStringLiteral("the key file %1 is damaged (%2). Restore it from a backup, or remove it "
                                    "together with the databases to start afresh."))
                .arg(keyFile, p.detail);
        case Kind::MissingBesideDatabase:
            return T("StoreProblem_key_missing",
                     QStringLiteral("the key file %1 is missing although the database %2 exists. Restore the key "
                                    "file from a backup, or remove the database to start afresh."))
                .arg(keyFile, lead);
        case Kind::CannotCreate:
        case Kind::None:
            break;
        }
        return T("StoreProblem_key_not_created", QStringLiteral("the key file %1 cannot be created (%2)"))
            .arg(keyFile, p.detail);
    case StoreProblem::Part::LeadDatabase:
        return T("StoreProblem_lead_database", QStringLiteral("the database %1 cannot be opened (%2)"))
            .arg(lead, p.detail);
    case StoreProblem::Part::Catalogue:
        return T("StoreProblem_catalogue", QStringLiteral("the place catalogue %1 cannot be opened or rebuilt (%2)"))
            .arg(DataPaths::CatalogueFileName, p.detail);
    case StoreProblem::Part::None:
        break;
    }
    return {};
}

// Tool-bar buttons carry no tool tips.
class NoToolTips : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::ToolTip; }
};

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    static std::once_flag once;
    std::call_once(once, initAppResources);

    setObjectName(QStringLiteral("FormMain"));
    setWindowIcon(icon("trevasko"));
    setWindowTitle(AppInfo::displayName());
    QFont f = font();
    f.setPointSizeF(9);
    setFont(f);

    buildMenus();
    buildToolBar();
    buildWorkArea();
    // The commands that store stay off until the start-up check has opened the store.
    setCommandsEnabled(true);

    // Settings from the file before anything reads them.
    SettingsLoader::Load(DataPaths::settingsFile());
    // E-mail block list (website mining) is built here.
    Init_WebsiteMining();

    resize(1440, 750 + menuStrip_top->sizeHint().height() + toolStrip_top->height());
    restoreLayout();
    if (const QScreen* s = screen())
        resize(FitToScreen(size(), s->availableGeometry().size()));
}

QSize MainWindow::FitToScreen(const QSize& wanted, const QSize& room)
{
    // Room for the window frame and title bar that the window system adds around the client area.
    const QSize inner(room.width() - 16, room.height() - 48);
    if (inner.width() < 640 || inner.height() < 400)
        return wanted; // no sensible screen size known
    return wanted.boundedTo(inner);
}

MainWindow::~MainWindow()
{
    StopSiteBrowsers();
    // The table must stop listening before the list can outlive it.
    if (table_shangjiainfo)
        table_shangjiainfo->setModel(nullptr);
}

void MainWindow::buildMenus()
{
    menuStrip_top = new QMenuBar(this);
    menuStrip_top->setObjectName(QStringLiteral("menuStrip_top"));
    menuStrip_top->setFixedHeight(25);
    // Titles are white on the bar and black while their drop-down is open.
    menuStrip_top->setStyleSheet(QStringLiteral(
        "QMenuBar { background: rgb(63, 81, 181); }"
        "QMenuBar::item { color: white; background: transparent; padding: 3px 10px; }"
        "QMenuBar::item:selected { color: white; background: rgba(255, 255, 255, 40); }"
        "QMenuBar::item:pressed { color: black; background: white; }"));
    setMenuBar(menuStrip_top);

    auto addMenu = [this](const char* name, const char* fallback) {
        QMenu* m = menuStrip_top->addMenu(QString::fromUtf8(fallback));
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto addItem = [](QMenu* menu, const char* name, const char* fallback, const char* iconName) {
        QAction* a = menu->addAction(icon(iconName), QString::fromUtf8(fallback));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    toolStripMenuItem_File = addMenu("toolStripMenuItem_File", "文件1");
    toolStripMenuItem_Import = addItem(toolStripMenuItem_File, "toolStripMenuItem_Import", "导入官网", "domain-validation1");
    toolStripMenuItem_File->addSeparator();
    toolStripMenuItem_Exit = addItem(toolStripMenuItem_File, "toolStripMenuItem_Exit", "退出", "Quit");
    toolStripMenuItem_Tools = addMenu("toolStripMenuItem_Tools", "工具1");
    toolStripMenuItem_Settings = addItem(toolStripMenuItem_Tools, "toolStripMenuItem_Settings", "设置", "settings4");
    toolStripMenuItem_Help = addMenu("toolStripMenuItem_Help", "帮助1");
    toolStripMenuItem_About = addItem(toolStripMenuItem_Help, "toolStripMenuItem_About", "关于", "minfo");

    toolStripMenuItem_Settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    toolStripMenuItem_Exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(toolStripMenuItem_Exit, &QAction::triggered, this, &MainWindow::toolStripMenuItem_Exit_Click);
    connect(toolStripMenuItem_Import, &QAction::triggered, this, &MainWindow::toolStripMenuItem_Import_Click);
}

void MainWindow::buildToolBar()
{
    toolStrip_top = new QToolBar(this);
    toolStrip_top->setObjectName(QStringLiteral("toolStrip_top"));
    toolStrip_top->setMovable(false);
    toolStrip_top->setFloatable(false);
    toolStrip_top->setContextMenuPolicy(Qt::PreventContextMenu);
    toolStrip_top->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolStrip_top->setIconSize(QSize(22, 22));
    toolStrip_top->setFixedHeight(47);
    toolStrip_top->setStyleSheet(QStringLiteral(
        "QToolBar { border: none; spacing: 2px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(208, 230, 245), stop:1 rgb(186, 217, 238)); }"
        "QToolButton { padding: 0px 6px; }"));
    addToolBar(Qt::TopToolBarArea, toolStrip_top);

    auto add = [this](const char* name, const char* fallback, const char* iconName) {
        QAction* a = toolStrip_top->addAction(icon(iconName), QString::fromUtf8(fallback));
        a->setObjectName(QString::fromLatin1(name));
        if (QWidget* w = toolStrip_top->widgetForAction(a))
            w->installEventFilter(new NoToolTips(w));
        return a;
    };
    toolStripButton_Search = add("toolStripButton_Search", "开始搜索1", "search");
    toolStrip_top->addSeparator();
    toolStripButton_KeywordsList = add("toolStripButton_KeywordsList", "关键词1", "keywords");
    toolStrip_top->addSeparator();
    toolStripButton_SearchEmail = add("toolStripButton_SearchEmail", "官网挖掘1", "search-mail");
    toolStrip_top->addSeparator();
    toolStripButton_Search_Stop = add("toolStripButton_Search_Stop", "停止1", "stop");
    toolStripButton_Search_Stop->setEnabled(false);
    toolStrip_top->addSeparator();
    toolStripButton_Setting = add("toolStripButton_Setting", "设置1", "settings41");
    toolStrip_top->addSeparator();
    toolStripButton_Save = add("toolStripButton_Save", "导出1", "save");
    toolStrip_top->addSeparator();
    toolStripButton_Clear_Data = add("toolStripButton_Clear_Data", "清除1", "clear");
    toolStrip_top->addSeparator();
    toolStripButton_Filter = add("toolStripButton_Filter", "筛选1", "filter_add");
    toolStrip_top->addSeparator();
    toolStripButton_Clear_History = add("toolStripButton_Clear_History", "清除缓存1", "cef-clear");
    auto* spacer = new QWidget(toolStrip_top);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolStrip_top->addWidget(spacer);
    toolStripButton_Help = add("toolStripButton_Help", "操作说明1", "mhelp");
    // Keys for the commands a long unattended session is started and stopped with.
    toolStripButton_Search->setShortcut(QKeySequence(Qt::Key_F5));
    toolStripButton_SearchEmail->setShortcut(QKeySequence(Qt::Key_F6));
    toolStripButton_Search_Stop->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    toolStripButton_Save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));

    connect(toolStripButton_Clear_Data, &QAction::triggered, this, &MainWindow::toolStripButton_Clear_Data_Click);
    connect(toolStripButton_Save, &QAction::triggered, this, &MainWindow::toolStripButton_Save_Click);
    connect(toolStripButton_KeywordsList, &QAction::triggered, this, &MainWindow::toolStripButton_KeywordsList_Click);
    connect(toolStripButton_Clear_History, &QAction::triggered, this, &MainWindow::toolStripButton_Clear_History_Click);
    connectSettingsCommands();
}

void MainWindow::buildWorkArea()
{
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    splitter1 = new QSplitter(Qt::Horizontal, central);
    splitter1->setObjectName(QStringLiteral("splitter1"));
    splitter1->setChildrenCollapsible(false);

    table_shangjiainfo = new QTableView(splitter1);
    table_shangjiainfo->setObjectName(QStringLiteral("table_shangjiainfo"));
    table_shangjiainfo->setMinimumWidth(300);
    m_model = new LeadTableModel(this);
    m_model->Bind(ShownLeads::Current());
    table_shangjiainfo->setModel(m_model);

    panel_view2 = new QWidget(splitter1);
    panel_view2->setObjectName(QStringLiteral("panel_view2"));
    panel_view2->setMinimumWidth(300);
    auto* right = new QVBoxLayout(panel_view2);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);

    toolStripMainBrowser = new QToolBar(panel_view2);
    toolStripMainBrowser->setObjectName(QStringLiteral("toolStripMainBrowser"));
    toolStripMainBrowser->setFixedHeight(27);
    toolStripMainBrowser->setMovable(false);
    toolStripMainBrowser->setIconSize(QSize(16, 16));
    toolStripMainBrowser->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Controls without a language key keep these texts.
    backButton = toolStripMainBrowser->addAction(icon("nav_left_green"), QStringLiteral("Back"));
    forwardButton = toolStripMainBrowser->addAction(icon("nav_right_green"), QStringLiteral("Forward"));
    toolStripMainBrowser->addSeparator();
    urlTextBox = new QLineEdit(toolStripMainBrowser);
    urlTextBox->setObjectName(QStringLiteral("urlTextBox"));
    toolStripMainBrowser->addWidget(urlTextBox);
    goButton = toolStripMainBrowser->addAction(icon("nav_plain_green"), QStringLiteral("Go"));
    right->addWidget(toolStripMainBrowser);

    panel_cef_map = new QWidget(panel_view2);
    panel_cef_map->setObjectName(QStringLiteral("panel_cef_map"));
    auto* mapLayout = new QVBoxLayout(panel_cef_map);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    right->addWidget(panel_cef_map, 1);

    splitter_deep = new QSplitter(Qt::Vertical, panel_view2);
    splitter_deep->setObjectName(QStringLiteral("splitter_deep"));
    panel_deep1 = new QWidget(splitter_deep);
    panel_deep1->setObjectName(QStringLiteral("panel_deep1"));
    (new QVBoxLayout(panel_deep1))->setContentsMargins(0, 0, 0, 0);
    panel_deep2 = new QWidget(splitter_deep);
    panel_deep2->setObjectName(QStringLiteral("panel_deep2"));
    (new QVBoxLayout(panel_deep2))->setContentsMargins(0, 0, 0, 0);
    splitter_deep->hide();
    right->addWidget(splitter_deep, 1);

    splitter1->addWidget(table_shangjiainfo);
    splitter1->addWidget(panel_view2);
    splitter1->setSizes({718, 1440 - 718});
    column->addWidget(splitter1, 1);

    buildBottomBar();
    column->addWidget(panel_Bottom);
    setCentralWidget(central);

    splitter1->installEventFilter(this);
    toolStripMainBrowser->installEventFilter(this);
    connect(splitter1, &QSplitter::splitterMoved, this, [this] { Change_ToolsUI_Location(); });
}

void MainWindow::buildBottomBar()
{
    panel_Bottom = new QWidget(this);
    panel_Bottom->setObjectName(QStringLiteral("panel_Bottom"));
    panel_Bottom->setFixedHeight(38);
    panel_Bottom->setAutoFillBackground(true);
    QPalette pal = panel_Bottom->palette();
    pal.setColor(QPalette::Window, QColor(48, 63, 159));
    pal.setColor(QPalette::WindowText, Qt::white);
    panel_Bottom->setPalette(pal);
    QFont f = panel_Bottom->font();
    f.setPointSizeF(9);
    panel_Bottom->setFont(f);
    QFont bold = f;
    bold.setBold(true);

    auto label = [this](const char* name, const QString& text, const QFont& font) {
        auto* l = new QLabel(text, panel_Bottom);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(font);
        return l;
    };
    label_data_total = label("label_data_total", QStringLiteral("总数 :"), f);
    label_data_total_num = label("label_data_total_num", QStringLiteral(" 0 "), bold);
    label_key_progress = label("label_key_progress", QStringLiteral("关键词采集进度 :"), f);
    label_key_progress_num = label("label_key_progress_num", QStringLiteral("0/0"), bold);
    label_website_progress = label("label_website_progress", QStringLiteral("官网挖掘进度 :"), f);
    label_website_progress_num = label("label_website_progress_num", QStringLiteral("0/0"), bold);
    label_log_cef = label("label_log_cef", QStringLiteral("等待浏览器加载完成1"), f);
    label_log_cef->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
}

// The log line starts where the right side starts; the address box leaves 300 for the buttons.
void MainWindow::Change_ToolsUI_Location()
{
    if (!panel_Bottom)
        return;
    const int h = panel_Bottom->height();
    int x = 10;
    for (QLabel* l : {label_data_total, label_data_total_num, label_key_progress, label_key_progress_num,
                      label_website_progress, label_website_progress_num}) {
        l->adjustSize();
        l->move(x, (h - l->height()) / 2);
        x += l->width() + (l == label_data_total || l == label_key_progress || l == label_website_progress ? 2 : 18);
    }
    const int logLeft = panel_view2->mapTo(this, QPoint(0, 0)).x() - panel_Bottom->mapTo(this, QPoint(0, 0)).x();
    label_log_cef->setGeometry(logLeft, 0, qMax(0, panel_Bottom->width() - logLeft), h);
    urlTextBox->setFixedWidth(qMax(60, toolStripMainBrowser->width() - 300));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == splitter1 || watched == toolStripMainBrowser) && event->type() == QEvent::Resize)
        Change_ToolsUI_Location();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_loadStarted) {
        m_loadStarted = true;
        QMetaObject::invokeMethod(this, [this] { Form1_Load(); }, Qt::QueuedConnection);
    }
}

void MainWindow::Form1_Load()
{
    restoreDivider();
    InitLang();
    RunLog::AddLog(T("FormMain_runtext_Sys_init_ing"));
    setWindowTitle(AppInfo::displayName() + QLatin1Char(' ') + AppInfo::version());
    CheckUpdate();
    Change_ToolsUI_Location();
    Init_table_shangjiainfo();
    Init_menulist_shangjiainfo();
    paneldata_Loading_mobile = new LoadingOverlay(table_shangjiainfo);
    paneldata_Loading_mobile->setObjectName(QStringLiteral("paneldata_Loading_mobile"));
    Init_timer_UI_Text();
    Init_timer_UI_MapData();
    RunLog::AddLog(T("FormMain_runtext_Loading_map"));
    ShowLoading_data(true);
    StartMapBrowser();
    StartSiteBrowsers(2);
    if (openStore())
        Load_Shangjiainfo_toTable();
    ShowLoading_data(false);
    m_loaded = true;
    emit loadFinished();
}

// A run over a store that cannot write would parse every record and drop it, so without the key
// and both databases search, mining and import stay off.
bool MainWindow::openStore()
{
    const StoreProblem problem = RunOnPool([] { return StoreCheck::Run(); });
    m_storeOpen = !problem;
    m_storeClosedReason = m_storeOpen ? QString() : storeProblemText(problem);
    setCommandsEnabled(!isRunning());
    if (m_storeOpen)
        return true;
    const QString folder = DataPaths::leadDatabase().isEmpty()
                               ? T("StoreProblem_no_data_folder", QStringLiteral("the data folder is not available"))
                               : QDir::toNativeSeparators(QFileInfo(DataPaths::leadDatabase()).absolutePath());
    Diag::Line(QStringLiteral("[store] closed, search, mining and import are off: ") + m_storeClosedReason);
    label_log_cef->setText(T("FormMain_store_closed_status",
                             QStringLiteral("Database not available, search, mining and import are off: %1"))
                               .arg(m_storeClosedReason));
    Dialogs::Message(this, T("FormMain_store_closed_title", QStringLiteral("Database not available")),
                     T("FormMain_store_closed_text",
                       QStringLiteral("The database cannot be opened, so search, website mining and import are "
                                      "switched off. The stored data has not been changed.\n\nData folder: "
                                      "%1\nProblem: %2"))
                         .arg(folder, m_storeClosedReason),
                     DialogRequest::Icon::Error, T("MesageButton_OK", QStringLiteral("OK")));
    return false;
}

void MainWindow::InitLang()
{
    const QString culture = Settings::language() == QLatin1String("zh-CN") ? QStringLiteral("zh-CN")
                                                                               : QStringLiteral("en-US");
    const QString error = Lang::Load(culture);
    if (!error.isEmpty())
        Dialogs::Plain(this, QString(), QStringLiteral("Language loading failure: ") + error);
    LangUi::ApplyToForm(this);
}

void MainWindow::Init_table_shangjiainfo()
{
    QTableView* t = table_shangjiainfo;
    // Palette, not a style sheet: a style sheet would route every cell through the slower sheet style.
    QPalette pal = t->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::AlternateBase, QColor(250, 250, 250));
    t->setPalette(pal);
    QFont body = t->font();
    body.setPointSizeF(9);
    t->setFont(body);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setWordWrap(false);
    t->setTextElideMode(Qt::ElideRight);
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    t->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    t->setItemDelegateForColumn(LeadTableModel::StatusColumn, new StatusBadgeDelegate(t));

    // Uniform rows: the view never measures contents, so only visible rows cost anything.
    QHeaderView* vh = t->verticalHeader();
    vh->hide();
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setMinimumSectionSize(30);
    vh->setDefaultSectionSize(30);

    QHeaderView* hh = t->horizontalHeader();
    QFont headerFont = hh->font();
    headerFont.setPointSizeF(10.5);
    hh->setFont(headerFont);
    hh->setFixedHeight(30);
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setHighlightSections(false);
    hh->setStretchLastSection(false);
    Init_all_table_forFormsetting();
    hh->setSectionResizeMode(LeadTableModel::CheckColumn, QHeaderView::Fixed);

    connect(t, &QWidget::customContextMenuRequested, this, &MainWindow::table_shangjiainfo_MouseClick,
            Qt::UniqueConnection);
}

void MainWindow::Init_all_table_forFormsetting()
{
    const auto& cols = LeadTableModel::Columns();
    for (int i = 0; i < cols.size(); ++i)
        table_shangjiainfo->setColumnWidth(i, cols.at(i).width);
    m_model->RefreshHeaders();
}

void MainWindow::Init_menulist_shangjiainfo()
{
    if (menulist_shangjiainfo)
        return;
    menulist_shangjiainfo = new QMenu(table_shangjiainfo);
    menulist_shangjiainfo->setObjectName(QStringLiteral("menulist_shangjiainfo"));
    QFont f = menulist_shangjiainfo->font();
    f.setPointSizeF(10);
    menulist_shangjiainfo->setFont(f);
    auto add = [this](const char* key, const char* tag, const char* iconName) {
        QAction* a = menulist_shangjiainfo->addAction(icon(iconName), T(key));
        a->setObjectName(QString::fromLatin1(key).section(QLatin1Char('.'), 1));
        a->setProperty(kTagProperty, QString::fromLatin1(tag));
        return a;
    };
    add("FormMain.Table_shangjiainfo_R_set_pending", "Reset_pending", "menu_edit");
    add("FormMain.Table_shangjiainfo_R_set_deep", "Reset_deep", "menu_reset");
    add("FormMain.Table_shangjiainfo_R_set_ok", "Reset_ok", "menu_ok");
    menulist_shangjiainfo->addSeparator();
    add("FormMain.Table_shangjiainfo_R_delete", "Delete", "menu_delete");
    LangUi::AttachContextMenu(table_shangjiainfo, menulist_shangjiainfo);
    connect(menulist_shangjiainfo, &QMenu::triggered, this, &MainWindow::menulist_shangjiainfo_Click);
}

void MainWindow::Init_timer_UI_Text()
{
    timer_UI_Text.setInterval(100);
    connect(&timer_UI_Text, &QTimer::timeout, this, &MainWindow::timer_UI_Text_Tick, Qt::UniqueConnection);
    timer_UI_Text.start();
}

void MainWindow::Init_timer_UI_MapData()
{
    timer_UI_mapData.setInterval(100);
    connect(&timer_UI_mapData, &QTimer::timeout, this, &MainWindow::timer_UI_mapData_Tick, Qt::UniqueConnection);
    timer_UI_mapData.start();
}

void MainWindow::timer_UI_Text_Tick()
{
    // With the store closed the status line keeps saying why.
    if (auto msg = RunLog::TryTake(); msg && m_storeClosedReason.isEmpty())
        label_log_cef->setText(*msg);
}

void MainWindow::timer_UI_mapData_Tick()
{
    // Everything that arrived since the last tick (up to a bound) as one insertion.
    LeadList taken = NewLeadQueue::queue.TakeUpTo(MapDataBatchMax);
    taken.removeIf([](const LeadPtr& r) { return !r; });
    if (taken.isEmpty())
        return;
    const bool atBottom = IsUserAtBottom();
    ShownLeads::Current()->AppendRange(taken);
    Update_total_num_shangjiainfo();
    if (atBottom)
        ScrollToBottom();
}

bool MainWindow::IsUserAtBottom() const
{
    // Qt's maximum already leaves out one page, so "at the end" is the value against the maximum.
    const QScrollBar* bar = table_shangjiainfo->verticalScrollBar();
    if (bar->maximum() <= bar->minimum())
        return true;
    return bar->value() >= bar->maximum() - 2;
}

void MainWindow::ScrollToBottom()
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    table_shangjiainfo->scrollToBottom(); // runs a pending layout first, so the new row counts
}

bool MainWindow::Load_Shangjiainfo_toTable()
{
    if (QThread::currentThread() != thread()) {
        bool loaded = false;
        runOnUiThreadAndWait(this, [this, &loaded] { loaded = Load_Shangjiainfo_toTable(); });
        return loaded;
    }
    StoreRead<LeadList> read = RunOnPool([] { return LeadStore::SearchLeads(); });
    if (!read.ok()) {
        showStoreFailure(this, "MesageText_Read_failed", QStringLiteral("Reading the data failed: "), read.error());
        return false;
    }
    ShownLeads::Load(read.rows);
    Binding_Shangjiainfo_toTable();
    return true;
}

void MainWindow::Binding_Shangjiainfo_toTable()
{
    m_model->Bind(ShownLeads::Current());
    Update_total_num_shangjiainfo();
}

void MainWindow::Update_total_num_shangjiainfo()
{
    const auto list = ShownLeads::Current();
    const int total = list ? list->Count() : 0;
    int done = 0;
    if (list)
        for (const auto& r : list->Items())
            if (r && r->status() == LeadStatus::Done)
                ++done;
    label_data_total_num->setText(QStringLiteral(" %1 ").arg(total));
    label_website_progress_num->setText(QStringLiteral("%1/%2").arg(done).arg(total));
    Change_ToolsUI_Location();
}

void MainWindow::ShowLoading_data(bool visible)
{
    runOnUiThreadAndWait(this, [this, visible] {
        if (!paneldata_Loading_mobile)
            return;
        paneldata_Loading_mobile->setVisible(visible);
        if (visible)
            paneldata_Loading_mobile->raise();
    });
}

bool MainWindow::IsLoadingShown() const
{
    return paneldata_Loading_mobile && paneldata_Loading_mobile->isVisible();
}

void MainWindow::SetControlText(QObject* control, const QString& text)
{
    if (!control)
        return;
    QPointer<QObject> guard(control);
    auto apply = [guard, text] {
        QObject* c = guard.data();
        if (!c)
            return;
        if (auto* l = qobject_cast<QLabel*>(c))
            l->setText(text);
        else if (auto* b = qobject_cast<QAbstractButton*>(c))
            b->setText(text);
        else if (auto* e = qobject_cast<QLineEdit*>(c))
            e->setText(text);
        else if (auto* a = qobject_cast<QAction*>(c))
            a->setText(text);
    };
    if (QThread::currentThread() == control->thread())
        apply();
    else
        QMetaObject::invokeMethod(control, apply, Qt::QueuedConnection);
}

QString MainWindow::UiStateName(UiState state)
{
    switch (state) {
    case UiState::MapSearchRunning:
        return QStringLiteral("map_running");
    case UiState::MapSearchIdle:
        return QStringLiteral("map_idle");
    case UiState::WebMiningRunning:
        return QStringLiteral("web_running");
    case UiState::WebMiningIdle:
        return QStringLiteral("web_idle");
    }
    return {};
}

void MainWindow::SetSearchUIs_EnabledByType(const QString& type1)
{
    for (UiState s : {UiState::MapSearchRunning, UiState::MapSearchIdle, UiState::WebMiningRunning,
                      UiState::WebMiningIdle})
        if (UiStateName(s) == type1) {
            SetSearchUIs_EnabledByType(s);
            return;
        }
}

void MainWindow::SetSearchUIs_EnabledByType(UiState state)
{
    runOnUiThreadAndWait(this, [this, state] {
        const bool running = state == UiState::MapSearchRunning || state == UiState::WebMiningRunning;
        setCommandsEnabled(!running);
        toolStripButton_Search_Stop->setEnabled(running);
        if (state == UiState::MapSearchRunning)
            setNavigationEnabled(false);
        else if (state == UiState::MapSearchIdle)
            setNavigationEnabled(true);
    });
}

void MainWindow::setCommandsEnabled(bool enabled)
{
    for (QAction* a : {toolStripButton_KeywordsList, toolStripButton_Setting, toolStripButton_Save,
                       toolStripButton_Clear_Data, toolStripButton_Filter, toolStripButton_Clear_History,
                       toolStripMenuItem_Exit, toolStripMenuItem_Settings})
        a->setEnabled(enabled);
    // The commands that store what they find.
    for (QAction* a : {toolStripButton_Search, toolStripButton_SearchEmail, toolStripMenuItem_Import})
        a->setEnabled(enabled && m_storeOpen);
}

void MainWindow::setNavigationEnabled(bool enabled)
{
    backButton->setEnabled(enabled);
    forwardButton->setEnabled(enabled);
    goButton->setEnabled(enabled);
    urlTextBox->setEnabled(enabled);
}

bool MainWindow::isRunning() const
{
    return toolStripButton_Search_Stop->isEnabled();
}

QList<LeadPtr> MainWindow::checkedRecords() const
{
    QList<LeadPtr> out;
    if (const auto list = ShownLeads::Current())
        for (const auto& r : list->Items())
            if (r && r->Check())
                out.append(r);
    return out;
}

void MainWindow::table_shangjiainfo_MouseClick(const QPoint& pos)
{
    if (isRunning() || !menulist_shangjiainfo)
        return;
    menulist_shangjiainfo->popup(table_shangjiainfo->viewport()->mapToGlobal(pos));
}

void MainWindow::menulist_shangjiainfo_Click(QAction* item)
{
    if (!item || isRunning())
        return;
    const QString tag = item->property(kTagProperty).toString();
    const QList<LeadPtr> checked = checkedRecords();
    if (checked.isEmpty()) {
        Dialogs::NoticeWarning(this, T("MesageText_check_the_rows"));
        return;
    }
    QList<int> ids;
    ids.reserve(checked.size());
    for (const auto& r : checked)
        ids.append(r->Id());

    // A failed command leaves the table as it was; a done one is shown from a fresh read.
    if (tag == QLatin1String("Delete")) {
        const QString text = T("MesageText_sure_delete") + QString::number(checked.size()) + T("MesageText_items");
        if (!Dialogs::Confirm(this, T("MesageTip_info"), text, T("MesageButton_OK"),
                              T("MesageButton_Cancel", QStringLiteral("Cancel"))))
            return;
        ShowLoading_data(true);
        const StoreResult r = RunOnPool([ids] { return LeadStore::DeleteLeads(ids); });
        if (r) {
            Load_Shangjiainfo_toTable();
            Dialogs::NoticeSuccess(this, T("MesageText_Delete_ok"));
        } else {
            showStoreFailure(this, "MesageText_Delete_failed", QStringLiteral("Delete failed: "), r.error);
        }
    } else {
        LeadStatus status;
        if (tag == QLatin1String("Reset_pending"))
            status = LeadStatus::Pending;
        else if (tag == QLatin1String("Reset_deep"))
            status = LeadStatus::DeepAnalysis;
        else if (tag == QLatin1String("Reset_ok"))
            status = LeadStatus::Done;
        else
            return;
        ShowLoading_data(true);
        const StoreResult r = RunOnPool([ids, status] { return LeadStore::SetLeadsStatus(ids, status); });
        if (r) {
            Load_Shangjiainfo_toTable();
            Dialogs::NoticeSuccess(this, T("MesageText_Reset_ok"));
        } else {
            showStoreFailure(this, "MesageText_Reset_failed", QStringLiteral("Reset failed: "), r.error);
        }
    }
    ShowLoading_data(false);
}

void MainWindow::toolStripButton_Clear_Data_Click()
{
    if (!Dialogs::Confirm(this, T("MesageTip_info"), T("MesageText_sure_clear_all"),
                          T("MesageButton_OK", QStringLiteral("OK")), T("MesageButton_Cancel", QStringLiteral("Cancel"))))
        return;
    ShowLoading_data(true);
    const StoreResult r = RunOnPool([] { return LeadStore::DeleteAllLeads(); });
    if (r) {
        Load_Shangjiainfo_toTable();
        Dialogs::NoticeSuccess(this, T("MesageText_data_has_been_cleared"));
    } else {
        showStoreFailure(this, "MesageText_Clear_failed", QStringLiteral("Clearing failed: "), r.error);
    }
    ShowLoading_data(false);
}

void MainWindow::toolStripButton_Clear_History_Click()
{
    if (!Dialogs::Confirm(this, T("MesageTip_info"), T("MesageText_sure_Clearing_history"),
                          T("MesageButton_OK", QStringLiteral("OK")), T("MesageButton_Cancel", QStringLiteral("Cancel"))))
        return;
    SettingsLoader::WriteClearCacheOnStart(1, DataPaths::settingsFile());
    close();
}

void MainWindow::toolStripMenuItem_Exit_Click()
{
    ShowLoading_data(true);
    if (m_storeOpen)
        RunOnPool([] { LeadStore::FlushAndClose(); });
    ShowLoading_data(false);
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (m_closing) { // a second close request while the sequence runs
        event->ignore();
        return;
    }
    m_closing = true;
    FormMain_FormClosing();
    m_closed = true;
    event->accept();
}

void MainWindow::FormMain_FormClosing()
{
    timer_UI_Text.stop();
    timer_UI_mapData.stop();
    saveLayout();
    ShowLoading_data(true);
    StopRunsForClosing();
    if (m_storeOpen)
        RunOnPool([] { LeadStore::FlushAndClose(); });
    ShowLoading_data(false);
    StopMapBrowser();
    StopSiteBrowsers();
    WebEngineSetup::Shutdown();
}

// A run still going ends before the final flush, so that its last records are in it. Records in
// flight stay pending for the next run; a closing window shows no end message.
void MainWindow::StopRunsForClosing()
{
    if (m_miner && m_miner->isRunning())
        m_miner->StopMining();
    delete m_searchDriver; // stops a running loop and waits for its thread
    m_searchDriver = nullptr;
    const bool storeOpen = m_storeOpen;
    RunOnPool([this, storeOpen] {
        if (m_miner)
            m_miner->waitForEnd();
        if (storeOpen) {
            ResponseQueue::ShutdownAndDrain();
            return;
        }
        // Nothing can be stored: the captured bodies are not parsed only to be dropped.
        ResponseQueue::Shutdown();
        if (const qsizetype left = ResponseQueue::Count(); left > 0)
            Diag::Line(QStringLiteral("[store] closed; %1 captured map responses are not stored").arg(left));
        ResponseQueue::Clear();
    });
}

// Window size and divider live in window.ini in the data folder, apart from the user's settings.
void MainWindow::restoreLayout()
{
    const QString path = OrnUtils::GetAppDataFullPathByFileName(QStringLiteral("window.ini"));
    if (path.isEmpty())
        return;
    QSettings s(path, QSettings::IniFormat);
    const QSize size = s.value(QStringLiteral("FormMain/size")).toSize();
    if (size.isValid() && size.width() >= 800 && size.height() >= 400)
        resize(size);
    if (s.value(QStringLiteral("FormMain/maximized")).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
    m_savedDivider = s.value(QStringLiteral("FormMain/divider"), -1).toInt();
}

// The divider is put back once the window has its real size; before that the splitter would
// share out any later resize in proportion and move it.
void MainWindow::restoreDivider()
{
    const int total = splitter1->width() - splitter1->handleWidth();
    if (m_savedDivider >= 300 && total - m_savedDivider >= 300)
        splitter1->setSizes({m_savedDivider, total - m_savedDivider});
    m_savedDivider = -1;
}

void MainWindow::saveLayout() const
{
    const QString path = OrnUtils::GetAppDataFullPathByFileName(QStringLiteral("window.ini"));
    if (path.isEmpty())
        return;
    QSettings s(path, QSettings::IniFormat);
    s.setValue(QStringLiteral("FormMain/maximized"), isMaximized());
    if (!isMaximized())
        s.setValue(QStringLiteral("FormMain/size"), size());
    const QList<int> sizes = splitter1->sizes();
    if (!sizes.isEmpty())
        s.setValue(QStringLiteral("FormMain/divider"), sizes.at(0));
}
