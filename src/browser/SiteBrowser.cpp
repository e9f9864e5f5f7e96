/*
 * Takes the browser view apart through WebBrowserManager when its holder is destroyed.
 */
#include "SiteBrowser.h"

#include "WebBrowserManager.h"

SiteBrowser::~SiteBrowser()
{
    WebBrowserManager::Dispose(*this);
}
