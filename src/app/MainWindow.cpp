/*
 * Builds the main window and carries it from start-up to shutdown. The constructor lays out the
 * bars, table and map pane, loads the settings, creates the two run controllers and ties their
 * signals to the widgets. The first show event starts a chain of callbacks: browsers, store check,
 * team feed, table read. Which commands are on depends on shared state: the stop action, whose
 * enabled state marks a run in progress, m_job for an import or export, and m_storeOpen. Closing
 * takes two passes: the first stops the runs and flushes the store in the background, the second
 * lets the window go.
 */
#include "MainWindow.h"

#include "common/Diag.h"
#include "common/JobProgress.h"
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "common/RunLog.h"
#include "config/AppInfo.h"
#include "config/ConfigManager.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"
#include "Dialogs.h"
#include "LangUi.h"
#include "LeadTableModel.h"
#include "LeadTableView.h"
#include "MainStatusBar.h"
#include "MapPane.h"
#include "mapsearch/NewLeadQueue.h"
#include "mapsearch/ResponseQueue.h"
#include "MiningController.h"
#include "model/ShownLeads.h"
#include "OnFinished.h"
#include "ProxySetup.h"
#include "SearchController.h"
#include "storage/LeadStore.h"
#include "storage/pg/PgLeadStore.h"
#include "storage/pg/TeamStore.h"
#include "storage/StoreCheck.h"
#include "TeamLiveFeed.h"
#include "WebEngineSetup.h"
#include "webmine/MiningSummary.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

static void initAppResources()
{
    // Q_INIT_RESOURCE declares an external function, so it must be expanded outside any namespace;
    // that is why this helper does not stand in the anonymous one below.
    Q_INIT_RESOURCE(trevasko_app);
}

namespace {

QIcon icon(const char* name)
{
    // Callers pass the bare file name: icon("stop") loads :/trevasko/icons/stop.svg.
    return QIcon(QStringLiteral(":/trevasko/icons/%1.svg").arg(QLatin1String(name)));
}

QString T(const char* key, const QString& fallback = QString(""))
{
    return Lang::T(QString::fromLatin1(key), fallback);
}

// Runs f on the object's thread; from another thread it waits until f has run.
template <typename F> void runOnUiThreadAndWait(QObject* obj, F f)
{
    // A blocking queued call to the thread it is made from would deadlock, so that case calls f
    // directly. In the other case the object's thread must be processing events, or the caller
    // waits for ever.
    if (QThread::currentThread() == obj->thread())
        f();
    else
        QMetaObject::invokeMethod(obj, std::move(f), Qt::BlockingQueuedConnection);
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
            // The two-argument arg fills both places in one pass, so a %1 or %2 that happens to be
            // in the detail text stays as it is.
            return T("StoreProblem_key_damaged",
                     QStringLiteral("the key file %1 is damaged (%2). Restore it from a backup, or remove it "
                                    "together with the databases to start afresh."))
                .arg(keyFile, p.detail);
        case Kind::MissingBesideDatabase:
            return T("StoreProblem_key_missing",
                     QStringLiteral(
                         "the key file %1 is missing although the database %2 exists. Restore the key "
                         "file from a backup, or remove the database to start afresh."))
                .arg(keyFile, lead);
        // Both kinds leave the inner switch and get the general text below it, where p.detail
        // carries the reason.
        case Kind::CannotCreate:
        case Kind::None:
            break;
        }
        return T("StoreProblem_key_not_created", QStringLiteral("the key file %1 cannot be created (%2)"))
            .arg(keyFile, p.detail);
    case StoreProblem::Part::LeadDatabase:
        // On a team the records are on the server, not in the local file; libpq's own text runs
        // over several indented lines.
        if (std::dynamic_pointer_cast<PgLeadStore>(LeadStore::Backend()))
            return T("Team_claim_failed", QStringLiteral("the shared store cannot be used: %1"))
                .arg(p.detail.simplified());
        return T("StoreProblem_lead_database", QStringLiteral("the database %1 cannot be opened (%2)"))
            .arg(lead, p.detail);
    case StoreProblem::Part::Catalogue:
        return T("StoreProblem_catalogue",
                 QStringLiteral("the place catalogue %1 cannot be opened or rebuilt (%2)"))
            .arg(DataPaths::CatalogueFileName, p.detail);
    case StoreProblem::Part::None:
        break;
    }
    return {};
}

} // namespace

