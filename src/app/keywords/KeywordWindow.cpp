#include "KeywordWindow.h"

#include "Dialogs.h"
#include "LangUi.h"
#include "LoadingOverlay.h"
#include "StatusBadgeDelegate.h"
#include "keywords/DateRangePicker.h"
#include "keywords/KeywordTableModel.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "keywords/KeywordTaskBuilder.h"
#include "model/ShownKeywordTasks.h"
#include "storage/CatalogueBuilder.h"
#include "storage/LeadStore.h"
#include "storage/LocationCatalogue.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>


namespace {

QString T(const char* key, const QString& fallback)
{
    return Lang::T(QLatin1String(key), fallback);
}

QString infoTitle()
{
    return T("MesageTip_info", QStringLiteral("提示"));
}

QString okText()
{
    return T("MesageButton_OK", QStringLiteral("OK"));
}

void showFailure(QWidget* parent, const char* key, const QString& fallback, const QString& error)
{
    Dialogs::Message(parent, infoTitle(), T(key, fallback) + error, DialogRequest::Icon::Error, okText());
}

// One frame of the tree's loading spinner.
QIcon spinnerFrame(int step)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(8, 8);
    for (int i = 0; i < 8; ++i) {
        QColor c(63, 81, 181);
        c.setAlphaF(0.15 + 0.85 * ((i - step + 8) % 8) / 7.0);
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -3.5), QPointF(0, -7));
        p.rotate(45);
    }
    return QIcon(pm);
}

QIcon magnifierIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(80, 80, 80), 1.8));
    p.drawEllipse(QRectF(2, 2, 8.5, 8.5));
    p.setPen(QPen(QColor(80, 80, 80), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
    return QIcon(pm);
}

} // namespace

KeywordWindow::KeywordWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormKeyWords"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1280, 760);
    buildUi();
    connect(this, &KeywordWindow::exportRequested, this, &KeywordWindow::Excel_Save_keyword);
    FormKeyWords_Load();
}

KeywordWindow::~KeywordWindow() = default;

