/*
 * Owns the map browsers and the MapSearchTeam that searches with them, and passes the team's
 * signals on to the window. startMapBrowser() creates both, and start() rebuilds them when the
 * browser count in the settings has changed. A browser's position in m_browsers is its number
 * throughout: tab, driver and share of the response queue. The team works on the browsers' pages
 * and the keyword store, so it has to go before either of them.
 */
#include "SearchController.h"

#include "BrowserManager.h"
#include "common/Diag.h"
#include "common/Lang.h"
#include "config/Settings.h"
#include "Dialogs.h"
#include "MapBrowser.h"
#include "MapPane.h"
#include "mapsearch/AreaSplitSetup.h"
#include "mapsearch/KeywordTaskStore.h"
#include "mapsearch/ResponseQueue.h"
#include "WebEngineSetup.h"

#include <algorithm>
#include <exception>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QWebEngineView>

SearchController::SearchController(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("searchController"));
}

// The team must go here: left to ~QObject as a child, it would be deleted after the members, the
// keyword store among them.
SearchController::~SearchController()
{
    endDriver();
}

void SearchController::startMapBrowser(MapPane& pane, QWidget* dialogParent)
{
    if (!m_browsers.isEmpty())
        return;
    // Without the engine m_team stays null, and start() and stop() then return at once.
    if (!WebEngineSetup::IsInitialized()) {
        Diag::Line(QStringLiteral("Init_cef_gmap: 浏览器引擎未启动, 不创建地图浏览器"));
        return;
    }
    m_dialogParent = dialogParent;
    m_pane = &pane;
    m_keywordStore = std::make_shared<KeywordTaskStore>();
    buildTeam(std::clamp(Settings::mapBrowsers(), 1, 4));
    m_stateTimer.setInterval(1000);
    connect(
        &m_stateTimer, &QTimer::timeout, this, [this] { emit browserStatesChanged(browserStatesText()); },
        Qt::UniqueConnection);
}

// Brings the browsers to the wanted number and builds a new team over them. The old team goes
// first, as it was given the pages of browsers that may be deleted next. Browsers are taken from
// the end: from 4 to 2, numbers 2 and 3 go while 0 and 1 keep their pages, and browser 0 its
// navigation bar.
void SearchController::buildTeam(int browsers)
{
    delete m_team;
    m_team = nullptr;
    while (m_browsers.size() > browsers) {
        MapBrowser* extra = m_browsers.takeLast();
        BrowserManager::Dispose(*extra);
        delete extra;
    }
    while (m_browsers.size() < browsers) {
        const int index = static_cast<int>(m_browsers.size());
        auto* browser = new MapBrowser(this);
        BrowserManager::CreateBrowser(*browser, m_pane ? m_pane->mapHost() : nullptr, index);
        if (index == 0 && m_pane) {
            // A warning can come after the dialog parent is gone; the QPointer is null by then
            // instead of dangling.
            QPointer<QWidget> parent(m_dialogParent);
            m_pane->attachNavigation(*browser, [parent](const QString& title, const QString& text) {
                Dialogs::Message(parent, title, text, DialogRequest::Icon::Warning,
                                 Lang::T(QStringLiteral("MesageButton_OK"), QStringLiteral("OK")));
            });
        }
        m_browsers << browser;
    }
    if (m_pane) {
        m_pane->setMapBrowserCount(browsers);
        QList<QWidget*> views;
        for (MapBrowser* b : std::as_const(m_browsers))
            if (b->Browser)
                views << b->Browser.data();
        m_pane->setMapBrowserViews(views);
    }

    QList<IMapPage*> pages;
    for (MapBrowser* b : m_browsers)
        pages << &b->Page();
    m_team = new MapSearchTeam(pages, *m_keywordStore, KeywordSearchDriver::Options{}, this);
    // Each browser's capture is its own share of the response queue.
    m_team->setBrowserTally([](int browser) { return ResponseQueue::Totals(browser); });
    // The channel must equal the number the tally above asks for, or a browser would be judged by
    // another one's responses.
    for (int b = 0; b < browsers; ++b)
        m_team->driver(b).setCaptureChannel(b);
    // The timer runs only while several browsers search; the empty text at the end of a run clears
    // the states from the display.
    connect(m_team, &MapSearchTeam::runStateChanged, this, [this](bool running) {
        if (running && mapBrowserCount() > 1)
            m_stateTimer.start();
        else
            m_stateTimer.stop();
        if (!running)
            emit browserStatesChanged(QString());
        emit runStateChanged(running);
    });
    connect(m_team, &MapSearchTeam::progressChanged, this, &SearchController::progressChanged);
    connect(m_team, &MapSearchTeam::messageRequested, this, &SearchController::messageRequested);
    connect(m_team, &MapSearchTeam::reloadRequested, this, &SearchController::reloadRequested);
    connect(m_team, &MapSearchTeam::pauseRequested, this, &SearchController::askToContinue);
    connect(m_team, &MapSearchTeam::cellProgressChanged, this, &SearchController::cellProgressChanged);
}