// The order of the steps matters. The tool bar must exist before its actions are put into the
// menus, and the work area before setCommandsEnabled, which reaches into the table. The settings
// are loaded before the controllers are created, and connectParts needs both controllers.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), m_logTimer(this) // a child, so that it is found by name
{
    // Registers the resources once per process, however many windows are created, and before the
    // first icon is loaded.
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
    addCommandsToMenus();
    buildWorkArea();
    // The commands that store stay off until the start-up check has opened the store.
    setCommandsEnabled(true);

    // Settings from the file before anything reads them (the mining run's e-mail block list).
    SettingsLoader::Load(DataPaths::settingsFile());
    TeamStore::ApplySettings();
    ProxySetup::Apply();
    m_statusBar->addPermanentWidget(ProxySetup::CreateStatusLabel(m_statusBar));
    m_searchRun = new SearchController(this);
    m_miningRun = new MiningController(this);
    connectParts();

    resize(1440, 750 + m_menuBar->sizeHint().height() + m_toolBar->height());
    // The saved size replaces the default just set, is then cut to the screen, and only after that
    // is the window placed, because centring needs the final size.
    restoreLayout();
    if (const QScreen* s = screen())
        resize(FitToScreen(size(), s->availableGeometry().size()));
    placeWindow();
}

// Limits each dimension on its own. For a wanted 1440x822 and a room of 1366x728, inner is
// 1350x680 and so is the result; in a room of 1920x1040, inner is 1904x992 and the wanted size
// stays.
QSize MainWindow::FitToScreen(const QSize& wanted, const QSize& room)
{
    // Room for the window frame and title bar that the window system adds around the client area.
    const QSize inner(room.width() - 16, room.height() - 48);
    // True for a room narrower than 656 or lower than 448 pixels, frame allowance included.
    if (inner.width() < 640 || inner.height() < 400)
        return wanted; // no sensible screen size known
    return wanted.boundedTo(inner);
}

// Normally the callback in stopRunsForClosing finishes the closing. If the window is deleted
// before that callback has run, the destructor waits for the background work and does the
// remaining steps itself. The controllers are children, so they still exist while this body runs.
MainWindow::~MainWindow()
{
    if (m_closing && !m_closed) {
        // Destroyed while closing: the rest of the sequence now, after the runs have ended.
        m_closingWork.waitForFinished();
        runClosingSequence();
    }
    // After a regular close this is the second call, as runClosingSequence has made it already;
    // stopSiteBrowsers must therefore accept being repeated.
    m_miningRun->stopSiteBrowsers();
}

void MainWindow::buildMenus()
{
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("menuStrip_top"));
    m_menuBar->setFixedHeight(25);
    // Titles are white on the bar and black while their drop-down is open.
    m_menuBar->setStyleSheet(
        QStringLiteral("QMenuBar { background: rgb(63, 81, 181); }"
                       "QMenuBar::item { color: white; background: transparent; padding: 3px 10px; }"
                       "QMenuBar::item:selected { color: white; background: rgba(255, 255, 255, 40); }"
                       "QMenuBar::item:pressed { color: black; background: white; }"));
    setMenuBar(m_menuBar);

    auto addMenu = [this](const char* name, const char* fallback) {
        QMenu* m = m_menuBar->addMenu(QString::fromUtf8(fallback));
        m->setObjectName(QString::fromLatin1(name));
        // The menu and its action share one name, so a search by object name finds either of them.
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto addItem = [](QMenu* menu, const char* name, const char* fallback, const char* iconName) {
        QAction* a = menu->addAction(icon(iconName), QString::fromUtf8(fallback));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    m_fileMenu = addMenu("toolStripMenuItem_File", "文件(&F)");
    m_import = addItem(m_fileMenu, "toolStripMenuItem_Import", "导入官网", "domain-validation1");
    m_fileMenu->addSeparator();
    m_exit = addItem(m_fileMenu, "toolStripMenuItem_Exit", "退出", "Quit");
    m_toolsMenu = addMenu("toolStripMenuItem_Tools", "工具(&T)");
    m_settingsItem = addItem(m_toolsMenu, "toolStripMenuItem_Settings", "设置", "settings4");
    m_helpMenu = addMenu("toolStripMenuItem_Help", "帮助(&H)");
    m_about = addItem(m_helpMenu, "toolStripMenuItem_About", "关于", "minfo");

    // The key sits on the menu item alone. The tool bar has a settings action of its own, and with
    // the same key on both Qt would treat the shortcut as ambiguous and trigger neither.
    m_settingsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_import->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(m_exit, &QAction::triggered, this, &MainWindow::exitProgram);
    connect(m_import, &QAction::triggered, this, &MainWindow::importWebsites);
    connect(m_settingsItem, &QAction::triggered, this, &MainWindow::openSettings);
    connect(m_about, &QAction::triggered, this, &MainWindow::openAbout);
}

void MainWindow::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolStrip_top"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    // Without this a right click on the bar would go on to the main window, whose standard menu
    // offers to hide the tool bar.
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(22, 22));
    m_toolBar->setFixedHeight(47);
    m_toolBar->setStyleSheet(QStringLiteral("QToolBar { border: none; spacing: 2px;"
                                            " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
                                            "rgb(208, 230, 245), stop:1 rgb(186, 217, 238)); }"
                                            "QToolButton { padding: 0px 6px; }"));
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    auto add = [this](const char* name, const char* fallback, const char* iconName) {
        QAction* a = m_toolBar->addAction(icon(iconName), QString::fromUtf8(fallback));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    m_search = add("toolStripButton_Search", "开始搜索1", "search");
    m_toolBar->addSeparator();
    m_keywords = add("toolStripButton_KeywordsList", "关键词1", "keywords");
    m_toolBar->addSeparator();
    m_mine = add("toolStripButton_SearchEmail", "官网挖掘1", "search-mail");
    m_toolBar->addSeparator();
    m_stop = add("toolStripButton_Search_Stop", "停止1", "stop");
    // isRunning reads this state, so the window starts out as idle.
    m_stop->setEnabled(false);
    m_toolBar->addSeparator();
    m_settings = add("toolStripButton_Setting", "设置1", "settings41");
    m_toolBar->addSeparator();
    m_export = add("toolStripButton_Save", "导出1", "save");
    m_toolBar->addSeparator();
    m_clearData = add("toolStripButton_Clear_Data", "清除1", "clear");
    m_toolBar->addSeparator();
    m_filter = add("toolStripButton_Filter", "筛选1", "filter_add");
    m_toolBar->addSeparator();
    m_clearCache = add("toolStripButton_Clear_History", "清除缓存1", "cef-clear");
    // The stretching spacer takes up the free width and pushes the help button to the right end.
    // Its action has no object name, and updateToolTips skips it for that reason.
    auto* spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    m_help = add("toolStripButton_Help", "操作说明1", "mhelp");
    // Keys for the commands a long unattended session is started and stopped with.
    m_search->setShortcut(QKeySequence(Qt::Key_F5));
    m_mine->setShortcut(QKeySequence(Qt::Key_F6));
    m_stop->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    m_export->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_help->setShortcut(QKeySequence(Qt::Key_F1));

    connect(m_export, &QAction::triggered, this, &MainWindow::exportLeads);
    connect(m_keywords, &QAction::triggered, this, &MainWindow::openKeywordTasks);
    connect(m_clearCache, &QAction::triggered, this, &MainWindow::clearBrowserCache);
    connect(m_mine, &QAction::triggered, this, &MainWindow::startMining);
    connect(m_settings, &QAction::triggered, this, &MainWindow::openSettings);
    connect(m_filter, &QAction::triggered, this, &MainWindow::openFilter);
    connect(m_help, &QAction::triggered, this, &MainWindow::openHelp);
}

