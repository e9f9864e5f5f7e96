#include "keywords/KeywordWindow.h"
#include "MainWindow.h"
#include "SearchController.h"

void MainWindow::openKeywordTasks()
{
    // The command is disabled during runs; this also stops a click that raced the state change.
    if (isRunning())
        return;
    KeywordWindow form(this);
    form.exec();
    if (m_storeOpen)
        m_searchRun->showPendingCount();
}
