// Area split with the real engine: a crowded city of the local map site, whose plain search lists
// only 120 of its 180 places, searched again in map cells at their viewports until every place is
// stored, once.
#include "BrowserManager.h"
#include "common/RunLog.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "MapBrowser.h"
#include "mapsearch/AreaSplitSetup.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/KeywordTaskStore.h"
#include "mapsearch/ResponseQueue.h"
#include "MapSiteServer.h"
#include "storage/CatalogueBuilder.h"
#include "storage/KeywordCellStore.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"
#include "WebEngineSetup.h"

#include <QApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

// The site, the database and one map browser are set up once and serve the whole run.
class tst_AreaSplitMapSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    MapSiteServer m_site;
    std::unique_ptr<QWidget> m_panel;
    std::unique_ptr<MapBrowser> m_holder;

private slots:
    void initTestCase()
    {
        QVERIFY(TestSupport::useTemporaryDatabase(m_dir));
        QString error;
        QVERIFY2(CatalogueBuilder::EnsureCatalogue(&error) != CatalogueBuilder::Outcome::Failed,
                 qPrintable(error));
        QVERIFY2(m_site.start(), "the local map site did not start");
        // The site takes a free port, so its address is known only after start() has read it.
        MapSite::SetBase(m_site.base());
        RunLog::Clear();
        // The engine has to be running before the browser is created on the panel.
        WebEngineSetup::StartWebEngineIfNeeded();
        QVERIFY(WebEngineSetup::IsInitialized());
        m_panel = std::make_unique<QWidget>();
        m_panel->resize(800, 600);
        m_holder = std::make_unique<MapBrowser>();
        BrowserManager::CreateBrowser(*m_holder, m_panel.get());
        m_panel->show();
        QVERIFY(m_holder->Browser);
        QSignalSpy initialized(m_holder.get(), &MapBrowser::initialized);
        // The browser may be ready before the spy is attached, and a signal already sent would
        // never be caught, so the flag is looked at first.
        QVERIFY(m_holder->IsInitOK || initialized.wait(15000));
    }

    void cleanupTestCase()
    {
        // Taken down against the order of setup: the consumer of responses first, then the
        // browser, the panel that holds it, and the engine last.
        ResponseQueue::StopConsumer();
        m_holder.reset();
        m_panel.reset();
        WebEngineSetup::Shutdown();
    }

    void crowdedCityIsSearchedCellByCell()
    {
        auto task = std::make_shared<KeywordTask>();
        task->setKeyword(QStringLiteral("cafe"));
        task->setCity(QStringLiteral("Austin"));
        task->setState(QStringLiteral("Texas"));
        task->setCountry(QStringLiteral("United States"));
        // Computed from the four fields, so it has to follow their setters.
        task->setUniqueid(
            KeywordTask::MakeUniqueid(task->Keyword(), task->City(), task->State(), task->Country()));
        QVERIFY(LeadStore::AddKeywordTasks({task}).ok);
        Settings::setSearchDelayMinSeconds(1);
        Settings::setSearchDelayMaxSeconds(2);
        // Must be set before AreaSplitSetup::FromSettings() is called below.
        Settings::setAreaSplit(true);

        KeywordTaskStore store;
        KeywordSearchDriver::Options options;
        // Shortens the pauses: 1 to 2 s at 0.05 comes to 50 to 100 ms.
        options.delayScale = 0.05;
        options.searchButtonTimeoutMs = 3000;
        KeywordSearchDriver driver(m_holder->Page(), store, options);
        driver.setAreaSplit(AreaSplitSetup::FromSettings());
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        driver.StartSearch();
        QVERIFY(finished.wait(180000));
        // The signal alone only says that the run ended; its argument tells a finished list from
        // an early stop.
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);

        const KeywordTaskList tasks = LeadStore::SearchKeywordTaskRows();
        // The cells are kept in their own store, so splitting must not add keyword tasks.
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks.first()->status(), TaskStatus::Done);
        const auto cells = KeywordCellStore::CellsOf(tasks.first()->Id()).rows;
        QStringList seen;
        // Text for a failure message: "60/15@1" would be a cell at depth 1 with 60 places found,
        // 15 of them new.
        for (const auto& c : cells)
            seen << QStringLiteral("%1/%2@%3").arg(c.found).arg(c.newCount).arg(c.cell.depth);
        QVERIFY2(cells.size() == 4, qPrintable(seen.join(' '))); // the city's square in four; none full again
        int newInCells = 0;
        for (const auto& c : cells) {
            QCOMPARE(c.status, TaskStatus::Done);
            QVERIFY(c.found > 0 && c.found < 100);
            // Cells find places the plain search already had, so only the new ones can be added
            // up.
            newInCells += c.newCount;
        }

        // Each cell was searched once at its viewport, after the plain search.
        const QStringList log = QString::fromUtf8(m_site.requestLog()).split(QLatin1Char('\n'));
        QStringList cellPages;
        // Only searches at a viewport have "/@" in their path, which leaves out the plain one.
        for (const QString& line : log)
            if (line.startsWith(QStringLiteral("/maps/search/cafe+in+Austin")) &&
                line.contains(QStringLiteral("/@")))
                cellPages << line;
        QCOMPARE(cellPages.size(), 4);
        // Four different addresses: no cell was searched twice in place of another.
        QCOMPARE(QSet<QString>(cellPages.begin(), cellPages.end()).size(), 4);

        // Every place of the city is stored once; the plain search alone held 120 of them.
        const LeadList stored = LeadStore::SearchLeadRows();
        QSet<QString> names;
        for (const auto& r : stored)
            names.insert(r->Company());
        // Fewer names than records would mean that a place was stored twice.
        QCOMPARE(names.size(), stored.size());
        QCOMPARE(stored.size(), 180);
        // Ties the cells' own counts to the store: 180 - 120 leaves 60 places that the four cells
        // must have added between them.
        QCOMPARE(stored.size(), 120 + newInCells);
    }
};

QTEST_MAIN(tst_AreaSplitMapSearch)
#include "tst_AreaSplitMapSearch.moc"
