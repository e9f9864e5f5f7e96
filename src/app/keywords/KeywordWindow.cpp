/*
 * Joins the location tree, the add panel, the search bar and the task table into one window and
 * reacts to their signals. Store reads run on the thread pool and return to the window's thread,
 * which puts the rows into the table. Two things are kept in step with that work: which controls
 * are enabled, and a count of running work that blocks the table's menu. The pending tasks are
 * read as soon as the window is constructed, but the place catalogue only after it is first shown.
 * Each path that raises the loading panel or the busy count must also lower it, on failure too.
 */
#include "KeywordWindow.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "Dialogs.h"
#include "keywords/AddTasksPanel.h"
#include "keywords/KeywordTableModel.h"
#include "keywords/KeywordTaskTable.h"
#include "keywords/LocationTreePane.h"
#include "LangUi.h"
#include "model/ShownKeywordTasks.h"
#include "storage/LeadStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString T(const char* key, const QString& fallback)
{
    return Lang::T(QLatin1String(key), fallback);
}

void showReadFailure(QWidget* parent, const QString& error)
{
    Dialogs::Message(parent, T("MesageTip_info", QStringLiteral("提示")),
                     T("MesageText_Read_failed", QStringLiteral("Reading the data failed: ")) + error,
                     DialogRequest::Icon::Error, T("MesageButton_OK", QStringLiteral("OK")));
}

// The keys of the pending tasks shown, which an addition does not add again.
void rebuildPendingSet()
{
    // Takes the key of each shown task without looking at its status, so it belongs only after a
    // list of pending tasks has been shown. A search does not call it, since its rows may have
    // another status.
    ShownKeywordTasks::pendingSet.clear();
    const auto list = ShownKeywordTasks::Current();
    for (const auto& r : list->Items())
        if (r)
            ShownKeywordTasks::pendingSet.insert(r->Uniqueid());
}

} // namespace

KeywordWindow::KeywordWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormKeyWords"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1280, 760);
    buildUi();
    connectParts();
    LangUi::ApplyToForm(this);
    // Set after the language pass over the form, so this is the title that stands.
    setWindowTitle(T("FormKeyWords.Text", QStringLiteral("关键词")));
    loadPendingTasks();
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
    m_places = new LocationTreePane(left);
    m_places->setObjectName(QStringLiteral("locationTreePane"));
    leftLay->addWidget(m_places, 3);
    // The add panel is given the tree pane, so the pane has to be created first.
    m_addPanel = new AddTasksPanel(m_places, left);
    m_addPanel->setObjectName(QStringLiteral("addTasksPanel"));
    leftLay->addWidget(m_addPanel, 2);

    // Right: task search bar, task table, count.
    auto* right = new QWidget(splitter_keyword);
    auto* rightLay = new QVBoxLayout(right);
    rightLay->setContentsMargins(6, 0, 0, 0);
    m_searchBar = new TaskSearchBar(right);
    m_searchBar->setObjectName(QStringLiteral("taskSearchBar"));
    rightLay->addWidget(m_searchBar);
    m_table = new KeywordTaskTable(right);
    rightLay->addWidget(m_table, 1);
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
    // Push buttons in a dialog are auto-default, so Return typed in a search field could press
    // this one and close the window.
    btn_ok->setAutoDefault(false);
    totalRow->addWidget(btn_ok);
    rightLay->addLayout(totalRow);

    // When the window grows, the extra width goes to the table side. The starting sizes add up to
    // the window's 1280 and are scaled to the room the margins leave.
    splitter_keyword->setStretchFactor(0, 0);
    splitter_keyword->setStretchFactor(1, 1);
    splitter_keyword->setSizes({340, 940});
}

void KeywordWindow::connectParts()
{
    connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);

    connect(m_places, &LocationTreePane::loadStarted, this, &KeywordWindow::beginBusy);
    connect(m_places, &LocationTreePane::loadFinished, this, &KeywordWindow::endBusy);
    connect(m_places, &LocationTreePane::ready, this, &KeywordWindow::treeReady);

    connect(m_addPanel, &AddTasksPanel::addingStarted, this,
            [this] { setControlState(ControlState::Adding); });
    // The panel raised here comes down through addingEnded(), while workFinished() lowers only the
    // busy count; an addition has to emit both.
    connect(m_addPanel, &AddTasksPanel::workStarted, this, [this] {
        setLoading(true);
        beginBusy();
    });
    connect(m_addPanel, &AddTasksPanel::pendingTasksRead, this, &KeywordWindow::showPendingTasks);
    // With clearSearch set, finishAdding() also empties the search bar and puts the focus back on
    // the keywords. Otherwise the controls just open again and the search values stay.
    connect(m_addPanel, &AddTasksPanel::addingEnded, this, [this](bool clearSearch) {
        if (clearSearch) {
            finishAdding();
        } else {
            setControlState(ControlState::AddingEnded);
            setLoading(false);
        }
    });
    connect(m_addPanel, &AddTasksPanel::workFinished, this, &KeywordWindow::endBusy);

    connect(m_searchBar, &TaskSearchBar::searchRequested, this, &KeywordWindow::searchTasks);

    connect(m_table, &KeywordTaskTable::countChanged, this,
            [this](int count) { label_Total_Num->setText(QString::number(count)); });
    connect(m_table, &KeywordTaskTable::exportRequested, this, &KeywordWindow::exportTasks);
    connect(m_table, &KeywordTaskTable::workStarted, this, &KeywordWindow::beginBusy);
    connect(m_table, &KeywordTaskTable::workFinished, this, &KeywordWindow::endBusy);
    connect(m_table, &KeywordTaskTable::storeChanged, this, &KeywordWindow::reloadAfterCommand);
}

