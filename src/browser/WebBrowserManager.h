#pragma once

#include <memory>

class QWidget;
class SiteBrowser;

// Creation and disposal of the website browsers of the pool (UI thread only).
class WebBrowserManager
{
public:
    // A browser on the blank page, on the engine's default profile (the fixed identity, no capture
    // script), docked to fill panel when given.
    static std::unique_ptr<SiteBrowser> CreateBrowser(QWidget* panel);
    // Page before view; safe to call twice. Must run before the engine shuts down.
    static void Dispose(SiteBrowser& holder);
};
