#pragma once

#include "Dialogs.h"
#include "LeadTableView.h"
#include "LoadingOverlay.h"
#include "MainWindow.h"
#include "MiningController.h"
#include "model/ShownLeads.h"
#include "SearchController.h"
#include "TestSupport.h"

#include <functional>
#include <memory>
#include <optional>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>

// The window's widgets and parts, found by object name as a user's script or the language keys
// know them; a missing one stops the test.
template <typename T> T* part(const QObject& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s named %s in the window", T::staticMetaObject.className(), name);
    return found;
}
inline QAction* action(const QObject& w, const char* name)
{
    return part<QAction>(w, name);
}
inline QLabel* label(const QObject& w, const char* name)
{
    return part<QLabel>(w, name);
}
inline QWidget* widget(const QObject& w, const char* name)
{
    return part<QWidget>(w, name);
}
inline LeadTableView* leadTable(const QObject& w)
{
    return part<LeadTableView>(w, "table_shangjiainfo");
}
inline MiningController* mining(const QObject& w)
{
    return part<MiningController>(w, "miningController");
}
inline SearchController* search(const QObject& w)
{
    return part<SearchController>(w, "searchController");
}

// Reads the stored leads into the table and waits for the read: whether they are shown.
inline bool reloadTable(const QObject& w)
{
    std::optional<bool> shown;
    leadTable(w)->reload([&shown](bool ok) { shown = ok; });
    if (!QTest::qWaitFor([&shown] { return shown.has_value(); }, 10000))
        qFatal("the table read did not finish");
    return *shown;
}

// The main window over a fresh database, with every dialog it asks for recorded in m_asked instead
// of shown. A test class derives from it beside QObject and calls it from init and cleanup.
class WindowTestFixture
{
protected:
    std::unique_ptr<QTemporaryDir> m_data;
    QList<DialogRequest> m_asked;
    std::unique_ptr<MainWindow> m_window;

    // Dialogs get answer's reply, or are dismissed without one. False when the database could not be made.
    [[nodiscard]] bool setUpWindowTest(Dialogs::Hook answer = {})
    {
        if (!TestSupport::useTemporaryDatabase(m_data))
            return false;
        m_asked.clear();
        Dialogs::SetTestHook([this, answer = std::move(answer)](const DialogRequest& r) {
            m_asked.append(r);
            return answer ? answer(r) : DialogAnswer{};
        });
        return true;
    }

    // The shared record list outlives the window; emptying it keeps one test's rows from the next.
    void tearDownWindowTest()
    {
        if (m_window) {
            m_window->close();
            // The closing sequence ends the runs and flushes the store off the UI thread.
            (void)QTest::qWaitFor([this] { return !m_window->isVisible(); }, 20000);
        }
        m_window.reset();
        Dialogs::SetTestHook(nullptr);
        ShownLeads::Load({});
        m_data.reset();
    }

    // False when the window did not finish loading in time.
    [[nodiscard]] bool tryOpenWindow(int timeoutMs = 10000)
    {
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        return QTest::qWaitFor([this] { return m_window->isLoaded(); }, timeoutMs);
    }

    MainWindow& openWindow()
    {
        if (!tryOpenWindow())
            qFatal("main window did not load");
        return *m_window;
    }

    QList<DialogRequest> asked(DialogRequest::Kind kind) const
    {
        QList<DialogRequest> out;
        for (const auto& r : m_asked)
            if (r.kind == kind)
                out.append(r);
        return out;
    }
};