bool KeywordWindow::isTreeReady() const
{
    return m_places->isReady();
}

LocationTreeModel* KeywordWindow::locationModel() const
{
    return m_places->model();
}

KeywordTableModel* KeywordWindow::taskModel() const
{
    return m_table->taskModel();
}

// The pending tasks; no addition or search until they and their keys are there.
void KeywordWindow::loadPendingTasks()
{
    setLoading(true);
    setControlState(ControlState::Adding);
    beginBusy();
    // The pool thread only reads the store; the table and the key set are changed in the
    // continuation, on the window's thread.
    QtConcurrent::run([] {
        return LeadStore::SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, TaskStatus::Pending);
    }).then(this, [this](const StoreRead<KeywordTaskList>& r) {
        if (r.ok()) {
            m_table->showTasks(r.rows);
        } else {
            Diag::Line(QStringLiteral("Load_keyword_toTable_type_pending异常") + r.error());
            showReadFailure(this, r.error());
        }
        // From here on the steps run after a failed read too, or the controls would stay shut and
        // the busy count would never fall. The keys are rebuilt before the controls open, so an
        // addition cannot start with an old set.
        rebuildPendingSet();
        setControlState(ControlState::AddingEnded);
        setLoading(false);
        endBusy();
    });
}

void KeywordWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show event comes again whenever the window is hidden and reopened; the flag keeps the
    // catalogue from being loaded a second time.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // After the first paint, so the window is up while the catalogue loads.
    QTimer::singleShot(0, m_places, &LocationTreePane::loadCatalogue);
}

void KeywordWindow::setControlState(ControlState state)
{
    // An addition shuts the add panel, the task search and the tree search. A search shuts only
    // the task search and leaves the other two as they were.
    switch (state) {
    case ControlState::Adding:
    case ControlState::AddingEnded: {
        const bool on = state == ControlState::AddingEnded;
        m_addPanel->setAddEnabled(on);
        m_searchBar->setSearchEnabled(on);
        m_places->setSearchEnabled(on);
        break;
    }
    case ControlState::Searching:
    case ControlState::SearchingEnded:
        m_searchBar->setSearchEnabled(state == ControlState::SearchingEnded);
        break;
    }
}

void KeywordWindow::setLoading(bool visible)
{
    m_table->setLoading(visible);
}

void KeywordWindow::beginBusy()
{
    // Work can overlap, so it is counted. The opening read and the catalogue load together give 2,
    // and the menu stays blocked until both have ended.
    if (m_busy++ == 0)
        m_table->setMenuBlocked(true);
}

void KeywordWindow::endBusy()
{
    // An end without a matching start is ignored, so the count cannot go below zero.
    // commandFinished() comes only on the step from 1 to 0, once for a group of overlapping work.
    if (m_busy > 0 && --m_busy == 0) {
        m_table->setMenuBlocked(false);
        emit commandFinished();
    }
}

void KeywordWindow::showPendingTasks(const KeywordTaskList& list)
{
    // The table comes first, because the key set is built from the list that showTasks() makes
    // current.
    m_table->showTasks(list);
    rebuildPendingSet();
}

void KeywordWindow::addTasks()
{
    m_addPanel->addTasks();
}

void KeywordWindow::finishAdding()
{
    setControlState(ControlState::AddingEnded);
    m_searchBar->clear();
    m_addPanel->focusKeywords();
    setLoading(false);
}

KeywordWindow::SearchArgs KeywordWindow::CurrentSearchArgs() const
{
    return m_searchBar->args();
}

// Runs the current search on the pool; a failed read keeps the table as it was.
void KeywordWindow::searchStore(std::function<void(const QString& error)> then)
{
    // Read on the window's thread and copied into the pool call, so typing in the search bar
    // during the read does not change the search.
    const SearchArgs a = CurrentSearchArgs();
    QtConcurrent::run([a] {
        return LeadStore::SearchKeywordTasks(a.start, a.end, a.keyword, a.country, a.status);
    }).then(this, [this, then = std::move(then)](const StoreRead<KeywordTaskList>& r) {
        // The callback runs after both outcomes, and on success the rows are already in the table.
        // Callers take an empty error as success and rely on this call to undo their loading panel
        // and busy count.
        if (r.ok())
            m_table->showTasks(r.rows);
        then(r.error());
    });
}

void KeywordWindow::searchTasks()
{
    setControlState(ControlState::Searching);
    setLoading(true);
    beginBusy();
    searchStore([this](const QString& error) {
        setLoading(false);
        setControlState(ControlState::SearchingEnded);
        if (!error.isEmpty()) {
            Diag::Line(QStringLiteral("button_key_search_Click异常") + error);
            showReadFailure(this, error);
        }
        // Comes last, so a listener of commandFinished() finds the controls open and the loading
        // panel gone.
        endBusy();
    });
}

void KeywordWindow::runTableCommand(const QString& command)
{
    m_table->runCommand(command);
}

// A reset or delete was stored: the current search runs again, then the notice.
void KeywordWindow::reloadAfterCommand(const QString& successText)
{
    setLoading(true);
    // The table's own command is still counted at this point. The count goes from 1 to 2, the
    // table's workFinished() brings it back to 1, and commandFinished() waits for the end of the
    // reload.
    beginBusy();
    searchStore([this, successText](const QString& error) {
        // The command itself was stored, so its notice appears even when the reload fails; that
        // failure is reported separately, and the old rows stay in the table.
        Dialogs::NoticeSuccess(this, successText);
        if (!error.isEmpty())
            showReadFailure(this, error);
        setLoading(false);
        endBusy();
    });
}