void KeywordWindow::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    splitter_keyword = new QSplitter(Qt::Horizontal, this);
    splitter_keyword->setObjectName(QStringLiteral("splitter_keyword"));
    root->addWidget(splitter_keyword);

    // Left: places and keywords.
    auto* left = new QWidget(splitter_keyword);
    auto* leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 6, 0);
    auto* searchRow = new QHBoxLayout;
    input_search = new QLineEdit(left);
    input_search->setObjectName(QStringLiteral("input_search"));
    input_search->setPlaceholderText(QStringLiteral("Filter Country"));
    input_search->setClearButtonEnabled(true);
    // No language key names this button: it shows a magnifier, in every language.
    button_search = new QPushButton(left);
    button_search->setObjectName(QStringLiteral("button_search"));
    button_search->setIcon(magnifierIcon());
    button_search->setAutoDefault(false);
    searchRow->addWidget(input_search, 1);
    searchRow->addWidget(button_search);
    leftLay->addLayout(searchRow);
    tree_location = new QTreeView(left);
    tree_location->setObjectName(QStringLiteral("tree_location"));
    tree_location->setHeaderHidden(true);
    tree_location->setUniformRowHeights(true);
    tree_location->setSelectionMode(QAbstractItemView::SingleSelection);
    leftLay->addWidget(tree_location, 3);
    label_addkeyword = new QLabel(QStringLiteral("添加关键词：(支持多行,每行一个)"), left);
    label_addkeyword->setObjectName(QStringLiteral("label_addkeyword"));
    leftLay->addWidget(label_addkeyword);
    input_Searchtext_list = new QPlainTextEdit(left);
    input_Searchtext_list->setObjectName(QStringLiteral("input_Searchtext_list"));
    leftLay->addWidget(input_Searchtext_list, 2);
    button_add_list = new QPushButton(QStringLiteral("添加到列表"), left);
    button_add_list->setObjectName(QStringLiteral("button_add_list"));
    button_add_list->setAutoDefault(false);
    leftLay->addWidget(button_add_list);

    // Right: task search bar, task table, count.
    auto* right = new QWidget(splitter_keyword);
    auto* rightLay = new QVBoxLayout(right);
    rightLay->setContentsMargins(6, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    label_keyword = new QLabel(QStringLiteral("关键词:"), right);
    label_keyword->setObjectName(QStringLiteral("label_keyword"));
    input_keyword = new QLineEdit(right);
    input_keyword->setObjectName(QStringLiteral("input_keyword"));
    label_country = new QLabel(QStringLiteral("国家:"), right);
    label_country->setObjectName(QStringLiteral("label_country"));
    input_country = new QLineEdit(right);
    input_country->setObjectName(QStringLiteral("input_country"));
    label_Country_demo = new QLabel(QStringLiteral("国家   支持模糊搜索  如:US"), right);
    label_Country_demo->setObjectName(QStringLiteral("label_Country_demo"));
    label_Status = new QLabel(QStringLiteral("状态:"), right);
    label_Status->setObjectName(QStringLiteral("label_Status"));
    select_zt = new QComboBox(right);
    select_zt->setObjectName(QStringLiteral("select_zt"));
    label_date = new QLabel(QStringLiteral("日期:"), right);
    label_date->setObjectName(QStringLiteral("label_date"));
    datePickerRange_date = new DateRangePicker(right);
    datePickerRange_date->setObjectName(QStringLiteral("datePickerRange_date"));
    button_key_search = new QPushButton(QStringLiteral("查询"), right);
    button_key_search->setObjectName(QStringLiteral("button_key_search"));
    button_key_search->setAutoDefault(false);
    for (QWidget* w : std::initializer_list<QWidget*>{label_keyword, input_keyword, label_country, input_country,
                                                      label_Country_demo, label_Status, select_zt, label_date,
                                                      datePickerRange_date, button_key_search})
        bar->addWidget(w);
    bar->addStretch(1);
    rightLay->addLayout(bar);

    table_keyword = new QTableView(right);
    table_keyword->setObjectName(QStringLiteral("table_keyword"));
    rightLay->addWidget(table_keyword, 1);
    auto* totalRow = new QHBoxLayout;
    label_Total = new QLabel(QStringLiteral("总数:"), right);
    label_Total->setObjectName(QStringLiteral("label_Total"));
    label_Total_Num = new QLabel(QStringLiteral("0"), right);
    label_Total_Num->setObjectName(QStringLiteral("label_Total_Num"));
    totalRow->addWidget(label_Total);
    totalRow->addWidget(label_Total_Num);
    totalRow->addStretch(1);
    btn_ok = new QPushButton(QStringLiteral("OK"), right);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    btn_ok->setAutoDefault(false);
    totalRow->addWidget(btn_ok);
    connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    rightLay->addLayout(totalRow);

    splitter_keyword->setStretchFactor(0, 0);
    splitter_keyword->setStretchFactor(1, 1);
    splitter_keyword->setSizes({340, 940});

    connect(button_add_list, &QPushButton::clicked, this, &KeywordWindow::button_add_list_Click);
    connect(button_key_search, &QPushButton::clicked, this, &KeywordWindow::button_key_search_Click);
    connect(button_search, &QPushButton::clicked, this, &KeywordWindow::button_search_Click);
    connect(input_search, &QLineEdit::returnPressed, this, &KeywordWindow::button_search_Click);
    for (QLineEdit* e : {input_keyword, input_country})
        connect(e, &QLineEdit::returnPressed, this, [this] {
            if (button_key_search->isEnabled())
                button_key_search_Click();
        });
    // The clear button of the box empties it at once; that is when all countries come back.
    connect(input_search, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t.isEmpty())
            input_search_ClearClick();
    });
    connect(tree_location, &QTreeView::expanded, this, &KeywordWindow::tree_location_BeforeExpand);
}

