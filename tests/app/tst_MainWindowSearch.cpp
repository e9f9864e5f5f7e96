// The main window's map search with the real engine and the local map site reached through the
// [endpoints] override: Search fills the table, the messages and counters of a run, Stop, and the
// navigation bar's "not a valid web address".
#include "../browser/MapSiteServer.h"
#include "config/ConfigManager.h"
#include "config/DataPaths.h"
#include "Dialogs.h"
#include "LeadTableModel.h"
#include "MainWindow.h"
#include "MapBrowser.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/ResponseQueue.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"
#include "WebEngineSetup.h"
#include "WindowTestFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

// All tests share one window and one engine, opened in initTestCase(), and they run in the order
// they are declared. That order matters: the task counter and the table row count rely on what
// earlier tests stored, and the test that closes the window has to stay at the end. Each test that
// looks at the dialogs clears m_asked first.
class tst_MainWindowSearch : public QObject, protected WindowTestFixture
{
    Q_OBJECT
    MapSiteServer m_site;

private slots:
    void initTestCase()
    {
        QVERIFY(setUpWindowTest());
        QVERIFY(m_site.start());
        const ConfigManager config;
        // The settings are written before the engine starts and the window is built, so the map
        // browser loads the local site from its first page on.
        config.WriteConfig(QStringLiteral("endpoints"), QStringLiteral("map_base"), m_site.base(),
                           DataPaths::settingsFile());
        // Minimum and maximum are the same, which leaves no spread in the delay and keeps the
        // length of a run predictable.
        config.WriteConfig(QStringLiteral("FormSetting"), QStringLiteral("delay_min_searchbtn"),
                           QStringLiteral("1"), DataPaths::settingsFile());
        config.WriteConfig(QStringLiteral("FormSetting"), QStringLiteral("delay_max_searchbtn"),
                           QStringLiteral("1"), DataPaths::settingsFile());
        WebEngineSetup::StartWebEngineIfNeeded();

        m_window = std::make_unique<MainWindow>();
        m_window->resize(1200, 800);
        m_window->show();
        QVERIFY(QTest::qWaitFor([this] { return m_window->isLoaded(); }, 15000));
        QVERIFY(search(*m_window)->mapBrowser());
        QVERIFY(search(*m_window)->mapBrowser()->Browser);
        QCOMPARE(search(*m_window)->mapBrowser()->Browser->parentWidget(),
                 widget(*m_window, "panel_cef_map"));
        // A loaded window does not mean a ready map page, so the browser's own flag is waited for
        // separately before its address is read.
        QVERIFY(QTest::qWaitFor([this] { return search(*m_window)->mapBrowser()->IsInitOK.load(); }, 15000));
        QVERIFY(search(*m_window)->mapBrowser()->Browser->url().toString().startsWith(
            m_site.base() + QStringLiteral("/maps")));
    }

