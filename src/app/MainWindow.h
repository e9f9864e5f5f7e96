#pragma once

#include "model/Lead.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QSplitter;
class QTableView;
class QToolBar;
class MapBrowser;
class IKeywordTaskStore;
class KeywordSearchDriver;
class LoadingOverlay;
class LeadTableModel;
class BrowserPool;
class DeepSearchPass;
class SiteBrowser;
class WebsiteMiner;
class UpdateChecker;

// The main window: tool bar and menus, the result table, the map browser's side, the bottom bar
// with the counters and the user log line. Feature code attaches to the public actions and
// widgets below (its handlers live in FormMain_<Feature>.cpp files).
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The four command states that the runs switch between.
    enum class UiState
    {
        MapSearchRunning,
        MapSearchIdle,
        WebMiningRunning,
        WebMiningIdle,
    };
    // Their text names, for callers that name the state: "map_running", "map_idle",
    // "web_running", "web_idle".
    static QString UiStateName(UiState state);

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Command availability by run state; any thread (hands over to the UI thread and waits).
    void SetSearchUIs_EnabledByType(UiState state);
    void SetSearchUIs_EnabledByType(const QString& type1); // unknown names are ignored
    // A map search or mining run is going on (Stop is enabled).
    bool isRunning() const;
    // The laid-out window size, or less where the screen's free area is smaller.
    static QSize FitToScreen(const QSize& wanted, const QSize& room);

    // Reads every stored merchant on a pool thread and shows them; returns once the table shows
    // them (the UI keeps running meanwhile). A failure leaves the table as it was, is shown to the
    // user and gives false.
    bool Load_Shangjiainfo_toTable();
    void Binding_Shangjiainfo_toTable();
    void Update_total_num_shangjiainfo();
    // Shows or hides the loading overlay; any thread.
    void ShowLoading_data(bool visible);
    bool IsLoadingShown() const;
    // Sets the text of a label, button, action or line edit from any thread (posts, never waits).
    static void SetControlText(QObject* control, const QString& text);
    bool IsUserAtBottom() const;
    void ScrollToBottom();
    // Loads the language of langselectvalue and applies it to this window.
    void InitLang();
    // Rebuilds the result table's columns, so the headers are looked up again.
    void Init_all_table_forFormsetting();

    // Loading (Form1_Load) has run to its end or stopped at a failure.
    bool isLoaded() const { return m_loaded; }
    // The key and both databases opened at start-up. Without them search, mining and import stay
    // off and storeClosedReason() says why (empty while the store is open).
    bool isStoreOpen() const { return m_storeOpen; }
    QString storeClosedReason() const { return m_storeClosedReason; }

    // Runs blocking work on a pool thread and returns its result, keeping the UI thread's event loop
    // running meanwhile (painting, timers). An exception of the work is raised here again.
    template <typename F>
    static auto RunOnPool(F&& work) -> std::invoke_result_t<F>;

    LeadTableModel* tableModel() const { return m_model; }

    // The two website browsers in the panes of splitter_deep and their pool; waits (UI running)
    // up to 10 s for both browsers. Without a started engine there are no browsers and every
    // page of the browser pass comes back empty. workerCount is not used: always two browsers.
    void StartSiteBrowsers(int workerCount = 2);
    // The browser pass of a mining run, on the run's thread (FormMain_Deep.cpp).
    bool BrowserPass(std::stop_token stop);
    DeepSearchPass* deepSearchPass() const { return m_deepPass; }
    BrowserPool* browserPool() const { return m_browserPool.get(); }
    const QList<SiteBrowser*>& siteBrowsers() const { return m_siteBrowsers; }
    // Pool, then browsers; before the engine shuts down. Safe to call twice.
    void StopSiteBrowsers();

    // Handlers of the window's own commands.
    void table_shangjiainfo_MouseClick(const QPoint& pos);
    void menulist_shangjiainfo_Click(QAction* item);
    void toolStripButton_Clear_Data_Click();
    // Workbook commands (FormMain_Export.cpp).
    void toolStripButton_Save_Click();
    void toolStripMenuItem_Import_Click();
    static const QString ExportFailedPrefix;
    // Opens the keyword task window modally; refused while a run is going on (FormMain_Keywords.cpp).
    void toolStripButton_KeywordsList_Click();
    void toolStripButton_Clear_History_Click();
    void toolStripMenuItem_Exit_Click();
    // Website mining (FormMain_Mining.cpp).
    void toolStripButton_SearchEmail_Click();
    void StopMining();
    WebsiteMiner* websiteMiner() const { return m_miner; }
    // The browser pass that follows the HTTP pass; set once the website browser pool exists.
    void SetDeepSearchPass(DeepSearchPass* pass);
    // Map search (FormMain_Search.cpp): the map browser in panel_cef_map, Search and Stop.
    void StartMapBrowser();
    void StartSearch();
    void toolStripButton_Search_Stop_Click();
    void StopSearch();
    MapBrowser* mapBrowser() const { return m_gmap; }
    KeywordSearchDriver* searchDriver() const { return m_searchDriver; }
    // Settings, filter, about, help and the update check (FormMain_Settings.cpp).
    void toolStripButton_Setting_Click();
    void toolStripButton_Filter_Click();
    void toolStripMenuItem_About_Click();
    void toolStripButton_Help_Click();
    void CheckUpdate();
    // The running or finished update check; null when none was started.
    UpdateChecker* updateChecker() const { return m_updateChecker; }
    // One tick of each timer.
    void timer_UI_Text_Tick();
    void timer_UI_mapData_Tick();
    // Records of the map queue taken by one tick at most.
    static constexpr qsizetype MapDataBatchMax = 1000;

    // Menu bar.
    QMenuBar* menuStrip_top = nullptr;
    QMenu* toolStripMenuItem_File = nullptr;
    QAction* toolStripMenuItem_Import = nullptr;
    QAction* toolStripMenuItem_Exit = nullptr;
    QMenu* toolStripMenuItem_Tools = nullptr;
    QAction* toolStripMenuItem_Settings = nullptr;
    QMenu* toolStripMenuItem_Help = nullptr;
    QAction* toolStripMenuItem_About = nullptr;
    // Tool bar.
    QToolBar* toolStrip_top = nullptr;
    QAction* toolStripButton_Search = nullptr;
    QAction* toolStripButton_KeywordsList = nullptr;
    QAction* toolStripButton_SearchEmail = nullptr;
    QAction* toolStripButton_Search_Stop = nullptr;
    QAction* toolStripButton_Setting = nullptr;
    QAction* toolStripButton_Save = nullptr;
    QAction* toolStripButton_Clear_Data = nullptr;
    QAction* toolStripButton_Filter = nullptr;
    QAction* toolStripButton_Clear_History = nullptr;
    QAction* toolStripButton_Help = nullptr;
    // Work area.
    QSplitter* splitter1 = nullptr;
    QTableView* table_shangjiainfo = nullptr;
    QMenu* menulist_shangjiainfo = nullptr;
    QWidget* panel_view2 = nullptr;
    QToolBar* toolStripMainBrowser = nullptr;
    QAction* backButton = nullptr;
    QAction* forwardButton = nullptr;
    QLineEdit* urlTextBox = nullptr;
    QAction* goButton = nullptr;
    QWidget* panel_cef_map = nullptr; // the map browser goes in here (it has a layout)
    QSplitter* splitter_deep = nullptr; // hidden; the two website browsers' panes
    QWidget* panel_deep1 = nullptr;
    QWidget* panel_deep2 = nullptr;
    // Bottom bar.
    QWidget* panel_Bottom = nullptr;
    QLabel* label_data_total = nullptr;
    QLabel* label_data_total_num = nullptr;
    QLabel* label_key_progress = nullptr;
    QLabel* label_key_progress_num = nullptr;
    QLabel* label_website_progress = nullptr;
    QLabel* label_website_progress_num = nullptr;
    QLabel* label_log_cef = nullptr;
    // Loading overlay of the table.
    LoadingOverlay* paneldata_Loading_mobile = nullptr;
    // The two 100 ms UI timers.
    QTimer timer_UI_Text;
    QTimer timer_UI_mapData;

