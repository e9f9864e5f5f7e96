#pragma once

#include "OnFinished.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <QMainWindow>
#include <QTimer>
#include <type_traits>

class JobProgress;
class QAction;
class QMenu;
class QMenuBar;
class QSplitter;
class QUrl;
class QToolBar;
class LeadTableModel;
class LeadTableView;
class MainStatusBar;
class MapPane;
class MiningController;
class SearchController;
class UpdateChecker;

// The main window: menus and tool bar, the lead table on the left, the map pane on the right and
// the status bar. The parts own their features; the window wires them and switches the commands
// between the run states. Tests find the widgets and parts by object name.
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
    // Their text names: "map_running", "map_idle", "web_running", "web_idle".
    static QString UiStateName(UiState state);

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Command availability by run state; any thread (hands over to the UI thread and waits).
    void setRunState(UiState state);
    void setRunState(const QString& name); // unknown names are ignored
    // A map search or mining run is going on (Stop is enabled).
    bool isRunning() const;
    // The laid-out window size, or less where the screen's free area is smaller.
    static QSize FitToScreen(const QSize& wanted, const QSize& room);
    // Where a window of this size goes: the saved position while it is on a screen, else centred.
    static QPoint PlaceOnScreen(const QPoint& saved, bool hasSaved, const QSize& size);

    // Loading has run to its end or stopped at a failure.
    bool isLoaded() const { return m_loaded; }
    // The key and both databases opened at start-up. Without them search, mining and import stay
    // off and storeClosedReason() says why (empty while the store is open).
    bool isStoreOpen() const { return m_storeOpen; }
    QString storeClosedReason() const { return m_storeClosedReason; }
    LeadTableModel* tableModel() const;
    bool isLoadingShown() const;
    // An import or export is running: the commands that would conflict with it are off.
    bool isJobRunning() const { return m_job != nullptr; }

    // Sets the text of a label, button, action or line edit from any thread (posts, never waits).
    static void SetControlText(QObject* control, const QString& text);
    // The message of a failed export, in the user's language.
    static QString ExportFailedText(const QString& why);

    // Used by the settings dialog: the language of the settings applied to this window, and the
    // table's columns rebuilt so their headers are looked up again.
    void InitLang();
    void Init_all_table_forFormsetting();
    // Used by the filter dialog: the loading overlay (any thread), the shown list bound again
    // after the dialog replaced it, and the view at its last row.
    void ShowLoading_data(bool visible);
    void Binding_Shangjiainfo_toTable();
    void ScrollToBottom();

    // Commands that refuse on their own while they are off (during a run, or without the store),
    // not only through their disabled actions.
    void openKeywordTasks();
    void openSettings();
    void openFilter();
    void importWebsites();
    // The next line of the run log into the status bar (one tick of its timer).
    void showNextLogLine();
    // The running or finished update check; null when none was started.
    UpdateChecker* updateChecker() const { return m_updateChecker; }
    // Opens a web address or file with the desktop's handler; false when there is none. Tests
    // replace it so no outside program starts.
    static inline std::function<bool(const QUrl&)> OpenWithDesktop;

signals:
    void loadFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void addCommandsToMenus();
    void updateToolTips();
    void buildWorkArea();
    void connectParts();
    void load();
    void checkStore(std::function<void()> then);
    void showStoreClosed(const QString& reason);
    void finishLoading();
    // On a shared store: the table hears what other machines store.
    void startTeamFeed();
    void setCommandsEnabled(bool enabled);
    // A long job's panel over the table, with the conflicting commands off until endJob().
    void beginJob(const QString& title, std::shared_ptr<JobProgress> job);
    void endJob();
    void showMiningEnd(bool cancelled, const QString& error);
    void restoreLayout();
    void saveLayout() const;
    void restoreDivider();
    void placeWindow();
    void runClosingSequence();
    void stopRunsForClosing();

    // Commands.
    void exportLeads();
    void clearBrowserCache();
    void exitProgram();
    void startMining();
    void openAbout();
    void openHelp();
    void checkForUpdate();

    // Menu bar.
    QMenuBar* m_menuBar = nullptr;
    QAction* m_import = nullptr;
    QAction* m_exit = nullptr;
    QAction* m_settingsItem = nullptr;
    QAction* m_about = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    // Tool bar.
    QToolBar* m_toolBar = nullptr;
    QAction* m_search = nullptr;
    QAction* m_keywords = nullptr;
    QAction* m_mine = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_export = nullptr;
    QAction* m_clearData = nullptr;
    QAction* m_filter = nullptr;
    QAction* m_clearCache = nullptr;
    QAction* m_help = nullptr;
    // Parts.
    QSplitter* m_splitter = nullptr;
    LeadTableView* m_table = nullptr;
    MapPane* m_mapPane = nullptr;
    MainStatusBar* m_statusBar = nullptr;
    SearchController* m_searchRun = nullptr;
    MiningController* m_miningRun = nullptr;
    UpdateChecker* m_updateChecker = nullptr;
    QTimer m_logTimer;
    QFuture<void> m_closingWork;
    std::shared_ptr<JobProgress> m_job;

    int m_savedDivider = -1;
    bool m_loadStarted = false;
    bool m_storeOpen = false;
    QString m_storeClosedReason;
    bool m_loaded = false;
    bool m_closing = false;
    bool m_closed = false;
};
