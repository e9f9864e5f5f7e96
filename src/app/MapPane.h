#pragma once

#include <functional>
#include <QPointer>
#include <QWidget>

class MapBrowser;
class QAction;
class QLineEdit;
class QSplitter;
class QTabBar;
class QToolBar;

// The right side of the main window: the map browser under its navigation bar, and the two
// website browsers' panes that take the map's place while the browser pass loads pages.
class MapPane : public QWidget
{
    Q_OBJECT
public:
    explicit MapPane(QWidget* parent = nullptr);

    // The widget the map browser goes in (it has a layout).
    QWidget* mapHost() const { return m_mapHost; }
    // The panes of the two website browsers.
    QList<QWidget*> siteBrowserHosts() const;
    // Back, forward, go and the address box drive the given browser; warnings go to warn.
    void attachNavigation(MapBrowser& browser,
                          std::function<void(const QString& title, const QString& text)> warn);
    void setNavigationEnabled(bool enabled);
    // A row of tabs "1".."count" over the map when several map browsers search; none for one.
    void setMapBrowserCount(int count);
    int mapBrowserCount() const;
    // The browsers' views in the map host, on top of each other; the chosen one is raised. Each
    // stays shown under the others, since a hidden page would not turn its feed.
    void setMapBrowserViews(const QList<QWidget*>& views);
    void raiseMapBrowser(int browser);

signals:
    // The user picked the map browser to show (0-based).
    void mapBrowserChosen(int browser);

public:
    // The website browsers take the map's place.
    void showSiteBrowsers(bool visible);
    void hideSiteBrowsers();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolBar* m_navigationBar = nullptr;
    QAction* m_back = nullptr;
    QAction* m_forward = nullptr;
    QLineEdit* m_address = nullptr;
    QAction* m_go = nullptr;
    QTabBar* m_browserTabs = nullptr;
    QWidget* m_mapHost = nullptr;
    QList<QPointer<QWidget>> m_mapViews;
    QSplitter* m_sitePanes = nullptr;
    QWidget* m_site1 = nullptr;
    QWidget* m_site2 = nullptr;
};