void KeywordWindow::FormKeyWords_Load()
{
    setWindowTitle(T("FormKeyWords.Text", QStringLiteral("关键词")));

    paneldata_Loading = new LoadingOverlay(table_keyword);
    paneldata_Loading->setObjectName(QStringLiteral("paneldata_Loading"));

    // The tree's loading placeholder, until the catalogue is there.
    m_locationModel = new LocationTreeModel(this);
    m_placeholderModel = new QStandardItemModel(this);
    showLoadingPlaceholder();

    // The task table.
    m_taskModel = new KeywordTableModel(this);
    table_keyword->setModel(m_taskModel);
    table_keyword->setItemDelegateForColumn(KeywordTableModel::StatusColumn, new StatusBadgeDelegate(table_keyword));
    table_keyword->setStyleSheet(QStringLiteral("QTableView { background: white; }"));
    QFont f = table_keyword->font();
    f.setPointSizeF(10.5);
    table_keyword->setFont(f);
    table_keyword->horizontalHeader()->setFont(f);
    table_keyword->verticalHeader()->hide();
    table_keyword->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_keyword->verticalHeader()->setDefaultSectionSize(30);
    table_keyword->horizontalHeader()->setFixedHeight(30);
    table_keyword->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_keyword->setWordWrap(false);
    table_keyword->setIconSize(QSize(14, 14));
    auto* header = table_keyword->horizontalHeader();
    header->setHighlightSections(false);
    const auto& cols = KeywordTableModel::Columns();
    for (int i = 0; i < cols.size(); ++i) {
        if (cols.at(i).width > 0) {
            header->setSectionResizeMode(i, i == KeywordTableModel::CheckColumn ? QHeaderView::Fixed
                                                                                 : QHeaderView::Interactive);
            header->resizeSection(i, cols.at(i).width);
        } else {
            header->setSectionResizeMode(i, QHeaderView::Stretch);
        }
    }
    // A click on the tick column's header ticks or clears every row.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section != KeywordTableModel::CheckColumn || m_taskModel->rowCount() == 0)
            return;
        m_taskModel->SetAllChecked(m_taskModel->CheckedRecords().size() != m_taskModel->rowCount());
    });
    table_keyword->viewport()->installEventFilter(this);

    // The right-click menu, built once.
    menu_table = new QMenu(this);
    menu_table->setObjectName(QStringLiteral("menu_table"));
    QFont mf = menu_table->font();
    mf.setPointSizeF(10);
    menu_table->setFont(mf);
    auto addItem = [this](const char* name, const QString& word, QStyle::StandardPixmap icon) {
        QAction* a = menu_table->addAction(style()->standardIcon(icon), word);
        a->setObjectName(QLatin1String(name));
        a->setData(word);
    };
    addItem("Table_keyword_R_Reset", QStringLiteral("Reset"), QStyle::SP_BrowserReload);
    addItem("Table_keyword_R_Delete", QStringLiteral("Delete"), QStyle::SP_TrashIcon);
    menu_table->addSeparator();
    addItem("Table_keyword_R_Export", QStringLiteral("Export"), QStyle::SP_DialogSaveButton);
    connect(menu_table, &QMenu::triggered, this, [this](QAction* a) { RunTableCommand(a->data().toString()); });
    LangUi::AttachContextMenu(table_keyword, menu_table);

    // The status list: pending first, then done, failed, every status.
    select_zt->addItem(T("Keyword_IsDoText_0", QStringLiteral("待处理")),
                       QVariant::fromValue(TaskStatus::Pending));
    select_zt->addItem(T("Keyword_IsDoText_1", QStringLiteral("已完成")),
                       QVariant::fromValue(TaskStatus::Done));
    select_zt->addItem(T("Keyword_IsDoText_2", QStringLiteral("失败")),
                       QVariant::fromValue(TaskStatus::Failed));
    select_zt->addItem(T("Keyword_IsDoText_3", QStringLiteral("全部"))); // no item data: every status
    select_zt->setCurrentIndex(0);

    LangUi::ApplyToForm(this);
    setWindowTitle(T("FormKeyWords.Text", QStringLiteral("关键词")));

    // The pending tasks; no addition or search until they and their keys are there.
    ShowLoading_data(true);
    SetSearchUIs_EnabledByType(StateAdding);
    beginBusy();
    Load_keyword_toTable_type_pending([this] {
        SetSearchUIs_EnabledByType(StateAddingEnded);
        ShowLoading_data(false);
        endBusy();
    });
}

void KeywordWindow::showLoadingPlaceholder()
{
    m_placeholderModel->clear();
    auto* item = new QStandardItem(spinnerFrame(0), T("MesageText_Loading", QStringLiteral("加载中...")));
    item->setEditable(false);
    item->setSelectable(false);
    m_placeholderModel->appendRow(item);
    tree_location->setModel(m_placeholderModel);
    m_placeholderTimer = new QTimer(this);
    m_placeholderTimer->setInterval(100);
    connect(m_placeholderTimer, &QTimer::timeout, this, [this, step = 0]() mutable {
        step = (step + 1) % 8;
        if (auto* it = m_placeholderModel->item(0))
            it->setIcon(spinnerFrame(step));
    });
    m_placeholderTimer->start();
}

void KeywordWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // After the first paint, so the window is up while the catalogue loads.
    QTimer::singleShot(0, this, &KeywordWindow::FormKeyWords_Shown);
}

void KeywordWindow::FormKeyWords_Shown()
{
    if (LocationCatalogue::IsLoaded()) {
        InitLocationTree();
        return;
    }
    beginBusy();
    QtConcurrent::run([] {
        QString buildError;
        // Country.db is built from the delivered data at first use and whenever that data changes.
        if (CatalogueBuilder::EnsureCatalogue(&buildError) == CatalogueBuilder::Outcome::Failed)
            Diag::Line(QStringLiteral("FormKeyWords_Shown异常") + buildError);
        return LocationCatalogue::LoadAllLocationData();
    }).then(this, [this](const QString& error) {
        if (error.isEmpty())
            InitLocationTree();
        else
            Diag::Line(QStringLiteral("FormKeyWords_Shown异常") + error);
        endBusy();
    });
}

void KeywordWindow::InitLocationTree()
{
    tree_location->setUpdatesEnabled(false);
    m_locationModel->InitLocationTree(LocationCatalogue::Current());
    tree_location->setModel(m_locationModel);
    if (m_placeholderTimer)
        m_placeholderTimer->stop();
    tree_location->setUpdatesEnabled(true);
    m_treeReady = true;
    emit treeReady();
}

void KeywordWindow::tree_location_BeforeExpand(const QModelIndex& index)
{
    // The view has usually filled the node already (fetchMore); this covers any other path.
    if (m_treeReady && index.model() == m_locationModel)
        EnsureCountryLoaded(index);
}

void KeywordWindow::EnsureCountryLoaded(const QModelIndex& country)
{
    m_locationModel->EnsureCountryLoaded(country);
}

void KeywordWindow::RefreshCountryTree(const QString& keyword)
{
    if (!m_treeReady)
        return;
    m_locationModel->RefreshCountryTree(keyword);
}

void KeywordWindow::button_search_Click()
{
    RefreshCountryTree(input_search->text());
}

void KeywordWindow::input_search_ClearClick()
{
    RefreshCountryTree(QString());
}

void KeywordWindow::SetSearchUIs_EnabledByType(const QString& type1)
{
    if (type1 == StateAdding || type1 == StateAddingEnded) {
        const bool on = type1 == StateAddingEnded;
        button_add_list->setEnabled(on);
        button_key_search->setEnabled(on);
        input_search->setEnabled(on);
        button_search->setEnabled(on);
    } else if (type1 == StateSearching || type1 == StateSearchingEnded) {
        button_key_search->setEnabled(type1 == StateSearchingEnded);
    }
}

void KeywordWindow::Update_total()
{
    label_Total_Num->setText(QString::number(m_taskModel->rowCount()));
}

void KeywordWindow::ShowLoading_data(bool visible)
{
    if (!paneldata_Loading)
        return;
    paneldata_Loading->setVisible(visible);
    if (visible)
        paneldata_Loading->raise();
}

void KeywordWindow::beginBusy()
{
    ++m_busy;
}

void KeywordWindow::endBusy()
{
    if (m_busy > 0 && --m_busy == 0)
        emit commandFinished();
}

void KeywordWindow::bindAndCount(const KeywordTaskList& list)
{
    ShownKeywordTasks::Load(list);
    m_taskModel->Bind(ShownKeywordTasks::Current());
    Update_total();
}

void KeywordWindow::rebuildPendingSet()
{
    ShownKeywordTasks::pendingSet.clear();
    const auto list = ShownKeywordTasks::Current();
    for (const auto& r : list->Items())
        if (r)
            ShownKeywordTasks::pendingSet.insert(r->Uniqueid());
}

