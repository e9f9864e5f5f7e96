/*
 * Runs the pending keyword tasks of the map search in a hidden map browser, and supplies website
 * browsers to a mining run. Run waits for the map page, ties the driver's signals to lambdas over
 * its local variables, and spins an event loop until the driver reports its end. A timer meanwhile
 * counts stored records and looks for a stop request. What the lambdas noted then decides the exit
 * status. BrowserPass owns its browsers, their pool and the pass, and takes them down when it is
 * destroyed.
 */
#include "CliSearch.h"

#include "BrowserManager.h"
#include "BrowserPool.h"
#include "CliSupport.h"
#include "common/Lang.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "MapBrowser.h"
#include "mapsearch/AreaSplitSetup.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/KeywordTaskStore.h"
#include "mapsearch/NewLeadQueue.h"
#include "mapsearch/ResponseQueue.h"
#include "SiteBrowser.h"
#include "storage/CatalogueBuilder.h"
#include "WebBrowserManager.h"
#include "WebEngineSetup.h"
#include "webmine/DeepSearchPass.h"
#include "webmine/WebsiteMiner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

QString T(const char* key, const char* fallback)
{
    return Lang::T(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

} // namespace

// Blocks until the search has ended. Trouble before the search starts is thrown as Cli::Failed;
// from then on the outcome is the returned exit status.
int CliSearch::Run(bool json, int maxTasks)
{
    WebEngineSetup::StartWebEngineIfNeeded();
    if (!WebEngineSetup::IsInitialized())
        throw Cli::Failed(T("Cli_search_no_engine", "the browser engine could not start: %1")
                              .arg(WebEngineSetup::MissingEngineParts().join(QStringLiteral("; "))));
    Cli::InstallStopHandlers();
    int code = Cli::Success;
    {
        // The page lays out as in the window, on a host nobody sees.
        QWidget host;
        host.resize(1280, 800);
        MapBrowser browser;
        BrowserManager::CreateBrowser(browser, &host);
        host.show();
        {
            QEventLoop wait;
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
            QObject::connect(&browser, &MapBrowser::initialized, &wait, &QEventLoop::quit);
            limit.start(60000);
            // The page may have finished loading before the connection above was made. Its signal
            // would then be missed and the wait would last the full minute, so the flag is tested
            // first.
            if (!browser.IsInitOK)
                wait.exec();
        }
        if (!browser.IsInitOK) {
            // The throw skips the Dispose at the end of the block, so the browser is released
            // here.
            BrowserManager::Dispose(browser);
            throw Cli::Failed(T("Cli_search_no_map", "the map page did not load within 60 seconds"));
        }

        KeywordTaskStore store;
        KeywordSearchDriver driver(browser.Page(), store);
        // A full list is split into map cells as in the window, under the same settings; the cells
        // start from the catalogue's place centres, which a data folder used only from here may lack.
        if (Settings::areaSplit()) {
            QString why;
            // A failure here is only reported; the search still runs.
            if (CatalogueBuilder::EnsureCatalogue(&why) == CatalogueBuilder::Outcome::Failed)
                Cli::Error(
                    T("StoreProblem_catalogue", "the place catalogue %1 cannot be opened or rebuilt (%2)")
                        .arg(DataPaths::catalogueDatabase(), why));
        }
        driver.setAreaSplit(AreaSplitSetup::FromSettings());
        Cli::Progress progress(!json);
        QEventLoop loop;
        std::optional<KeywordSearchDriver::RunEnd> end;
        // The latest plain or error message, kept as the reason to print if the run fails.
        QString lastProblem;
        int stored = 0;
        int started = 0;
        bool limitReached = false;
        // The loop is the context object of these connections. It is declared after the driver, so
        // it is destroyed first and the lambdas are disconnected before the driver goes.
        QObject::connect(&driver, &KeywordSearchDriver::progressChanged, &loop, [&](int done, int total) {
            if (json && done > 0)
                Cli::Event({{"event", "task done"}, {"done", done}, {"total", total}});
            // The number of the last task announced is kept so that a repeated signal announces
            // nothing twice. With 3 tasks, done 0 announces number 1, a second done 0 is silent,
            // done 1 announces number 2, and done 3 announces none.
            if (json && done < total && done + 1 > started) {
                started = done + 1;
                Cli::Event({{"event", "task started"}, {"number", done + 1}, {"total", total}});
            }
            progress.Show(done, total,
                          T("Cli_search_progress", "keyword tasks %1/%2, %3 records stored")
                              .arg(done)
                              .arg(total)
                              .arg(stored));
            // The flag is set before the stop, so further progress signals do not ask again. It
            // also lets the end of Run tell this stop, which counts as success, from one the user
            // asked for.
            if (maxTasks > 0 && done >= maxTasks && !limitReached) {
                limitReached = true;
                driver.StopSearch();
            }
        });
        QObject::connect(&driver, &KeywordSearchDriver::messageRequested, &loop,
                         [&](KeywordSearchDriver::MessageKind kind, const QString& text) {
                             if (kind == KeywordSearchDriver::MessageKind::Error ||
                                 kind == KeywordSearchDriver::MessageKind::Plain)
                                 lastProblem = text;
                         });
        // Nobody can answer a pause here: the run stops, with the reason; a block exits with its own
        // status so a script can wait and retry.
        bool blocked = false;
        QString pausedFor;
        // The pause handler below words its event by this flag, so it reads "blocked" only when
        // this signal comes before the pause.
        QObject::connect(&driver, &KeywordSearchDriver::siteBlocked, &loop, [&] { blocked = true; });
        QObject::connect(&driver, &KeywordSearchDriver::pauseRequested, &loop, [&](const QString& why) {
            pausedFor = why;
            if (json)
                Cli::Event({{"event", blocked ? "blocked" : "paused"}, {"message", why}});
            driver.StopSearch();
        });
        QObject::connect(&driver, &KeywordSearchDriver::runFinished, &loop,
                         [&](KeywordSearchDriver::RunEnd e) {
                             end = e;
                             loop.quit();
                         });
        // Takes the queued records off the queue and adds them to the total, so no record is
        // counted twice. An empty queue produces no event.
        auto takeStored = [&] {
            const LeadList records = NewLeadQueue::queue.TakeUpTo(100000);
            if (records.isEmpty())
                return;
            stored += int(records.size());
            if (json)
                Cli::Event({{"event", "records stored"}, {"count", int(records.size())}});
        };
        // The stop handler only sets a flag, so this timer has to look for it. Requests are passed
        // on only while the driver is running.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            takeStored();
            if (Cli::StopRequested() && driver.isRunning())
                driver.StopSearch();
        });
        poll.start(ResponseQueue::PollIntervalMs);
        if (json)
            Cli::Event({{"event", "search started"}});
        driver.StartSearch();
        loop.exec();
        poll.stop();
        // What the page delivered before the end is stored, not dropped.
        ResponseQueue::ShutdownAndDrain();
        // The drain can store more records, so they are counted once more before the total is
        // reported.
        takeStored();
        progress.Done();

        using End = KeywordSearchDriver::RunEnd;
        const bool stopped = end == End::Canceled;
        if (json)
            Cli::Event({{"event", "search finished"},
                        {"stored", stored},
                        {"stopped", stopped && !limitReached},
                        {"failed", end == End::Failed}});
        else
            Cli::WriteOut(T("Cli_searched", "%1 records stored").arg(stored).toUtf8() + '\n');
        // A pause also stops the driver, so its end can look like a plain cancel. The block and
        // the pause are therefore tested first; otherwise their reason would be lost behind the
        // general "stopped" text.
        if (blocked) {
            Cli::Error(pausedFor);
            code = Cli::Blocked;
        } else if (!pausedFor.isEmpty()) {
            Cli::Error(pausedFor);
            code = Cli::Failure;
        } else if (end == End::Failed || !end) {
            Cli::Error(lastProblem.isEmpty() ? T("Cli_search_failed", "the map search failed") : lastProblem);
            code = Cli::Failure;
        } else if (stopped && !limitReached) {
            Cli::Error(
                T("Cli_search_stopped", "stopped; the tasks not searched stay pending for the next run"));
            code = Cli::Failure;
        }
        BrowserManager::Dispose(browser);
    }
    // The block above has closed by now, so the driver, the map browser and the host widget are
    // gone before the engine shuts down.
    WebEngineSetup::Shutdown();
    return code;
}