// The run commands, export and the guide are in the menus too, as the same actions: one shortcut,
// one enabled state.
void MainWindow::addCommandsToMenus()
{
    // Picks the entry just above Exit. With import, separator, exit, the index of exit is 2 and
    // entry 1 is the separator, so export lands between import and the separator.
    QAction* beforeExit = m_fileMenu->actions().value(m_fileMenu->actions().indexOf(m_exit) - 1);
    m_fileMenu->insertAction(beforeExit, m_export);
    QAction* settingsItem = m_settingsItem;
    // Every insert goes directly before the settings item, so the calls read in menu order:
    // search, mine, stop, separator, keywords, filter, separator, settings.
    m_toolsMenu->insertActions(settingsItem, {m_search, m_mine, m_stop});
    m_toolsMenu->insertSeparator(settingsItem);
    m_toolsMenu->insertAction(settingsItem, m_keywords);
    m_toolsMenu->insertAction(settingsItem, m_filter);
    m_toolsMenu->insertSeparator(settingsItem);
    m_helpMenu->insertAction(m_about, m_help);
    m_helpMenu->insertSeparator(m_about);
    updateToolTips();
}

// A tool-bar button's tip is its name and, where it has one, its key ("Start search (F5)").
void MainWindow::updateToolTips()
{
    for (QAction* a : m_toolBar->actions()) {
        if (a->isSeparator() || a->objectName().isEmpty())
            continue;
        QKeySequence key = a->shortcut();
        if (a == m_settings)
            key = m_settingsItem->shortcut(); // the menu item carries the settings key
        // Unless set separately, iconText is the action's text without its mnemonic mark. It
        // follows the language, so InitLang has the tips built again after a change.
        QString tip = a->iconText();
        if (!key.isEmpty())
            tip += QStringLiteral(" (%1)").arg(key.toString(QKeySequence::NativeText));
        a->setToolTip(tip);
    }
}

void MainWindow::buildWorkArea()
{
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("splitter1"));
    // Neither pane can be dragged shut, so the table and the map both stay visible.
    m_splitter->setChildrenCollapsible(false);
    m_table = new LeadTableView(m_splitter);
    m_mapPane = new MapPane(m_splitter);
    m_splitter->addWidget(m_table);
    m_splitter->addWidget(m_mapPane);
    // Shares out the default window width of 1440 as 718 and 722 pixels; restoreDivider may
    // replace this once the window is shown.
    m_splitter->setSizes({718, 1440 - 718});
    column->addWidget(new FilterBanner(m_table, central));
    // The stretch factor gives the splitter all the height that the filter banner leaves.
    column->addWidget(m_splitter, 1);
    setCentralWidget(central);

    m_statusBar = new MainStatusBar(this);
    setStatusBar(m_statusBar);
    // The log line starts where the right side starts.
    m_statusBar->alignLogWith(m_mapPane);

    // The timer is only set up here. load starts it and closeEvent stops it; with one line taken
    // per tick, the status bar shows at most about ten log lines a second.
    m_logTimer.setObjectName(QStringLiteral("timer_UI_Text"));
    m_logTimer.setInterval(100);
    connect(&m_logTimer, &QTimer::timeout, this, &MainWindow::showNextLogLine);
}

