#pragma once

#include "mapsearch/KeywordSearchDriver.h"

#include <memory>
#include <QObject>
#include <QPointer>
#include <QWidget>

class IKeywordTaskStore;
class MapBrowser;
class MapPane;

// The map search run: the map browser in the map pane, the keyword search driver over it, start
// and stop. The window shows what it reports.
class SearchController : public QObject
{
    Q_OBJECT
public:
    explicit SearchController(QObject* parent = nullptr);
    ~SearchController() override;

    // The map browser in pane's map host and the driver over its page; nothing without a started
    // browser engine (a window made by a test).
    void startMapBrowser(MapPane& pane, QWidget* dialogParent);
    void start();
    void stop();
    // Shows the stored pending tasks as the keyword progress (0/N) when no run is going on.
    void showPendingCount();
    // Stops a running loop and waits for its thread (closing).
    void endDriver();
    // The driver must be ended first.
    void stopMapBrowser();

    MapBrowser* mapBrowser() const { return m_browser; }
    KeywordSearchDriver* searchDriver() const { return m_driver; }

signals:
    void runStateChanged(bool running);
    void progressChanged(int done, int total);
    void cellProgressChanged(int done, int total, int secondsLeft);
    void messageRequested(KeywordSearchDriver::MessageKind kind, const QString& text);
    void reloadRequested();

private:
    // The map site did not load several times in a row: Continue or Stop.
    void askToContinue(const QString& text);

    QPointer<QWidget> m_dialogParent;
    MapBrowser* m_browser = nullptr;
    std::shared_ptr<IKeywordTaskStore> m_keywordStore;
    KeywordSearchDriver* m_driver = nullptr;
};
