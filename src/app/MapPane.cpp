/*
 * Builds a column of navigation bar, tab row, map host and site panes, and switches which of them
 * show. setMapBrowserCount() makes the tabs; setMapBrowserViews() then takes the views and raises
 * the one whose tab is current, so the count goes first. A single view is sized by the host's
 * layout; several are taken out of it and sized by hand, at once and again in eventFilter() when
 * the host is resized. Picking a tab raises its view and emits mapBrowserChosen().
 */
#include "MapPane.h"

#include "MapBrowser.h"
#include "MapNavigation.h"

#include <algorithm>
#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

QIcon icon(const char* name)
{
    return QIcon(QStringLiteral(":/trevasko/icons/%1.svg").arg(QLatin1String(name)));
}

QWidget* browserHost(QWidget* parent, const char* name)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    (new QVBoxLayout(w))->setContentsMargins(0, 0, 0, 0);
    return w;
}

} // namespace

MapPane::MapPane(QWidget* parent) : QWidget(parent)
{
    // Object names of the window's earlier layout: tests and the language keys know them.
    setObjectName(QStringLiteral("panel_view2"));
    setMinimumWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_navigationBar = new QToolBar(this);
    m_navigationBar->setObjectName(QStringLiteral("toolStripMainBrowser"));
    m_navigationBar->setFixedHeight(27);
    m_navigationBar->setMovable(false);
    m_navigationBar->setIconSize(QSize(16, 16));
    m_navigationBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Controls without a language key keep these texts.
    m_back = m_navigationBar->addAction(icon("nav_left_green"), QStringLiteral("Back"));
    m_back->setObjectName(QStringLiteral("backButton"));
    m_forward = m_navigationBar->addAction(icon("nav_right_green"), QStringLiteral("Forward"));
    m_forward->setObjectName(QStringLiteral("forwardButton"));
    m_navigationBar->addSeparator();
    m_address = new QLineEdit(m_navigationBar);
    m_address->setObjectName(QStringLiteral("urlTextBox"));
    m_navigationBar->addWidget(m_address);
    m_go = m_navigationBar->addAction(icon("nav_plain_green"), QStringLiteral("Go"));
    m_go->setObjectName(QStringLiteral("goButton"));
    column->addWidget(m_navigationBar);
    // Installed only after m_address exists, since the filter sets that box's width when the bar
    // is resized.
    m_navigationBar->installEventFilter(this);

    m_browserTabs = new QTabBar(this);
    m_browserTabs->setObjectName(QStringLiteral("mapBrowserTabs"));
    m_browserTabs->setExpanding(false);
    m_browserTabs->hide();
    // QTabBar reports -1 when no tab is left; that must not reach the listeners as a browser
    // number.
    connect(m_browserTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0)
            return;
        raiseMapBrowser(index);
        emit mapBrowserChosen(index);
    });
    column->addWidget(m_browserTabs);

    m_mapHost = browserHost(this, "panel_cef_map");
    m_mapHost->installEventFilter(this);
    column->addWidget(m_mapHost, 1);

    m_sitePanes = new QSplitter(Qt::Vertical, this);
    m_sitePanes->setObjectName(QStringLiteral("splitter_deep"));
    m_site1 = browserHost(m_sitePanes, "panel_deep1");
    m_site2 = browserHost(m_sitePanes, "panel_deep2");
    m_sitePanes->hide();
    column->addWidget(m_sitePanes, 1);
}

QList<QWidget*> MapPane::siteBrowserHosts() const
{
    return {m_site1, m_site2};
}

// SearchController calls this for browser 0 only, so the bar drives the first browser whichever
// tab is raised.
void MapPane::attachNavigation(MapBrowser& browser,
                               std::function<void(const QString& title, const QString& text)> warn)
{
    auto* navigation = new MapNavigation(browser, m_address, m_back, m_forward, m_go, &browser);
    navigation->setWarningHandler(std::move(warn));
}

void MapPane::setNavigationEnabled(bool enabled)
{
    m_back->setEnabled(enabled);
    m_forward->setEnabled(enabled);
    m_go->setEnabled(enabled);
    m_address->setEnabled(enabled);
}

void MapPane::setMapBrowserCount(int count)
{
    // Tab changes made here are not the user's choice, so mapBrowserChosen() must stay silent; the
    // raise is left to setMapBrowserViews(). From 1 to 3 tabs, "2" and "3" are added; from 3 to 1
    // the last two go and the row is hidden.
    const QSignalBlocker quiet(m_browserTabs);
    while (m_browserTabs->count() > count)
        m_browserTabs->removeTab(m_browserTabs->count() - 1);
    while (m_browserTabs->count() < count)
        m_browserTabs->addTab(QString::number(m_browserTabs->count() + 1));
    m_browserTabs->setCurrentIndex(0);
    m_browserTabs->setVisible(count > 1);
}

void MapPane::setMapBrowserViews(const QList<QWidget*>& views)
{
    m_mapViews.clear();
    // Going from several views to one puts the remaining view back into the layout; without that
    // it would keep its last hand-set size.
    for (QWidget* view : views) {
        if (views.size() > 1)
            m_mapHost->layout()->removeWidget(view);
        else if (m_mapHost->layout()->indexOf(view) < 0)
            m_mapHost->layout()->addWidget(view);
        m_mapViews << view;
        view->show();
    }
    for (QWidget* view : views)
        if (views.size() > 1)
            view->setGeometry(m_mapHost->rect());
    raiseMapBrowser(m_browserTabs->currentIndex());
}

// Takes -1 (no current tab) and numbers past the views without effect, and skips a view deleted
// elsewhere, which its QPointer shows as null.
void MapPane::raiseMapBrowser(int browser)
{
    if (browser >= 0 && browser < m_mapViews.size() && m_mapViews.at(browser))
        m_mapViews.at(browser)->raise();
}

int MapPane::mapBrowserCount() const
{
    return std::max(1, m_browserTabs->count());
}

void MapPane::showSiteBrowsers(bool visible)
{
    m_sitePanes->setVisible(visible);
    m_mapHost->setVisible(!visible);
}

void MapPane::hideSiteBrowsers()
{
    m_sitePanes->hide();
}

// A bar 960 wide gives the address box 660; at 300, the pane's minimum, the floor of 60 holds.
// Events are only watched here and still reach their widgets.
bool MapPane::eventFilter(QObject* watched, QEvent* event)
{
    // The address box leaves 300 for the buttons.
    if (watched == m_navigationBar && event->type() == QEvent::Resize)
        m_address->setFixedWidth(qMax(60, m_navigationBar->width() - 300));
    // Several map browsers fill the host on top of each other.
    if (watched == m_mapHost && event->type() == QEvent::Resize && m_mapViews.size() > 1)
        for (const QPointer<QWidget>& view : std::as_const(m_mapViews))
            if (view)
                view->setGeometry(m_mapHost->rect());
    return QWidget::eventFilter(watched, event);
}