void MainWindow::connectParts()
{
    // The table is the source of both counters: with 12 of 80 websites done it reports total 80
    // and done 12, shown as "12/80".
    connect(m_table, &LeadTableView::countsChanged, this, [this](int total, int done) {
        m_statusBar->setTotal(total);
        m_statusBar->setWebsiteProgress(QStringLiteral("%1/%2").arg(done).arg(total));
    });
    // The clear command depends on whether the table is busy, so the enabled states are worked out
    // again whenever that changes.
    connect(m_table, &LeadTableView::busyChanged, this, [this] { setCommandsEnabled(!isRunning()); });
    connect(m_clearData, &QAction::triggered, m_table, &LeadTableView::clearAll);

    // Stop ends a mining run, then a map search.
    connect(m_stop, &QAction::triggered, m_miningRun, &MiningController::stop);
    // Slots are called in the order they were connected, so this line has to stay below the mining
    // one to keep that order.
    connect(m_stop, &QAction::triggered, m_searchRun, &SearchController::stop);
    connect(m_search, &QAction::triggered, m_searchRun, &SearchController::start);

    // A map search reports its own start and end through this signal. For mining the state is set
    // by startMining and showMiningEnd instead.
    connect(m_searchRun, &SearchController::runStateChanged, this, [this](bool running) {
        setRunState(running ? UiState::MapSearchRunning : UiState::MapSearchIdle);
    });
    connect(m_searchRun, &SearchController::progressChanged, m_statusBar, &MainStatusBar::setKeywordProgress);
    connect(m_searchRun, &SearchController::cellProgressChanged, m_statusBar,
            &MainStatusBar::setCellProgress);
    connect(m_searchRun, &SearchController::browserStatesChanged, m_statusBar, [this](const QString& text) {
        // An empty text would wipe the log line, so it is ignored and the last message stays.
        if (!text.isEmpty())
            m_statusBar->setLogText(text);
    });
    connect(m_searchRun, &SearchController::reloadRequested, m_table, [this] { m_table->reload(); });
    connect(m_searchRun, &SearchController::messageRequested, this,
            [this](KeywordSearchDriver::MessageKind kind, const QString& text) {
                // No dialog may open while the window is closing, as it would get in the way of
                // the shutdown; showMiningEnd has the same guard.
                if (m_closing)
                    return;
                const QString title =
                    Lang::T(QStringLiteral("MesageTip_info"), QStringLiteral("Information"));
                const QString ok = Lang::T(QStringLiteral("MesageButton_OK"), QStringLiteral("OK"));
                switch (kind) {
                case KeywordSearchDriver::MessageKind::Information:
                    Dialogs::Message(this, title, text, DialogRequest::Icon::Information, ok);
                    break;
                case KeywordSearchDriver::MessageKind::Warning:
                    Dialogs::Message(this, title, text, DialogRequest::Icon::Warning, ok);
                    break;
                case KeywordSearchDriver::MessageKind::Error:
                    Dialogs::Message(this, title, text, DialogRequest::Icon::Error, ok);
                    break;
                case KeywordSearchDriver::MessageKind::Plain:
                    Dialogs::Plain(this, AppInfo::displayName(), text);
                    break;
                }
            });

    connect(m_miningRun, &MiningController::progressTextChanged, m_statusBar,
            &MainStatusBar::setWebsiteProgress);
    connect(m_miningRun, &MiningController::siteBrowsersVisibleRequested, m_mapPane,
            &MapPane::showSiteBrowsers);
    connect(m_miningRun, &MiningController::runFinished, this, &MainWindow::showMiningEnd);
    connect(m_miningRun, &MiningController::stopFailed, this,
            [this](const QString& error) { Dialogs::Plain(this, QString(), error); });
}

// A window can be shown many times, for instance after being minimised or hidden, but loading must
// happen once, hence the flag.
void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_loadStarted) {
        m_loadStarted = true;
        // Queued, so that loading begins after the show event has been handled and the window has
        // its real size, which restoreDivider needs.
        QMetaObject::invokeMethod(
            this, [this] { load(); }, Qt::QueuedConnection);
    }
}