// The order of the tests decides: a paused browser is reported as paused whatever its driver says,
// and a running one without a claimed label as waiting. Three browsers may give "1: searching
// bakery, 2: waiting, 3: paused".
QString SearchController::browserStatesText() const
{
    if (!m_team || m_team->size() < 2)
        return {};
    QStringList parts;
    for (int b = 0; b < m_team->size(); ++b) {
        const QString label = m_team->queue().claimedLabel(b);
        QString state;
        if (m_team->isPaused(b))
            state = Lang::T(QStringLiteral("MapBrowsers_state_paused"), QStringLiteral("%1: paused"));
        else if (!m_team->driver(b).isRunning())
            state = Lang::T(QStringLiteral("MapBrowsers_state_done"), QStringLiteral("%1: done"));
        else if (label.isEmpty())
            state = Lang::T(QStringLiteral("MapBrowsers_state_waiting"), QStringLiteral("%1: waiting"));
        else
            state = Lang::T(QStringLiteral("MapBrowsers_state_searching"), QStringLiteral("%1: searching %2"))
                        .arg(QString::number(b + 1), label);
        // The searching text got its number together with the label; the other states still hold
        // %1.
        parts << (state.contains(QLatin1String("%1")) ? state.arg(b + 1) : state);
    }
    return parts.join(QStringLiteral(", "));
}

void SearchController::askToContinue(int browser, const QString& text)
{
    if (!m_team)
        return;
    const QString which = m_team->size() > 1 ? Lang::T(QStringLiteral("MapBrowsers_paused_which"),
                                                       QStringLiteral("Map browser %1: "))
                                                   .arg(browser + 1)
                                             : QString();
    const bool again = Dialogs::Confirm(
        m_dialogParent,
        Lang::T(QStringLiteral("MapSearch_paused_title"), QStringLiteral("Map search paused")), which + text,
        Lang::T(QStringLiteral("MapSearch_paused_continue"), QStringLiteral("Continue")),
        Lang::T(QStringLiteral("MapSearch_paused_stop"), QStringLiteral("Stop")),
        DialogRequest::Icon::Warning);
    // The team may have ended or been rebuilt with fewer browsers while the question was open, so
    // both are checked again.
    if (!m_team || browser >= m_team->size())
        return;
    if (again)
        m_team->Continue(browser);
    else
        m_team->StopBrowser(browser);
}

void SearchController::showPendingCount()
{
    if (m_team && m_team->isRunning())
        return;
    if (!m_keywordStore)
        m_keywordStore = std::make_shared<KeywordTaskStore>();
    auto* watcher = new QFutureWatcher<int>(this);
    // A run may have started during the count, and its own progress must not be overwritten by
    // this older figure.
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (m_team && m_team->isRunning())
            return; // the run counts for itself
        emit progressChanged(0, watcher->result());
    });
    // The pool thread holds its own share of the store, which stays alive even if stopMapBrowser()
    // resets the member meanwhile.
    const std::shared_ptr<IKeywordTaskStore> store = m_keywordStore;
    watcher->setFuture(QtConcurrent::run([store] {
        try {
            return static_cast<int>(store->GetPendingTasks().size());
        } catch (const std::exception& e) {
            Diag::Line(QStringLiteral("[search] pending count: ") + QString::fromUtf8(e.what()));
            return 0;
        }
    }));
}

void SearchController::start()
{
    if (!m_team)
        return;
    if (m_team->isRunning())
        return;
    // The browser count and area split of this run, as the settings window left them.
    const int browsers = std::clamp(Settings::mapBrowsers(), 1, 4);
    // Safe to rebuild only because no run is going on: buildTeam() deletes the team. With an
    // unchanged count, team and browsers are used again.
    if (browsers != m_team->size())
        buildTeam(browsers);
    m_team->Start(AreaSplitSetup::FromSettings());
}

// A failure of the team's Stop() is logged and shown to the user, and the response consumer is
// stopped all the same.
void SearchController::stop()
{
    if (!m_team) // no map browser, no search to stop
        return;
    try {
        m_team->Stop();
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("StopTaskException: ") + QString::fromUtf8(e.what()));
        emit messageRequested(KeywordSearchDriver::MessageKind::Error,
                              Lang::T(QStringLiteral("MesageText_stop_failed"),
                                      QStringLiteral("The run could not be stopped: %1"))
                                  .arg(QString::fromUtf8(e.what())));
    }
    // The website mining stops through its own handler of the same command.
    ResponseQueue::StopConsumer();
}

void SearchController::endDriver()
{
    m_stateTimer.stop();
    delete m_team;
    m_team = nullptr;
}

// endDriver() has to come first, since the team was built on these browsers' pages and on the
// store released here. With the list empty, startMapBrowser() can build everything anew.
void SearchController::stopMapBrowser()
{
    for (MapBrowser* browser : std::as_const(m_browsers)) {
        BrowserManager::Dispose(*browser);
        delete browser;
    }
    m_browsers.clear();
    m_keywordStore.reset();
}
