// The main window's website browsers with the real engine: their panes, the panes shown only
// while the browser pass loads pages, and their disposal when the window closes.
#include "../browser/BrowserFixture.h"
#include "BrowserPool.h"
#include "common/RunLog.h"
#include "config/Settings.h"
#include "Dialogs.h"
#include "FixtureSiteServer.h"
#include "MainWindow.h"
#include "model/ShownLeads.h"
#include "SiteBrowser.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"
#include "WebEngineSetup.h"
#include "webmine/EmailFilter.h"
#include "WindowTestFixture.h"

#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QTest>
#include <QWebEngineView>
#include <thread>

// Goes through one long scenario with a single window: a browser pass called directly, then a full
// run from the tool bar, then closing. Each stage builds on the records the one before left, as
// the counter shows by going from 1/2 to 2/2.
class tst_MainWindow_Deep : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<FixtureSiteServer> m_server;
    // Counts the dialogs asked for; the hook answers each with a default answer and keeps no text.
    int m_notices = 0;

    static LeadPtr storedByCompany(const QString& company)
    {
        for (const LeadPtr& r : LeadStore::SearchLeadRows())
            if (r->Company() == company)
                return r;
        // A blank lead instead of a null pointer lets the callers read fields directly, and a
        // missing record then shows up as a failed comparison.
        return std::make_shared<Lead>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TestSupport::useTemporaryDatabase(m_data));
        EmailFilter::Init();
        Dialogs::SetTestHook([this](const DialogRequest&) {
            ++m_notices;
            return DialogAnswer{};
        });
        m_server = FixtureSiteServer::withFixtureSites();
        m_server->installAsCatchAll();
        // The server has to be running already, as the engine is started with its pages coming
        // from there.
        startEngineBehind(*m_server);
    }

    void browsersInTheirPanesShownWhileLoading()
    {
        auto r = std::make_shared<Lead>();
        r->setCompany(QStringLiteral("Shell"));
        r->setWebsite(QStringLiteral("shell.test"));
        r->setUniqueId(QStringLiteral("shell-1"));
        r->setStatus(LeadStatus::Pending);
        r->setCreatedon(QStringLiteral("2026-03-01 10:00:00"));
        auto scripted = std::make_shared<Lead>();
        scripted->setCompany(QStringLiteral("Scripted"));
        scripted->setWebsite(QStringLiteral("scripted.test"));
        scripted->setUniqueId(QStringLiteral("scripted-1"));
        scripted->setStatus(LeadStatus::Pending);
        scripted->setCreatedon(QStringLiteral("2026-03-01 10:00:00"));
        QCOMPARE(LeadStore::InsertNewLeads({r, scripted}).size(), 2);
        const int id = storedByCompany(QStringLiteral("Shell"))->Id();
        // Only Shell is marked for deep analysis. The direct pass takes records with that status,
        // so Scripted has to come out of it still pending.
        LeadStore::SetLeadsStatus({id}, LeadStatus::DeepAnalysis);

        auto w = std::make_unique<MainWindow>();
        w->show();
        QVERIFY(QTest::qWaitFor([&] { return w->isLoaded(); }, 30000));
        QCOMPARE(mining(*w)->siteBrowsers().size(), 2);
        QVERIFY(mining(*w)->browserPool());
        QCOMPARE(mining(*w)->browserPool()->workerCount(), 2);
        QCOMPARE(mining(*w)->siteBrowsers().at(0)->Browser->parentWidget(), widget(*w, "panel_deep1"));
        QCOMPARE(mining(*w)->siteBrowsers().at(1)->Browser->parentWidget(), widget(*w, "panel_deep2"));
        QVERIFY(mining(*w)->siteBrowsers().at(0)->IsInitOK && mining(*w)->siteBrowsers().at(1)->IsInitOK);
        QVERIFY(!part<QSplitter>(*w, "splitter_deep")->isVisible());

        Settings::setSmartMode(true);
        Settings::setHttpTimeoutSeconds(2); // the shell page never becomes ready
        std::stop_source run;
        std::atomic<bool> finished{false};
        // browserPass() blocks until its pages are done, while the browsers need the event loop of
        // this thread to load them. Called from here directly, it would wait for pages that can't
        // make progress.
        std::thread pass([&] {
            mining(*w)->browserPass(run.get_token());
            finished = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(part<QSplitter>(*w, "splitter_deep")->isVisible(), 5000);
        QVERIFY(!widget(*w, "panel_cef_map")->isVisible());
        // Waited for before join(), because join() stops the event loop and the pass would never
        // end if it still needed a browser.
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 15000);
        pass.join();
        QTRY_VERIFY_WITH_TIMEOUT(!part<QSplitter>(*w, "splitter_deep")->isVisible(), 10000);
        QVERIFY(widget(*w, "panel_cef_map")->isVisible());
        // A page that never gets ready still ends its record as done, so it is not picked up again
        // by the next run.
        QCOMPARE(storedByCompany(QStringLiteral("Shell"))->status(), LeadStatus::Done);
        QCOMPARE(label(*w, "label_website_progress_num")->text(), QStringLiteral("1/2"));
        QCOMPARE(storedByCompany(QStringLiteral("Scripted"))->status(), LeadStatus::Pending);

        // A mining run from the tool bar: the HTTP pass finds nothing on the script-built site,
        // the browsers find its addresses in the same run.
        Settings::setHttpTimeoutSeconds(10);
        // Set back to zero so that the wait below sees only a dialog of this run, its end message.
        m_notices = 0;
        action(*w, "toolStripButton_SearchEmail")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_notices > 0, 40000);
        const LeadPtr mined = storedByCompany(QStringLiteral("Scripted"));
        QCOMPARE(mined->status(), LeadStatus::Done);
        QVERIFY2(mined->Email().contains(QStringLiteral("orders@harbourlights-bakery.test")),
                 qPrintable(mined->Email()));
        QTRY_VERIFY_WITH_TIMEOUT(!part<QSplitter>(*w, "splitter_deep")->isVisible(), 10000);
        QCOMPARE(label(*w, "label_website_progress_num")->text(), QStringLiteral("2/2"));

        // A guarded pointer, taken before the list is emptied by closing. It turns null only when
        // the view is really destroyed, not when it is merely dropped from the list.
        QPointer<QWebEngineView> first = mining(*w)->siteBrowsers().at(0)->Browser.data();
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 20000);
        QVERIFY(mining(*w)->siteBrowsers().isEmpty());
        QVERIFY(!mining(*w)->browserPool());
        QVERIFY(first.isNull());
        w.reset();
    }

    void cleanupTestCase()
    {
        // The engine goes first, while the server its pages come from is still there. The shown
        // records are shared state that outlives the window, so they are emptied before the
        // temporary database directory is removed last.
        WebEngineSetup::Shutdown();
        Dialogs::SetTestHook(nullptr);
        FixtureSiteServer::uninstall();
        ShownLeads::Load({});
        m_server.reset();
        m_data.reset();
    }
};

int main(int argc, char** argv)
{
    // Has to come before the QApplication, as the engine reads its environment when it starts up.
    WebEngineSetup::PrepareEngineEnvironment();
    QApplication app(argc, argv);
    tst_MainWindow_Deep test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MainWindow_Deep.moc"
