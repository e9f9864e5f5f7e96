#pragma once

#include <atomic>
#include <QObject>
#include <QPointer>

class QWebEngineView;

// One website browser of the pool and what is known about it. Created by
// WebBrowserManager::CreateBrowser, owned by the main window.
class SiteBrowser : public QObject
{
    Q_OBJECT
public:
    explicit SiteBrowser(QObject* parent = nullptr) : QObject(parent) {}
    ~SiteBrowser() override;

    QPointer<QWebEngineView> Browser;
    // Set once the browser has finished its first (blank) page and can accept loads.
    std::atomic<bool> IsInitOK{false};
    // Between loadStarted and loadFinished; read on the UI thread.
    bool IsLoading = false;
    // The last load ended in a navigation error (refused, unreachable, bad address).
    bool LastLoadFailed = false;

signals:
    void initialized();
};
