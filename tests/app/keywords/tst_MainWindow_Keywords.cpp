// The main window's Keywords command.
#include "../WindowTestFixture.h"
#include "Dialogs.h"
#include "keywords/KeywordWindow.h"
#include "MainWindow.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>

// Drives one shared main window, built on a temporary database, through its Keywords action. One
// test opens the keyword window and closes it from a timer, and the other puts the window into a
// running state and checks that nothing opens. That test ends by returning to idle, so the shared
// window is left usable.
class tst_MainWindow_Keywords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(TestSupport::useTemporaryDatabase(m_data));
        Dialogs::SetTestHook([](const DialogRequest&) { return DialogAnswer{}; });
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitFor([this] { return m_window->isLoaded(); }, 10000));
    }

    void cleanupTestCase()
    {
        // Closing may finish later, so the window is destroyed only once it is hidden.
        m_window->close();
        QVERIFY(QTest::qWaitFor([this] { return !m_window->isVisible(); }, 20000));
        m_window.reset();
        Dialogs::SetTestHook(nullptr);
    }

    void keywordsOpensTheModalWindowOwnedByTheMainWindow()
    {
        QPointer<KeywordWindow> seen;
        bool wasModal = false;
        QTimer poll;
        poll.setInterval(20);
        // trigger() is expected to block until the dialog closes, so the checks must run from a
        // timer inside the dialog's own event loop. Ticks before it appears do nothing.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* form = qobject_cast<KeywordWindow*>(QApplication::activeModalWidget());
            if (!form)
                return;
            // A QPointer turns null when its object is deleted, which is how disposal is detected
            // below.
            seen = form;
            wasModal = form->isModal() && form->parentWidget() == m_window.get();
            form->reject();
        });
        poll.start();
        action(*m_window, "toolStripButton_KeywordsList")->trigger();
        poll.stop();
        QVERIFY(wasModal);
        // Disposed of once closed.
        QTRY_VERIFY(seen.isNull());
    }

    void refusedDuringARun()
    {
        m_window->setRunState(MainWindow::UiState::MapSearchRunning);
        QVERIFY(!action(*m_window, "toolStripButton_KeywordsList")->isEnabled());
        bool opened = false;
        // Fires at 200 ms, inside the 300 ms wait or a wrongly opened dialog's loop; reject() then
        // keeps the test from hanging.
        QTimer::singleShot(200, this, [&] {
            if (auto* form = qobject_cast<KeywordWindow*>(QApplication::activeModalWidget())) {
                opened = true;
                form->reject();
            }
        });
        m_window->openKeywordTasks(); // even called directly
        QTest::qWait(300);
        QVERIFY(!opened);
        QVERIFY(m_window->findChildren<KeywordWindow*>().isEmpty());
        m_window->setRunState(MainWindow::UiState::MapSearchIdle);
        QVERIFY(action(*m_window, "toolStripButton_KeywordsList")->isEnabled());
    }

private:
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<MainWindow> m_window;
};

QTEST_MAIN(tst_MainWindow_Keywords)
#include "tst_MainWindow_Keywords.moc"