void KeywordWindow::Load_keyword_toTable_type_pending(std::function<void()> then)
{
    QtConcurrent::run([] {
        return LeadStore::SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, TaskStatus::Pending);
    }).then(this, [this, then = std::move(then)](const StoreRead<KeywordTaskList>& r) {
        if (r.ok()) {
            bindAndCount(r.rows);
        } else {
            Diag::Line(QStringLiteral("Load_keyword_toTable_type_pending异常") + r.error());
            showFailure(this, "MesageText_Read_failed", QStringLiteral("Reading the data failed: "), r.error());
        }
        rebuildPendingSet();
        then();
    });
}

void KeywordWindow::button_add_list_Click()
{
    SetSearchUIs_EnabledByType(StateAdding);
    const QString text = input_Searchtext_list->toPlainText().trimmed();
    if (text.isEmpty()) {
        Dialogs::Message(this, infoTitle(), T("MesageText_Enter_keywords", QStringLiteral("请输入关键词")),
                         DialogRequest::Icon::Warning, okText());
        input_Searchtext_list->setFocus();
        finishAdding();
        return;
    }
    ShowLoading_data(true);
    beginBusy();
    const QStringList keywords = KeywordTaskBuilder::SplitKeywords(text);
    m_locationModel->EnsureCheckedCountriesLoaded();
    const int count = m_treeReady ? m_locationModel->CheckedCount() : 0;
    QString refusal;
    if (count == 0)
        refusal = T("MesageText_check_country", QStringLiteral("请勾选国家"));
    else if (count > KeywordTaskBuilder::MaxPlaces)
        refusal = T("MesageText_2000_once", QStringLiteral("一次最多添加2000个地点"));
    if (!refusal.isEmpty()) {
        Dialogs::Message(this, infoTitle(), refusal, DialogRequest::Icon::Warning, okText());
        finishAdding();
        endBusy();
        return;
    }
    const auto places = m_locationModel->Checked();
    const auto caches = m_locationModel->caches();
    const QSet<QString> pending = ShownKeywordTasks::pendingSet;
    // Building, storing and reading back run on a pool thread; the window keeps painting.
    struct Added
    {
        StoreResult stored;
        StoreRead<KeywordTaskList> pendingNow;
    };
    QtConcurrent::run([keywords, places, caches, pending] {
        Added out;
        const auto built =
            KeywordTaskBuilder::Build(keywords, places, *caches, pending, OrnUtils::GetLocalTimeString());
        if (built.unresolvedPlaces > 0)
            Diag::Line(QStringLiteral("button_add_list_Click: %1 places not in the catalogue")
                           .arg(built.unresolvedPlaces));
        if (!built.tasks.isEmpty())
            out.stored = LeadStore::AddKeywordTasks(built.tasks);
        if (out.stored)
            out.pendingNow =
                LeadStore::SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, TaskStatus::Pending);
        return out;
    }).then(this, [this](const Added& r) {
        // A failure keeps the table and the typed keywords as they were.
        if (!r.stored) {
            showFailure(this, "MesageText_Add_keywords_failed", QStringLiteral("Adding the keywords failed: "),
                        r.stored.error);
            SetSearchUIs_EnabledByType(StateAddingEnded);
            ShowLoading_data(false);
        } else {
            if (r.pendingNow.ok()) {
                bindAndCount(r.pendingNow.rows);
                rebuildPendingSet();
            } else {
                showFailure(this, "MesageText_Read_failed", QStringLiteral("Reading the data failed: "),
                            r.pendingNow.error());
            }
            finishAdding();
        }
        endBusy();
    });
}

void KeywordWindow::finishAdding()
{
    SetSearchUIs_EnabledByType(StateAddingEnded);
    datePickerRange_date->Clear();
    input_country->clear();
    input_keyword->clear();
    select_zt->setCurrentIndex(0);
    input_Searchtext_list->setFocus();
    ShowLoading_data(false);
}

KeywordWindow::SearchArgs KeywordWindow::CurrentSearchArgs() const
{
    SearchArgs a;
    a.keyword = input_keyword->text().trimmed();
    a.country = input_country->text().trimmed();
    if (const QVariant status = select_zt->currentData(); status.isValid())
        a.status = status.value<TaskStatus>();
    if (const auto range = datePickerRange_date->Range()) {
        // Whole days: from the first day's start to the last second of the second day.
        a.start = QDateTime(range->first, QTime(0, 0, 0));
        a.end = QDateTime(range->second.addDays(1), QTime(0, 0, 0)).addSecs(-1);
    }
    return a;
}

