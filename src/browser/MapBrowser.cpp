#include "MapBrowser.h"

#include "BrowserManager.h"

MapBrowser::MapBrowser(QObject* parent) : QObject(parent), m_page(*this)
{
}

MapBrowser::~MapBrowser()
{
    BrowserManager::Dispose(*this);
}
