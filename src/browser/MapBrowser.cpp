#include "MapBrowser.h"

#include "BrowserManager.h"
#include "common/Lang.h"
#include "common/RunLog.h"

MapBrowser::MapBrowser(QObject* parent) : QObject(parent), m_page(*this)
{
}

MapBrowser::~MapBrowser()
{
    BrowserManager::Dispose(*this);
}

void MapBrowser::ReportLoadFailure(const PageLoad& load)
{
    if (m_failureReported)
        return;
    m_failureReported = true;
    RunLog::AddLog(
        Lang::T(QStringLiteral("MapLoad_cannot_reach"), QStringLiteral("The map site cannot be reached: %1"))
            .arg(load.causeText()));
    emit loadFailed(load.causeText());
}