// Browsers first, then the store check, then the stored leads; the UI runs all along.
void MainWindow::load()
{
    restoreDivider();
    // The language comes before the first log line, because T looks its text up at the moment of
    // the call.
    InitLang();
    RunLog::AddLog(T("FormMain_runtext_Sys_init_ing"));
    setWindowTitle(AppInfo::displayName() + QLatin1Char(' ') + AppInfo::version());
    checkForUpdate();
    m_table->setUp();
    m_logTimer.start();
    RunLog::AddLog(T("FormMain_runtext_Loading_map"));
    ShowLoading_data(true);
    m_searchRun->startMapBrowser(*m_mapPane, this);
    // Each step starts the next from its callback. finishLoading is reached with the store open or
    // closed and whatever result the reload reports, so the overlay is taken down and loadFinished
    // is emitted on all of these paths.
    m_miningRun->startSiteBrowsers(*m_mapPane, [this] {
        checkStore([this] {
            if (m_storeOpen) {
                // Listening from before the read on, so that nothing stored meanwhile is missed.
                startTeamFeed();
                m_table->reload([this](bool) { finishLoading(); });
            } else
                finishLoading();
        });
    });
}

void MainWindow::finishLoading()
{
    ShowLoading_data(false);
    // The pending count is shown only with an open store, since without one no search can take the
    // work up.
    if (m_storeOpen)
        m_searchRun->showPendingCount();
    m_loaded = true;
    emit loadFinished();
}

// Does nothing with a local store, where the cast gives null, and nothing when a feed already
// exists as a child of the window, so a repeated call cannot create a second one.
void MainWindow::startTeamFeed()
{
    const auto team = std::dynamic_pointer_cast<PgLeadStore>(LeadStore::Backend());
    if (!team || findChild<TeamLiveFeed*>())
        return;
    // The lambda holds a shared pointer to the store, which keeps the store object alive for as
    // long as the feed holds the function.
    auto* feed = new TeamLiveFeed(
        TeamStore::TargetFromSettings(), [team](const QList<int>& ids) { return team->LeadsByIds(ids); },
        this);
    // Leads this program has queued go into the table before those from the feed are applied. The
    // loop ends when the queue is empty, so takeQueuedLeads has to shorten it at each call.
    feed->setBeforeApply([this] {
        while (NewLeadQueue::queue.Count() > 0)
            m_table->takeQueuedLeads();
    });
    // New rows may be appended only while no filter is set, as they might not match the filter.
    feed->setAppendAllowed([this] { return m_table->filterDescription().isEmpty(); });
    // A mining run keeps its own progress in the website counter meanwhile.
    connect(feed, &TeamLiveFeed::applied, m_table, [this](int, int, int total, int done) {
        // Outside a mining run the table's own signal is emitted, so the handler in connectParts
        // updates both counters. During one only the total is set, which leaves the run's progress
        // text alone.
        if (m_miningRun->isRunning())
            m_statusBar->setTotal(total);
        else
            emit m_table->countsChanged(total, done);
    });
    auto* state = new QLabel(m_statusBar);
    state->setObjectName(QStringLiteral("label_team_live"));
    state->setStyleSheet(QStringLiteral("color: rgb(183, 28, 28);"));
    state->hide();
    m_statusBar->addPermanentWidget(state);
    // The red label takes up room in the bar only while the feed has something to report; an empty
    // status hides it again.
    connect(feed, &TeamLiveFeed::statusChanged, state, [state](const QString& text) {
        state->setText(text);
        state->setVisible(!text.isEmpty());
    });
    // What other machines stored during the break: read again, unless a filter or a command holds the table.
    connect(feed, &TeamLiveFeed::resumed, m_table, [this] {
        if (!m_table->isBusy() && m_table->filterDescription().isEmpty())
            m_table->reload();
    });
    // Started last, when the hooks and connections are in place, so that no early status or batch
    // of leads is missed.
    feed->start();
}

// A run over a store that cannot write would parse every record and drop it, so without the key
// and both databases search, mining and import stay off.
void MainWindow::checkStore(std::function<void()> then)
{
    runOnPool(
        this, [] { return StoreCheck::Run(); },
        [this, then = std::move(then)](const QFuture<StoreProblem>& f) {
            const StoreProblem problem = f.result();
            // A StoreProblem counts as true when something is wrong. This flag must be set before
            // setCommandsEnabled below, which reads it for search, mining and import.
            m_storeOpen = !problem;
            // Besides being shown, a reason that is not empty makes showNextLogLine hold back
            // later log lines.
            m_storeClosedReason = m_storeOpen ? QString() : storeProblemText(problem);
            setCommandsEnabled(!isRunning());
            if (!m_storeOpen)
                showStoreClosed(m_storeClosedReason);
            then();
        });
}

// Reports the reason in three places: the diagnostic log, the status line, where it stays, and a
// dialog that also names the data folder. If there is no folder path, a text saying so takes its
// place.
void MainWindow::showStoreClosed(const QString& reason)
{
    const QString folder =
        DataPaths::leadDatabase().isEmpty()
            ? T("StoreProblem_no_data_folder", QStringLiteral("the data folder is not available"))
            : QDir::toNativeSeparators(QFileInfo(DataPaths::leadDatabase()).absolutePath());
    Diag::Line(QStringLiteral("[store] closed, search, mining and import are off: ") + reason);
    m_statusBar->setLogText(T("FormMain_store_closed_status",
                              QStringLiteral("Database not available, search, mining and import are off: %1"))
                                .arg(reason));
    Dialogs::Message(
        this, T("FormMain_store_closed_title", QStringLiteral("Database not available")),
        T("FormMain_store_closed_text",
          QStringLiteral("The database cannot be opened, so search, website mining and import are "
                         "switched off. The stored data has not been changed.\n\nData folder: "
                         "%1\nProblem: %2"))
            .arg(folder, reason),
        DialogRequest::Icon::Error, T("MesageButton_OK", QStringLiteral("OK")));
}

