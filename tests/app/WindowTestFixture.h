#pragma once

#include "Dialogs.h"
#include "MainWindow.h"
#include "TestSupport.h"
#include "model/ShownLeads.h"

#include <QTest>

#include <functional>
#include <memory>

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
        if (m_window)
            m_window->close();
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
