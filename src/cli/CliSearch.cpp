#include "CliSearch.h"

#include "BrowserManager.h"
#include "CliSupport.h"
#include "common/Lang.h"
#include "MapBrowser.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/KeywordTaskStore.h"
#include "mapsearch/NewLeadQueue.h"
#include "mapsearch/ResponseQueue.h"
#include "WebEngineSetup.h"

#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace {

QString T(const char* key, const char* fallback)
{
    return Lang::T(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

} // namespace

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
            if (!browser.IsInitOK)
                wait.exec();
        }
        if (!browser.IsInitOK) {
            BrowserManager::Dispose(browser);
            throw Cli::Failed(T("Cli_search_no_map", "the map page did not load within 60 seconds"));
        }

        KeywordTaskStore store;
        KeywordSearchDriver driver(browser.Page(), store);
        Cli::Progress progress(!json);
        QEventLoop loop;
        std::optional<KeywordSearchDriver::RunEnd> end;
        QString lastProblem;
        int stored = 0;
        int started = 0;
        bool limitReached = false;
        QObject::connect(&driver, &KeywordSearchDriver::progressChanged, &loop, [&](int done, int total) {
            if (json && done > 0)
                Cli::Event({{"event", "task done"}, {"done", done}, {"total", total}});
            if (json && done < total && done + 1 > started) {
                started = done + 1;
                Cli::Event({{"event", "task started"}, {"number", done + 1}, {"total", total}});
            }
            progress.Show(T("Cli_search_progress", "keyword tasks %1/%2, %3 records stored")
                              .arg(done)
                              .arg(total)
                              .arg(stored));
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
        QObject::connect(&driver, &KeywordSearchDriver::runFinished, &loop,
                         [&](KeywordSearchDriver::RunEnd e) {
                             end = e;
                             loop.quit();
                         });
        auto takeStored = [&] {
            const LeadList records = NewLeadQueue::queue.TakeUpTo(100000);
            if (records.isEmpty())
                return;
            stored += int(records.size());
            if (json)
                Cli::Event({{"event", "records stored"}, {"count", int(records.size())}});
        };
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
        if (end == End::Failed || !end) {
            Cli::Error(lastProblem.isEmpty() ? T("Cli_search_failed", "the map search failed") : lastProblem);
            code = Cli::Failure;
        } else if (stopped && !limitReached) {
            Cli::Error(T("Cli_search_stopped", "stopped; the tasks not searched stay pending for the next run"));
            code = Cli::Failure;
        }
        BrowserManager::Dispose(browser);
    }
    WebEngineSetup::Shutdown();
    return code;
}