// Usable at start and after a change of language. A failed load is reported, but the form is still
// gone through, so labels and tips are refreshed either way. The log text is read before
// ApplyToForm and put back afterwards.
void MainWindow::InitLang()
{
    const QString error = LangUi::LoadLanguage(Settings::language());
    if (!error.isEmpty())
        Dialogs::Plain(this, QString(),
                       T("App_language_failed", QStringLiteral("The language table could not be loaded: %1"))
                           .arg(error));
    // The log line keeps what it says; only its waiting text belongs to the language.
    const QString log = m_statusBar->logText();
    LangUi::ApplyToForm(this);
    if (m_statusBar->showsLog())
        m_statusBar->setLogText(log);
    // The tips contain the button names, so they are built last, from the new texts.
    updateToolTips();
}

void MainWindow::Init_all_table_forFormsetting()
{
    m_table->resetColumns();
}

// Takes one line per timer tick. The line is removed from the log queue before the store is
// considered, so with a closed store lines are dropped instead of piling up.
void MainWindow::showNextLogLine()
{
    // With the store closed the status line keeps saying why.
    if (auto msg = RunLog::TryTake(); msg && m_storeClosedReason.isEmpty())
        m_statusBar->setLogText(*msg);
}

LeadTableModel* MainWindow::tableModel() const
{
    return m_table->leadModel();
}

void MainWindow::ShowLoading_data(bool visible)
{
    m_table->showLoading(visible);
}

bool MainWindow::isLoadingShown() const
{
    return m_table->isLoadingShown();
}

void MainWindow::Binding_Shangjiainfo_toTable()
{
    m_table->rebind();
}

void MainWindow::ScrollToBottom()
{
    m_table->scrollToEnd();
}

