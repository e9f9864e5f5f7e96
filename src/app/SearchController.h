#pragma once

#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/MapSearchTeam.h"

#include <memory>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class IKeywordTaskStore;
class MapBrowser;
class MapPane;

// The map search run: the map browsers in the map pane (as many as the setting "map browsers at
// once" asks), one keyword search driver over each, start and stop. The window shows what it
// reports.
class SearchController : public QObject
{
    Q_OBJECT
public:
    explicit SearchController(QObject* parent = nullptr);
    ~SearchController() override;

    // The map browsers in pane's map host and the drivers over their pages; nothing without a
    // started browser engine (a window made by a test).
    void startMapBrowser(MapPane& pane, QWidget* dialogParent);
    void start();
    void stop();
    // Shows the stored pending tasks as the keyword progress (0/N) when no run is going on.
    void showPendingCount();
    // Stops a running loop and waits for its thread (closing).
    void endDriver();
    // The driver must be ended first.
    void stopMapBrowser();

    // The first map browser and its driver (the one the navigation bar drives).
    MapBrowser* mapBrowser() const { return m_browsers.value(0); }
    KeywordSearchDriver* searchDriver() const { return m_team ? &m_team->driver(0) : nullptr; }
    int mapBrowserCount() const { return static_cast<int>(m_browsers.size()); }
    MapBrowser* mapBrowser(int browser) const { return m_browsers.value(browser); }
    MapSearchTeam* searchTeam() const { return m_team; }
    // "1: searching cafe Austin, 2: waiting", in the chosen language; empty with one browser.
    QString browserStatesText() const;

signals:
    void runStateChanged(bool running);
    void progressChanged(int done, int total);
    void cellProgressChanged(int done, int total, int secondsLeft);
    void messageRequested(KeywordSearchDriver::MessageKind kind, const QString& text);
    void reloadRequested();
    // Each browser's state in short, while a run with several goes on.
    void browserStatesChanged(const QString& text);

private:
    // The map site did not load several times in a row in one browser: Continue or Stop for it.
    void askToContinue(int browser, const QString& text);
    // Browsers and drivers for the browser count the settings ask for.
    void buildTeam(int browsers);

    QPointer<QWidget> m_dialogParent;
    QPointer<MapPane> m_pane;
    QList<MapBrowser*> m_browsers;
    std::shared_ptr<IKeywordTaskStore> m_keywordStore;
    MapSearchTeam* m_team = nullptr;
    QTimer m_stateTimer;
};
