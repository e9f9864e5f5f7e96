#pragma once

#include <QString>

class QLabel;
class QWidget;

// The settings' proxies put to work: the fetcher's rotation (website mining) and the browsers'
// proxy (the engine has one for all its pages). UI thread, while no run goes on.
namespace ProxySetup {

// Empty on success; otherwise why the proxy settings cannot be used, in words.
QString Apply();
// A label for the status bar that shows the proxy in use, or why none can be used.
QLabel* CreateStatusLabel(QWidget* parent);

} // namespace ProxySetup