// May be called from any thread, as long as the control still exists at the time of the call,
// because its thread is read here. Kinds of object other than the four tried below are left
// untouched.
void MainWindow::SetControlText(QObject* control, const QString& text)
{
    if (!control)
        return;
    // A queued call may run after the control has been deleted; the guarded pointer is then null
    // and the text is dropped.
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
    // From another thread the text is only queued and the caller goes on at once, unlike
    // setRunState, which waits.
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

// Finds the state by comparing with the names that UiStateName gives; an unknown name changes
// nothing. A new state has to be added to this list as well as to that switch.
void MainWindow::setRunState(const QString& name)
{
    for (UiState s : {UiState::MapSearchRunning, UiState::MapSearchIdle, UiState::WebMiningRunning,
                      UiState::WebMiningIdle})
        if (UiStateName(s) == name) {
            setRunState(s);
            return;
        }
}

// Can be called from a worker thread and returns only when the buttons have changed, so the caller
// can rely on the new state. The UI thread must not be waiting for that worker at the same time.
void MainWindow::setRunState(UiState state)
{
    runOnUiThreadAndWait(this, [this, state] {
        const bool running = state == UiState::MapSearchRunning || state == UiState::WebMiningRunning;
        // This is also the run flag: isRunning has no other source.
        m_stop->setEnabled(running);
        setCommandsEnabled(!running);
        // Only the two map states touch navigation in the map pane; mining leaves it as it is.
        if (state == UiState::MapSearchRunning)
            m_mapPane->setNavigationEnabled(false);
        else if (state == UiState::MapSearchIdle)
            m_mapPane->setNavigationEnabled(true);
    });
}

// The one place that decides which commands are on; callers pass only whether a run allows them.
// With enabled true and a closed store, for example, export and settings are on while search,
// mining and import stay off. Stop belongs to setRunState, and help and about are always
// available.
void MainWindow::setCommandsEnabled(bool enabled)
{
    enabled = enabled && !m_job; // an import or export holds them off until it ends
    m_table->setCommandsAllowed(enabled);
    for (QAction* a : {m_keywords, m_settings, m_export, m_filter, m_clearCache, m_exit, m_settingsItem})
        a->setEnabled(enabled);
    // Not twice at once.
    m_clearData->setEnabled(enabled && !m_table->isBusy());
    // The commands that store what they find.
    for (QAction* a : {m_search, m_mine, m_import})
        a->setEnabled(enabled && m_storeOpen);
}

void MainWindow::beginJob(const QString& title, std::shared_ptr<JobProgress> job)
{
    // Keeping the job has two uses: setCommandsEnabled holds the commands off while it is set,
    // even if asked to enable them, and closeEvent can cancel it.
    m_job = job;
    setCommandsEnabled(false);
    m_table->showJob(title, std::move(job));
}

void MainWindow::endJob()
{
    // The job is let go first, because setCommandsEnabled below would otherwise still see it and
    // keep everything off.
    m_job.reset();
    m_table->endJob();
    setCommandsEnabled(!isRunning());
}

bool MainWindow::isRunning() const
{
    return m_stop->isEnabled();
}

void MainWindow::startMining()
{
    // The state is set before the start, so that if a run ended at once, its change to idle would
    // come last and not be overwritten here.
    setRunState(UiState::WebMiningRunning);
    m_miningRun->start();
}

void MainWindow::showMiningEnd(bool cancelled, const QString& error)
{
    if (m_closing)
        return;
    // An error does not end the method: the summary, the end message and the return to idle still
    // follow.
    if (!error.isEmpty())
        Dialogs::Plain(this, QString(), error);
    const QString ok = Lang::T(QStringLiteral("MesageButton_OK"), QStringLiteral("OK"));
    const QString title = Lang::T(QStringLiteral("MesageTip_info"), QStringLiteral("Info"));
    // The run's hit rates, in the log and under the end message.
    // Walked in batches: the rows not changed in this run are read from the store.
    MiningSummary hits;
    // Adds up the leads in the shown sequence, so the rates cover the whole table and not just the
    // rows of this run.
    ShownLeads::Current()->TakeSequence().ForEach([&hits](const LeadPtr& r) {
        hits.Add(*r);
        return true;
    });
    const QString summary = hits.Text();
    RunLog::AddLog(summary);
    Diag::Line(summary);
    if (cancelled)
        Dialogs::Message(
            this, title,
            Lang::T(QStringLiteral("FormMain_map_runtext_Task_cancel"), QStringLiteral("Task cancelled")) +
                QLatin1Char('\n') + summary,
            DialogRequest::Icon::Error, ok);
    else
        Dialogs::Message(
            this, title,
            Lang::T(QStringLiteral("FormMain_map_runtext_Task_complete"), QStringLiteral("Task complete")) +
                QLatin1Char('\n') + summary,
            DialogRequest::Icon::Information, ok);
    m_mapPane->hideSiteBrowsers();
    // Turns Stop off and the other commands on again, with the store and any job still taken into
    // account.
    setRunState(UiState::WebMiningIdle);
    m_table->rebind();
}

void MainWindow::clearBrowserCache()
{
    if (!Dialogs::ConfirmDestructive(this, T("MesageTip_info"), T("MesageText_sure_Clearing_history"),
                                     T("MesageButton_OK", QStringLiteral("OK")),
                                     T("MesageButton_Cancel", QStringLiteral("Cancel"))))
        return;
    // Nothing is cleared here. The request is written to the settings file before the window
    // closes, and takes effect at the next start.
    SettingsLoader::WriteClearCacheOnStart(1, DataPaths::settingsFile());
    close();
}

// The closing sequence flushes the store as its last step.
void MainWindow::exitProgram()
{
    close();
}

// The window closes once the runs have ended and the store is flushed; meanwhile the loading
// overlay shows and a second close request is ignored.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // The second pass: runClosingSequence has set m_closed, and the close call after it arrives
    // here and is accepted.
    if (m_closed) {
        event->accept();
        return;
    }
    event->ignore();
    if (m_closing)
        return;
    // From here on further close requests are ignored, and the message handlers open no more
    // dialogs.
    m_closing = true;
    if (m_job) // an import keeps its whole batches, an export leaves no file
        m_job->cancel();
    m_logTimer.stop();
    saveLayout();
    ShowLoading_data(true);
    stopRunsForClosing();
}

// A run still going ends before the final flush, so that its last records are in it. Records in
// flight stay pending for the next run; a closing window shows no end message.
void MainWindow::stopRunsForClosing()
{
    // This call comes before the wait: mining is told to stop here, while waitForEnd runs on the
    // pool thread, so the overlay keeps being drawn.
    m_miningRun->stopForClosing();
    m_searchRun->endDriver(); // stops a running loop and waits for its thread
    // Copied, so that the pool thread does not read a member of the window.
    const bool storeOpen = m_storeOpen;
    QPointer<MiningController> mining(m_miningRun);
    m_closingWork = QtConcurrent::run([mining, storeOpen] {
        if (mining)
            mining->waitForEnd();
        if (storeOpen) {
            // Captured responses are worked off before the store is flushed and closed; the other
            // way round, the records they yield would come too late to be stored.
            ResponseQueue::ShutdownAndDrain();
            LeadStore::FlushAndClose();
            return;
        }
        // Nothing can be stored: the captured bodies are not parsed only to be dropped.
        ResponseQueue::Shutdown();
        // The count is taken after the shutdown and before Clear, so that the log tells how many
        // responses are lost.
        if (const qsizetype left = ResponseQueue::Count(); left > 0)
            Diag::Line(QStringLiteral("[store] closed; %1 captured map responses are not stored").arg(left));
        ResponseQueue::Clear();
    });
    // Runs once the background work is done: the browsers and the engine go first, then the window
    // is closed for good.
    onFinished(m_closingWork, this, [this](const QFuture<void>&) {
        runClosingSequence();
        close();
    });
}