signals:
    void loadFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildWorkArea();
    void buildBottomBar();
    void connectSettingsCommands();
    void Form1_Load();
    void Init_table_shangjiainfo();
    void Init_menulist_shangjiainfo();
    void Init_timer_UI_Text();
    void Init_timer_UI_MapData();
    void Change_ToolsUI_Location();
    void FormMain_FormClosing();
    void StopRunsForClosing();
    void setCommandsEnabled(bool enabled);
    bool openStore();
    void setNavigationEnabled(bool enabled);
    QList<LeadPtr> checkedRecords() const;
    void restoreLayout();
    void saveLayout() const;
    void restoreDivider();
    void StopMapBrowser();

    void Init_WebsiteMining();
    void WebsiteMining_Finished(bool cancelled, const QString& error);

    LeadTableModel* m_model = nullptr;
    WebsiteMiner* m_miner = nullptr;
    MapBrowser* m_gmap = nullptr;
    std::shared_ptr<IKeywordTaskStore> m_keywordStore;
    KeywordSearchDriver* m_searchDriver = nullptr;
    UpdateChecker* m_updateChecker = nullptr;
    QList<SiteBrowser*> m_siteBrowsers;
    std::shared_ptr<BrowserPool> m_browserPool;
    DeepSearchPass* m_deepPass = nullptr;
    void showDeepPanes(bool visible);
    int m_savedDivider = -1;
    bool m_loadStarted = false;
    bool m_storeOpen = false;
    QString m_storeClosedReason;
    bool m_loaded = false;
    bool m_closing = false;
    bool m_closed = false;
};

template <typename F>
auto MainWindow::RunOnPool(F&& work) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    auto error = std::make_shared<std::exception_ptr>();
    auto task = [error, w = std::forward<F>(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                w();
            } else {
                return std::optional<R>(w());
            }
        } catch (...) {
            *error = std::current_exception();
        }
        if constexpr (!std::is_void_v<R>)
            return std::optional<R>();
    };
    auto future = QtConcurrent::run(std::move(task));
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<std::invoke_result_t<decltype(task)>> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    future.waitForFinished();
    if (*error)
        std::rethrow_exception(*error);
    if constexpr (!std::is_void_v<R>)
        return std::move(*future.takeResult());
}