// "a:443:b:8443" becomes "MAP a b:8443", and ":443:b:" becomes "MAP * b". An entry without exactly
// four parts, or without a target host, is left out silently; a bare IPv6 address has too many
// colons and is left out too.
QString CliSearch::HostResolverRules(const QStringList& connectTo)
{
    QStringList rules;
    for (const QString& entry : connectTo) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() != 4 || parts.at(2).isEmpty())
            continue;
        const QString from = parts.at(0).isEmpty() ? QStringLiteral("*") : parts.at(0);
        const QString to = parts.at(3).isEmpty() ? parts.at(2) : parts.at(2) + QLatin1Char(':') + parts.at(3);
        rules.append(QStringLiteral("MAP %1 %2").arg(from, to));
    }
    return rules.join(QLatin1Char(','));
}

CliSearch::BrowserPass::BrowserPass() = default;

// Takes things down from user to used: the pass lets go of its loader, the pool is released, then
// the browsers go, and last the host widgets they were created on. m_pass itself is destroyed only
// after this body, which is why its loader is cleared by hand.
CliSearch::BrowserPass::~BrowserPass()
{
    if (m_pass)
        m_pass->setLoader(nullptr);
    m_pool.reset();
    for (SiteBrowser* b : std::as_const(m_browsers)) {
        WebBrowserManager::Dispose(*b);
        delete b;
    }
    qDeleteAll(m_hosts);
    if (WebEngineSetup::IsInitialized())
        WebEngineSetup::Shutdown();
}

