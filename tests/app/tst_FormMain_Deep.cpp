// The main window's website browsers with the real engine: their panes, the panes shown only
// while the browser pass loads pages, and their disposal when the window closes.
#include "CefManager_base.h"
#include "CefWorkerPool.h"
#include "common/LogManager_Text.h"
#include "config/MyGlobal.h"
#include "Dialogs.h"
#include "FixtureSiteServer.h"
#include "FormMain.h"
#include "model/ShangjiainfoDataManager.h"
#include "storage/DatabaseKey.h"
#include "storage/DBUtils.h"
#include "TestSupport.h"
#include "Web_Cef_Model.h"
#include "webmine/EmailFilter.h"

#include <QApplication>
#include <QLabel>
#include <QNetworkProxy>
#include <QSplitter>
#include <QTest>
#include <QWebEngineView>
#include <thread>

// All steps share one data folder, one site server and one browser engine, set up once in
// initTestCase and taken down in cleanupTestCase.
class tst_FormMain_Deep : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<FixtureSiteServer> m_server;

private slots:
    void initTestCase()
    {
        // Comes first, so that the key and the database created next belong to the temporary
        // folder.
        m_data = TestSupport::useTemporaryDataFolder();
        QVERIFY(DatabaseKey::EnsureLoaded());
        DBUtils::InitializeDatabase();
        EmailFilter::Init();
        // Answers each dialog request at once with a default answer, so none can hold up the test.
        Dialogs::SetTestHook([](const DialogRequest&) { return DialogAnswer{}; });
        m_server = std::make_unique<FixtureSiteServer>();
        m_server->loadSites(TestSupport::fixture("sites"));
        // The proxy holds for the whole application and is set before the engine starts. Requests
        // for made-up hosts such as shell.test thus go to the local server.
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_server->port()));
        CefManager_base::InitCefIfNeeded();
    }

    void browsersInTheirPanesShownWhileLoading()
    {
        auto r = std::make_shared<ShangjiaInfoModel>();
        r->setCompany(QStringLiteral("Shell"));
        r->setWebsite(QStringLiteral("shell.test"));
        r->setUniqueId(QStringLiteral("shell-1"));
        r->setIsDo(QStringLiteral("0"));
        r->setCreatedon(QStringLiteral("2026-03-01 10:00:00"));
        QCOMPARE(DBUtils::InsertShangjiainfoToDatabase({r}).size(), 1);
        const int id = DBUtils::GetAllData_main_by_search().at(0)->Id();
        // The lead is inserted with "0" and moved to "2" here. The pass below is expected to turn
        // it into "1".
        DBUtils::Update_shangjiainfo_reset_Byids({id}, QStringLiteral("2"));

        auto w = std::make_unique<FormMain>();
        w->show();
        QVERIFY(QTest::qWaitFor([&] { return w->isLoaded(); }, 30000));
        QCOMPARE(w->cefModels().size(), 2);
        QVERIFY(w->cefWorkerPool());
        QCOMPARE(w->cefWorkerPool()->workerCount(), 2);
        QCOMPARE(w->cefModels().at(0)->Browser->parentWidget(), w->panel_deep1);
        QCOMPARE(w->cefModels().at(1)->Browser->parentWidget(), w->panel_deep2);
        QVERIFY(w->cefModels().at(0)->IsInitOK && w->cefModels().at(1)->IsInitOK);
        QVERIFY(!w->splitter_deep->isVisible());

        MyGlobal::is_smart_mode = 1;
        MyGlobal::httptimeout = 2; // the shell page never becomes ready
        std::stop_source run;
        std::atomic<bool> finished{false};
        // The pass gets a thread of its own, because the browser views live on the main thread and
        // need its event loop, which the QTRY macros keep running.
        std::thread pass([&] {
            w->DeepSearchLoopAsync(run.get_token());
            finished = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(w->splitter_deep->isVisible(), 5000);
        QVERIFY(!w->panel_cef_map->isVisible());
        // Waits by polling, since calling join() at once would block the event loop the pages
        // need. The pass has to end by itself: nobody asks its token to stop.
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 15000);
        pass.join();
        QTRY_VERIFY_WITH_TIMEOUT(!w->splitter_deep->isVisible(), 2000);
        QVERIFY(w->panel_cef_map->isVisible());
        QCOMPARE(DBUtils::GetAllData_main_by_search().at(0)->IsDo(), QStringLiteral("1"));
        QCOMPARE(w->label_website_progress_num->text(), QStringLiteral("1/1"));

        // A QPointer turns null when its object is destroyed. It shows that close() itself
        // disposes of the views, before the window is deleted by reset().
        QPointer<QWebEngineView> first = w->cefModels().at(0)->Browser.data();
        w->close();
        QVERIFY(w->cefModels().isEmpty());
        QVERIFY(!w->cefWorkerPool());
        QVERIFY(first.isNull());
        w.reset();
    }

    void cleanupTestCase()
    {
        // The engine is shut down first, while the server and the data folder still exist.
        CefManager_base::Shutdown();
        Dialogs::SetTestHook(nullptr);
        ShangjiainfoDataManager::Load({});
        m_server.reset();
        m_data.reset();
    }
};

// Written out in place of QTEST_MAIN, because the engine's environment has to be prepared before
// the QApplication is created.
int main(int argc, char** argv)
{
    CefManager_base::PrepareEngineEnvironment();
    QApplication app(argc, argv);
    tst_FormMain_Deep test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FormMain_Deep.moc"