void KeywordWindow::SearchMain(std::function<void(const QString& error)> then)
{
    const SearchArgs a = CurrentSearchArgs();
    QtConcurrent::run([a] {
        return LeadStore::SearchKeywordTasks(a.start, a.end, a.keyword, a.country, a.status);
    }).then(this, [this, then = std::move(then)](const StoreRead<KeywordTaskList>& r) {
        // A failed read keeps the table as it was.
        if (r.ok())
            bindAndCount(r.rows);
        then(r.error());
    });
}

void KeywordWindow::button_key_search_Click()
{
    SetSearchUIs_EnabledByType(StateSearching);
    ShowLoading_data(true);
    beginBusy();
    SearchMain([this](const QString& error) {
        ShowLoading_data(false);
        SetSearchUIs_EnabledByType(StateSearchingEnded);
        if (!error.isEmpty()) {
            Diag::Line(QStringLiteral("button_key_search_Click异常") + error);
            showFailure(this, "MesageText_Read_failed", QStringLiteral("Reading the data failed: "), error);
        }
        endBusy();
    });
}

bool KeywordWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (table_keyword && watched == table_keyword->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton) {
            table_keyword_MouseClick(me);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void KeywordWindow::table_keyword_MouseClick(QMouseEvent* e)
{
    if (isBusy())
        return;
    menu_table->popup(e->globalPosition().toPoint());
}

void KeywordWindow::RunTableCommand(const QString& command)
{
    if (command == QLatin1String("Export")) {
        emit exportRequested();
        return;
    }
    if (command != QLatin1String("Reset") && command != QLatin1String("Delete"))
        return;
    const KeywordTaskList rows = m_taskModel->CheckedRecords();
    if (rows.isEmpty()) {
        Dialogs::NoticeWarning(this, T("MesageText_check_the_rows", QStringLiteral("请勾选数据行")));
        return;
    }
    if (command == QLatin1String("Reset"))
        resetRows(rows);
    else
        deleteRows(rows);
}

void KeywordWindow::resetRows(const KeywordTaskList& rows)
{
    runRowCommand(rows, &LeadStore::ResetKeywordTasks, T("MesageText_Reset_ok", QStringLiteral("重置成功")),
                  QStringLiteral("Reset异常"), T("MesageText_Reset_failed", QStringLiteral("Reset failed: ")));
}

void KeywordWindow::deleteRows(const KeywordTaskList& rows)
{
    const QString text = T("MesageText_sure_delete", QStringLiteral("确定删除")) + QLatin1Char(' ') +
                         QString::number(rows.size()) + QLatin1Char(' ') + T("MesageText_items", QStringLiteral("条"));
    if (!Dialogs::Confirm(this, infoTitle(), text, okText(), T("MesageButton_Cancel", QStringLiteral("Cancel"))))
        return;
    runRowCommand(rows, &LeadStore::DeleteKeywordTasks, T("MesageText_Delete_ok", QStringLiteral("删除成功")),
                  QStringLiteral("Delete异常"), T("MesageText_Delete_failed", QStringLiteral("Delete failed: ")));
}

// Runs a database command over the rows on the pool, then reloads the list and reports the outcome.
// A failed command leaves the table as it was.
void KeywordWindow::runRowCommand(const KeywordTaskList& rows, StoreResult (*command)(const QList<int>&),
                                 const QString& successText, const QString& diagPrefix, const QString& failPrefix)
{
    QList<int> ids;
    for (const auto& r : rows)
        ids.append(r->Id());
    ShowLoading_data(true);
    beginBusy();
    QtConcurrent::run([ids, command] { return command(ids); })
        .then(this, [this, successText, diagPrefix, failPrefix](const StoreResult& r) {
            auto finish = [this] {
                ShowLoading_data(false);
                endBusy();
            };
            if (!r) {
                Diag::Line(diagPrefix + r.error);
                Dialogs::Message(this, infoTitle(), failPrefix + r.error, DialogRequest::Icon::Error, okText());
                finish();
                return;
            }
            SearchMain([this, successText, finish](const QString& error) {
                Dialogs::NoticeSuccess(this, successText);
                if (!error.isEmpty())
                    showFailure(this, "MesageText_Read_failed", QStringLiteral("Reading the data failed: "), error);
                finish();
            });
        });
}
