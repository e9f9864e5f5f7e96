// Two real map browsers, each with its own profile and capture channel, sharing the keyword tasks
// and the map cells of a crowded city on the local map site: every place is stored once, with the
// task that found it.
#include "BrowserManager.h"
#include "common/RunLog.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "MapBrowser.h"
#include "mapsearch/AreaSplitSetup.h"
#include "mapsearch/KeywordTaskStore.h"
#include "mapsearch/MapSearchTeam.h"
#include "mapsearch/ResponseQueue.h"
#include "MapSiteServer.h"
#include "storage/CatalogueBuilder.h"
#include "storage/KeywordCellStore.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"
#include "WebEngineSetup.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

// Runs a MapSearchTeam over two real browsers against the local map site and checks that they
// share the work without doing any of it twice. The browsers are created once in initTestCase and
// used by both tests, and the index in m_browsers is also the number given to the browser, its
// driver and its capture channel. Captured bodies go through the ResponseQueue into the temporary
// database, so the results are read from the stores and from the site's request log.
class tst_MapBrowserTeam : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    MapSiteServer m_site;
    std::unique_ptr<QWidget> m_panel;
    std::vector<std::unique_ptr<MapBrowser>> m_browsers;

private slots:
    void initTestCase()
    {
        QVERIFY(TestSupport::useTemporaryDatabase(m_dir));
        QString error;
        QVERIFY2(CatalogueBuilder::EnsureCatalogue(&error) != CatalogueBuilder::Outcome::Failed,
                 qPrintable(error));
        QVERIFY2(m_site.start(), "the local map site did not start");
        // The base can be asked for only after the server has started, and it is set before the
        // browsers exist so that they open the local site.
        MapSite::SetBase(m_site.base());
        RunLog::Clear();
        WebEngineSetup::StartWebEngineIfNeeded();
        QVERIFY(WebEngineSetup::IsInitialized());
        m_panel = std::make_unique<QWidget>();
        m_panel->resize(800, 600);
        // The number passed here selects the profile: browser 1 gets the storage folder ending in
        // "_2".
        for (int b = 0; b < 2; ++b) {
            m_browsers.push_back(std::make_unique<MapBrowser>());
            BrowserManager::CreateBrowser(*m_browsers.back(), m_panel.get(), b);
        }
        m_panel->show();
        for (auto& holder : m_browsers) {
            QVERIFY(holder->Browser);
            QSignalSpy initialized(holder.get(), &MapBrowser::initialized);
            // If the browser is ready already, the signal will not come again, so the flag is
            // looked at before waiting.
            QVERIFY(holder->IsInitOK || initialized.wait(15000));
        }
    }

    void cleanupTestCase()
    {
        // Teardown runs from the user to the used: the consumer, the browsers, the panel they were
        // created in, and the engine last.
        ResponseQueue::StopConsumer();
        for (auto& holder : m_browsers)
            BrowserManager::Dispose(*holder);
        m_browsers.clear();
        m_panel.reset();
        WebEngineSetup::Shutdown();
    }

    void eachBrowserHasItsOwnProfile()
    {
        const QWebEngineProfile* first = m_browsers[0]->Browser->page()->profile();
        const QWebEngineProfile* second = m_browsers[1]->Browser->page()->profile();
        QVERIFY(first != second);
        // An off-the-record profile keeps nothing on disk, so the path comparison below means
        // something only for two persistent profiles.
        QVERIFY(!first->isOffTheRecord() && !second->isOffTheRecord());
        QVERIFY(first->persistentStoragePath() != second->persistentStoragePath());
        QVERIFY(second->persistentStoragePath().endsWith(QStringLiteral("/Accounts_2")));
    }

    void twoBrowsersStoreEveryPlaceOnce()
    {
        KeywordTaskList tasks;
        // One task in the crowded city, where the area is split into cells, and two in a small
        // one, with state and country left empty.
        for (const auto& [keyword, city, state, country] :
             {std::tuple{"cafe", "Austin", "Texas", "United States"},
              std::tuple{"pizza", "Springfield", "", ""}, std::tuple{"bakery", "Springfield", "", ""}}) {
            auto task = std::make_shared<KeywordTask>();
            task->setKeyword(QString::fromLatin1(keyword));
            task->setCity(QString::fromLatin1(city));
            task->setState(QString::fromLatin1(state));
            task->setCountry(QString::fromLatin1(country));
            // The id is built from the four fields, so they have to be set before it.
            task->setUniqueid(
                KeywordTask::MakeUniqueid(task->Keyword(), task->City(), task->State(), task->Country()));
            tasks << task;
        }
        QVERIFY(LeadStore::AddKeywordTasks(tasks).ok);
        Settings::setSearchDelayMinSeconds(1);
        Settings::setSearchDelayMaxSeconds(2);
        Settings::setAreaSplit(true);

        KeywordTaskStore store;
        KeywordSearchDriver::Options options;
        options.delayScale = 0.05;
        options.searchButtonTimeoutMs = 3000;
        MapSearchTeam team({&m_browsers[0]->Page(), &m_browsers[1]->Page()}, store, options);
        // The tally and the capture channel use the same number, so what a browser captures is
        // counted under its own driver.
        team.setBrowserTally([](int b) { return ResponseQueue::Totals(b); });
        for (int b = 0; b < 2; ++b)
            team.driver(b).setCaptureChannel(b);
        // The totals run on from earlier captures, so only their growth during the run counts.
        const ResponseQueue::Tally before0 = ResponseQueue::Totals(0), before1 = ResponseQueue::Totals(1);
        QSignalSpy finished(&team, &MapSearchTeam::runFinished);
        team.Start(AreaSplitSetup::FromSettings());
        QVERIFY(finished.wait(240000));
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
        // The run can end while the last bodies are still being parsed and stored; reading the
        // tables before the queue is idle could miss places.
        QVERIFY(ResponseQueue::WaitUntilIdle(10000, {}));

        for (const KeywordTaskPtr& t : LeadStore::SearchKeywordTaskRows())
            QCOMPARE(t->status(), TaskStatus::Done);
        // Both browsers captured places.
        QVERIFY(ResponseQueue::Totals(0).parsed > before0.parsed);
        QVERIFY(ResponseQueue::Totals(1).parsed > before1.parsed);

        // Every cell page was loaded once, by one of the two.
        const QStringList log = QString::fromUtf8(m_site.requestLog()).split(QLatin1Char('\n'));
        // Only addresses with "/@" are counted, which leaves out the plain search page of the same
        // keyword.
        QStringList cellPages;
        for (const QString& line : log)
            if (line.startsWith(QStringLiteral("/maps/search/cafe+in+Austin")) &&
                line.contains(QStringLiteral("/@")))
                cellPages << line;
        QVERIFY(cellPages.size() >= 4);
        // A set drops repeats, so equal sizes mean that no cell page was requested twice.
        QCOMPARE(QSet<QString>(cellPages.begin(), cellPages.end()).size(), cellPages.size());

        // Every place once, and each carries the task whose search found it.
        const LeadList stored = LeadStore::SearchLeadRows();
        QSet<QString> names;
        for (const auto& r : stored) {
            names.insert(r->Company());
            // The business name tells which search must have found it, whichever browser ran that
            // search.
            const QString expected =
                r->Company().startsWith(QLatin1String("Crowd Cafe"))   ? QStringLiteral("cafe")
                : r->Company() == QLatin1String("Rise & Shine Bakery") ? QStringLiteral("bakery")
                                                                       : QStringLiteral("pizza");
            QCOMPARE(r->SourceKeyword(), expected);
        }
        // Equal counts mean that no name was stored twice.
        QCOMPARE(names.size(), stored.size());
        // 180 places from the crowded cafe search, 7 from pizza and 1 from bakery make 188.
        QCOMPARE(stored.size(), 180 + 7 + 1);
    }
};

QTEST_MAIN(tst_MapBrowserTeam)
#include "tst_MapBrowserTeam.moc"
