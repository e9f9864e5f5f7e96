#pragma once

#include <memory>

class QWidget;
class Web_Cef_Model;

// Creation and disposal of the website browsers of the pool (UI thread only).
class WebBrowserManager
{
public:
    // A browser on the blank page, on the engine's default profile (the fixed identity, no capture
    // script), docked to fill panel when given.
    static std::unique_ptr<Web_Cef_Model> CreateBrowser(QWidget* panel);
    // Page before view; safe to call twice. Must run before the engine shuts down.
    static void Dispose(Web_Cef_Model& holder);
};