// After the runs: the browsers go before the engine shuts down.
void MainWindow::runClosingSequence()
{
    // Both the callback in stopRunsForClosing and the destructor can get here, and the steps must
    // be done only once.
    if (m_closed)
        return;
    m_closed = true;
    ShowLoading_data(false);
    m_searchRun->stopMapBrowser();
    m_miningRun->stopSiteBrowsers();
    WebEngineSetup::Shutdown();
}

// Window size, position and divider live in window.ini in the data folder, apart from the user's settings.
void MainWindow::restoreLayout()
{
    const QString path = OrnUtils::GetAppDataFullPathByFileName(QStringLiteral("window.ini"));
    if (path.isEmpty())
        return;
    QSettings s(path, QSettings::IniFormat);
    // A missing entry gives an invalid size, so the size set in the constructor stays. So does one
    // below 800x400: a saved 700x500 is not used.
    const QSize size = s.value(QStringLiteral("FormMain/size")).toSize();
    if (size.isValid() && size.width() >= 800 && size.height() >= 400)
        resize(size);
    // Adds the maximised flag to the state and keeps the other flags.
    if (s.value(QStringLiteral("FormMain/maximized")).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
    // Only remembered here, as the splitter has no real width yet; load applies it through
    // restoreDivider. -1 means that nothing was saved.
    m_savedDivider = s.value(QStringLiteral("FormMain/divider"), -1).toInt();
}

void MainWindow::placeWindow()
{
    const QString path = OrnUtils::GetAppDataFullPathByFileName(QStringLiteral("window.ini"));
    const QVariant position =
        path.isEmpty() ? QVariant()
                       : QSettings(path, QSettings::IniFormat).value(QStringLiteral("FormMain/position"));
    const bool hasSaved = position.isValid() && position.canConvert<QPoint>();
    move(PlaceOnScreen(hasSaved ? position.toPoint() : QPoint(), hasSaved, size()));
}

// A saved position is kept while its title bar stays reachable on one of the screens; a screen
// taken away since, or no position at all, centres the window on the main screen.
QPoint MainWindow::PlaceOnScreen(const QPoint& saved, bool hasSaved, const QSize& size)
{
    if (hasSaved) {
        // The title bar is taken as a strip 40 pixels high across the window's width. At least 100
        // pixels of its width and 20 of its height must be on one screen. For a 1440 wide window
        // on a 1920 wide screen, x = 1800 leaves 120 pixels and is kept, while x = 1850 leaves 70
        // and is not.
        const QRect titleBar(saved, QSize(size.width(), 40));
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect seen = screen->availableGeometry().intersected(titleBar);
            if (seen.width() >= qMin(100, size.width()) && seen.height() >= 20)
                return saved;
        }
    }
    // Without any screen there is nothing to centre on; the result is then the saved point, or the
    // origin if none was saved.
    const QScreen* main = QGuiApplication::primaryScreen();
    if (!main)
        return saved;
    const QRect room = main->availableGeometry();
    // In a room of 1920x1040 at the origin, a 1440x822 window goes to 240, 109. For a window
    // larger than the room qMax gives 0, so its top left corner, and with it the title bar, stays
    // on the screen.
    return QPoint(room.x() + qMax(0, (room.width() - size.width()) / 2),
                  room.y() + qMax(0, (room.height() - size.height()) / 2));
}

// The divider is put back once the window has its real size; before that the splitter would
// share out any later resize in proportion and move it.
void MainWindow::restoreDivider()
{
    const int total = m_splitter->width() - m_splitter->handleWidth();
    // Both sides must get at least 300 pixels. With a total of 1435, a saved 900 gives 900 and
    // 535; a saved 1200 would leave 235, so the present division stays.
    if (m_savedDivider >= 300 && total - m_savedDivider >= 300)
        m_splitter->setSizes({m_savedDivider, total - m_savedDivider});
    // The value is used once: -1 fails the test above, so a later call would not undo what the
    // user has moved since.
    m_savedDivider = -1;
}

void MainWindow::saveLayout() const
{
    const QString path = OrnUtils::GetAppDataFullPathByFileName(QStringLiteral("window.ini"));
    if (path.isEmpty())
        return;
    QSettings s(path, QSettings::IniFormat);
    s.setValue(QStringLiteral("FormMain/maximized"), isMaximized());
    // While maximised, size and position describe the full screen. They are not written then, so
    // the file keeps the last normal ones to go back to.
    if (!isMaximized()) {
        s.setValue(QStringLiteral("FormMain/size"), size());
        s.setValue(QStringLiteral("FormMain/position"), pos());
    }
    // The first size is the table's width, which restoreDivider takes as the left part.
    const QList<int> sizes = m_splitter->sizes();
    if (!sizes.isEmpty())
        s.setValue(QStringLiteral("FormMain/divider"), sizes.at(0));
}