    void cleanupTestCase()
    {
        // Needed when closingStoresBodiesStillQueued() has not run, for instance when a single
        // test is picked on the command line. After that test the window is already hidden and the
        // wait ends at once.
        m_window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 20000);
        // The closing sequence disposes of the browser and shuts the engine down while the window
        // object still exists, so both can be checked here before reset().
        QVERIFY(!search(*m_window)->mapBrowser());
        QVERIFY(WebEngineSetup::IsShutDown());
        m_window.reset();
        Dialogs::SetTestHook(nullptr);
    }

    void searchWithNothingPendingWarns()
    {
        m_asked.clear();
        // The spy is connected before the action is triggered. Its wait() counts only signals that
        // arrive while it waits, so the run has to end from the event loop and not inside
        // trigger().
        QSignalSpy finished(search(*m_window)->searchDriver(), &KeywordSearchDriver::runFinished);
        action(*m_window, "toolStripButton_Search")->trigger();
        QVERIFY(!action(*m_window, "toolStripButton_Search")->isEnabled());
        QVERIFY(finished.wait(10000));
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked[0].icon, DialogRequest::Icon::Warning);
        QVERIFY(action(*m_window, "toolStripButton_Search")->isEnabled());
        QVERIFY(!action(*m_window, "toolStripButton_Search_Stop")->isEnabled());
        // The address box is locked during a run, so it must be free again even after a run that
        // had nothing to do.
        QVERIFY(part<QLineEdit>(*m_window, "urlTextBox")->isEnabled());
    }

    void searchFillsTheTable()
    {
        m_asked.clear();
        LeadStore::AddKeywordTasks(
            {TestSupport::pendingTask(QStringLiteral("bakery"), QStringLiteral("Springfield"))});
        QSignalSpy finished(search(*m_window)->searchDriver(), &KeywordSearchDriver::runFinished);
        action(*m_window, "toolStripButton_Search")->trigger();
        QVERIFY(action(*m_window, "toolStripButton_Search_Stop")->isEnabled());
        QVERIFY(!part<QLineEdit>(*m_window, "urlTextBox")->isEnabled());
        QVERIFY(finished.wait(60000));
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked[0].icon, DialogRequest::Icon::Information);
        // This is the first task stored in this class, hence one done of one. A task added by an
        // earlier test would change the total.
        QCOMPARE(label(*m_window, "label_key_progress_num")->text(), QStringLiteral("1/1"));
        QVERIFY(part<QLineEdit>(*m_window, "urlTextBox")
                    ->text()
                    .endsWith(QStringLiteral("/maps/search/bakery+in+Springfield")));
        // The run's end and the filling of the table are separate steps, so the row gets a wait of
        // its own.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->tableModel()->rowCount(), 1, 5000);
        QCOMPARE(m_window->tableModel()->data(m_window->tableModel()->index(0, 1)).toString(),
                 QStringLiteral("Rise & Shine Bakery"));
        QVERIFY(action(*m_window, "toolStripButton_Search")->isEnabled());
    }

    void stopEndsTheRunAndTheConsumer()
    {
        m_asked.clear();
        LeadStore::AddKeywordTasks(
            {TestSupport::pendingTask(QStringLiteral("sushi"), QStringLiteral("Springfield"))});
        QSignalSpy finished(search(*m_window)->searchDriver(), &KeywordSearchDriver::runFinished);
        action(*m_window, "toolStripButton_Search")->trigger();
        // Gives the run time to get going, so that Stop interrupts a search in progress.
        QTest::qWait(500);
        action(*m_window, "toolStripButton_Search_Stop")->trigger();
        QVERIFY(finished.wait(3000));
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked[0].icon, DialogRequest::Icon::Error);
        // The consumer of the page's responses winds down on its own, possibly after runFinished,
        // so it is waited for apart from the run.
        QTRY_VERIFY_WITH_TIMEOUT(!ResponseQueue::IsConsumerRunning(), 10000);
        // Starts as false, so a task that has vanished from the store fails the test just like one
        // wrongly marked as done.
        bool pending = false;
        for (const auto& t : LeadStore::SearchKeywordTaskRows())
            if (t->Keyword() == QStringLiteral("sushi"))
                pending = t->status() == TaskStatus::Pending;
        QVERIFY(pending);
    }

    void goWithBlankAddressSaysUrlError()
    {
        m_asked.clear();
        part<QLineEdit>(*m_window, "urlTextBox")->setText(QStringLiteral("  "));
        action(*m_window, "goButton")->trigger();
        // No wait here: the blank address has to be turned down within trigger() itself, before
        // anything is loaded.
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked[0].text, QStringLiteral("The address is not a valid web address."));
    }

    // Last, as it closes the window: a body the page delivered that no consumer took yet is stored
    // by the closing sequence, not dropped.
    void closingStoresBodiesStillQueued()
    {
        // A running consumer would take the body off the queue before the window closes, and the
        // closing sequence would have nothing left to store. Hence the wait until it has really
        // stopped.
        ResponseQueue::StopConsumer();
        QTRY_VERIFY_WITH_TIMEOUT(!ResponseQueue::IsConsumerRunning(), 10000);
        const qsizetype before = LeadStore::SearchLeadRows().size();
        ResponseQueue::Enqueue(
            QString::fromUtf8(TestSupport::readFixture("gmaps/search_enveloped_coffee-athens.txt")));
        m_window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 20000);
        QCOMPARE(ResponseQueue::Count(), 0);
        // The fixture body holds 20 leads, none of them stored by the tests before, so the count
        // grows by exactly 20.
        QCOMPARE(LeadStore::SearchLeadRows().size(), before + 20);
    }
};

int main(int argc, char** argv)
{
    // The engine's environment has to be set before QApplication is built, which QTEST_MAIN leaves
    // no room for; hence a main of its own.
    WebEngineSetup::PrepareEngineEnvironment();
    QApplication app(argc, argv);
    tst_MainWindowSearch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MainWindowSearch.moc"