// Creates widgets and processes events, so it must be called on the application's main thread with
// a QApplication alive. The error pointer is written without a test and must not be null.
bool CliSearch::BrowserPass::Attach(WebsiteMiner& miner, QString* error)
{
    WebEngineSetup::StartWebEngineIfNeeded();
    if (!WebEngineSetup::IsInitialized()) {
        *error = T("Cli_search_no_engine", "the browser engine could not start: %1")
                     .arg(WebEngineSetup::MissingEngineParts().join(QStringLiteral("; ")));
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        auto* host = new QWidget;
        host->resize(1024, 768);
        host->show();
        m_hosts.append(host);
        // Ownership leaves the smart pointer here; the destructor disposes of and deletes the
        // browser.
        m_browsers.append(WebBrowserManager::CreateBrowser(host).release());
    }
    // The browsers report in through the event loop.
    QElapsedTimer waited;
    waited.start();
    auto ready = [this] {
        return std::all_of(m_browsers.begin(), m_browsers.end(),
                           [](const SiteBrowser* b) { return b->IsInitOK.load(); });
    };
    // Waits at most about 20 seconds, handling events in slices of up to 100 ms. Running out of
    // time is not a failure: the pool gets both browsers either way.
    while (!ready() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    m_pool = std::make_shared<BrowserPool>(QCoreApplication::instance(), m_browsers);
    m_pass = std::make_unique<DeepSearchPass>(m_pool);
    // The miner may keep the callback longer than this object lives. The QPointer turns null when
    // the pass is deleted, and the callback then does nothing.
    QPointer<DeepSearchPass> pass(m_pass.get());
    miner.setBrowserPass([pass](const MiningSnapshot& left, std::stop_token stop) {
        if (pass)
            pass->BrowserPass(left, stop);
    });
    return true;
}
