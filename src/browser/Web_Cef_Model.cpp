/*
 * Hands the object to WebBrowserManager for disposal when it is destroyed.
 */
#include "Web_Cef_Model.h"

#include "WebBrowserManager.h"

Web_Cef_Model::~Web_Cef_Model()
{
    WebBrowserManager::Dispose(*this);
}
