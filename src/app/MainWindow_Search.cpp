// The map search side of the main window: the map browser in panel_cef_map, its navigation bar,
// the search and stop commands and the driver's messages.
#include "Dialogs.h"
#include "MainWindow.h"

#include "BrowserManager.h"
#include "WebEngineSetup.h"
#include "MapBrowser.h"
#include "MapNavigation.h"
#include "common/Diag.h"
#include "common/Lang.h"
#include "config/AppInfo.h"
#include "mapsearch/KeywordTaskStore.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/ResponseQueue.h"

#include <QAction>
#include <QLabel>

#include <exception>

// Builds the map browser, its navigation bar, the task store and the search driver, then connects
// the driver's signals and the tool bar actions. The order matters: the driver is constructed from
// the browser's page and the store.
void MainWindow::StartMapBrowser()
{
    // A second call must not get past here while the browser exists, or the actions would be
    // connected again and one click would call StartSearch() twice.
    if (m_gmap)
        return;
    // No browser before the program entry has started the engine (a window made by a test).
    if (!WebEngineSetup::IsInitialized()) {
        Diag::Line(QStringLiteral("Init_cef_gmap: 浏览器引擎未启动, 不创建地图浏览器"));
        return;
    }
    m_gmap = new MapBrowser(this);
    BrowserManager::CreateBrowser(*m_gmap, panel_cef_map);
    auto* navigation = new MapNavigation(*m_gmap, urlTextBox, backButton, forwardButton, goButton, m_gmap);
    navigation->setWarningHandler([this](const QString& title, const QString& text) {
        Dialogs::Message(this, title, text, DialogRequest::Icon::Warning, QStringLiteral("OK"));
    });

    m_keywordStore = std::make_shared<KeywordTaskStore>();
    m_searchDriver = new KeywordSearchDriver(m_gmap->Page(), *m_keywordStore, this);
    connect(m_searchDriver, &KeywordSearchDriver::runStateChanged, this, [this](bool running) {
        // The commands follow the state the driver reports; StartSearch() itself switches nothing.
        SetSearchUIs_EnabledByType(running ? UiState::MapSearchRunning : UiState::MapSearchIdle);
    });
    connect(m_searchDriver, &KeywordSearchDriver::progressChanged, this, [this](int done, int total) {
        // With 3 of 20 done the label reads "3/20".
        label_key_progress_num->setText(QStringLiteral("%1/%2").arg(done).arg(total));
        Change_ToolsUI_Location();
    });
    connect(m_searchDriver, &KeywordSearchDriver::messageRequested, this,
            [this](KeywordSearchDriver::MessageKind kind, const QString& text) {
                // No message box may open once the window is closing.
                if (m_closing)
                    return;
                const QString title = Lang::T(QStringLiteral("MesageTip_info"), QStringLiteral("Information"));
                const QString ok = Lang::T(QStringLiteral("MesageButton_OK"), QStringLiteral("OK"));
                // The first three kinds differ in the icon alone; Plain has the program's name as
                // its title instead of the translated one.
                switch (kind) {
                case KeywordSearchDriver::MessageKind::Information:
                    Dialogs::Message(this, title, text, DialogRequest::Icon::Information, ok);
                    break;
                case KeywordSearchDriver::MessageKind::Warning:
                    Dialogs::Message(this, title, text, DialogRequest::Icon::Warning, ok);
                    break;
                case KeywordSearchDriver::MessageKind::Error:
                    Dialogs::Message(this, title, text, DialogRequest::Icon::Error, ok);
                    break;
                case KeywordSearchDriver::MessageKind::Plain:
                    Dialogs::Plain(this, AppInfo::displayName(), text);
                    break;
                }
            });
    connect(m_searchDriver, &KeywordSearchDriver::reloadRequested, this, [this] { Load_Shangjiainfo_toTable(); });

    connect(toolStripButton_Search, &QAction::triggered, this, &MainWindow::StartSearch);
    connect(toolStripButton_Search_Stop, &QAction::triggered, this, &MainWindow::toolStripButton_Search_Stop_Click);
}

void MainWindow::StartSearch()
{
    // Without a driver the command does nothing.
    if (m_searchDriver)
        m_searchDriver->StartSearch();
}

void MainWindow::StopSearch()
{
    // This runs from a slot, where an exception must not escape into Qt's event loop. It is shown
    // with a fixed prefix instead, so "timed out" reads "StopTaskException: timed out".
    try {
        if (m_searchDriver)
            m_searchDriver->StopSearch();
    } catch (const std::exception& e) {
        Dialogs::Plain(this, AppInfo::displayName(), QStringLiteral("StopTaskException: ") + QString::fromUtf8(e.what()));
    }
}

void MainWindow::toolStripButton_Search_Stop_Click()
{
    // StopSearch() handles standard exceptions itself, so the consumer is stopped even when
    // stopping the driver failed that way.
    StopSearch();
    // The website mining stops through its own handler of the same command.
    ResponseQueue::StopConsumer();
}

// The search driver and the response consumer are already stopped by StopRunsForClosing.
void MainWindow::StopMapBrowser()
{
    // Dispose needs the object, so it comes before the delete. With the pointer then set to null,
    // a repeated call skips Dispose and deletes a null pointer, which does nothing.
    if (m_gmap)
        BrowserManager::Dispose(*m_gmap);
    delete m_gmap;
    m_gmap = nullptr;
    m_keywordStore.reset();
}
