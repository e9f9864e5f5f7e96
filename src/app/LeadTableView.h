#pragma once

#include "model/Lead.h"
#include "model/ShownLeads.h"
#include "storage/LeadStore.h"
#include "storage/StoreResult.h"

#include <functional>
#include <memory>
#include <QTableView>
#include <QTimer>

class JobProgress;
class LeadSortProxy;
class QLabel;
class QPushButton;
class LeadTableModel;
class LoadingOverlay;
class QMenu;

// The result table: the shown leads, their context menu and its commands (set status, delete),
// clearing all leads, reading them from the store and taking new ones from the map queue. Store
// work runs on the pool; the table stays usable and a command is refused while one runs.
class LeadTableView : public QTableView
{
    Q_OBJECT
public:
    explicit LeadTableView(QWidget* parent = nullptr);
    ~LeadTableView() override;

    // The records in stored order; the view shows them through sortModel().
    LeadTableModel* leadModel() const { return m_model; }
    LeadSortProxy* sortModel() const { return m_sortModel; }
    // Columns, delegates, the context menu and the loading overlay; once, when the window loads.
    void setUp();
    // Widths again and the header texts looked up again (language change).
    void resetColumns();
    // Reads every stored lead's id and status and shows them (the records are read by page as
    // the view asks); done(true) once shown. A failure leaves the table as it was and is shown to
    // the user.
    void reload(std::function<void(bool)> done = {});
    // Shows the current list again (after a filter replaced it).
    void rebind();
    void showLoading(bool visible); // any thread
    bool isLoadingShown() const;
    // A long job's panel over the table: what it does, its counts and Cancel; endJob() hides it.
    void showJob(const QString& title, std::shared_ptr<JobProgress> job);
    void endJob();
    LoadingOverlay* overlay() const { return m_overlay; }

    // How a filter ended: its rows are shown, or the table is as it was (cancelled, or failed).
    struct FilterEnd
    {
        bool shown = false;
        bool cancelled = false;
        qsizetype count = 0;
        QString error;
    };
    using ShownRead = StoreRead<std::shared_ptr<ShownLeads::List>>;
    using FilterRead = std::function<ShownRead(JobProgress*)>;
    // The rows a query selects, as the table shows them: ids and statuses, the records read by
    // page when shown. A team store's rows are read whole. Any thread.
    static ShownRead ReadShown(const LeadStore::LeadQuery& query, JobProgress* progress);
    // Runs a filter's read on the pool with a job panel over `panelOver` (the filter window, which
    // holds the input while it is open); the rows replace the shown list unless the user cancelled
    // or the read failed. done(end) runs on this thread.
    void runFilter(FilterRead read, QWidget* panelOver, std::function<void(const FilterEnd&)> done);
    bool isUserAtBottom() const;
    void scrollToEnd();
    // Moves what the map search queued since the last call into the table, as one insertion.
    void takeQueuedLeads();
    // Asks, then deletes every lead (keyword tasks stay).
    void clearAll();
    // Commands are refused during a run.
    void setCommandsAllowed(bool allowed) { m_commandsAllowed = allowed; }
    // A store command's work is running.
    bool isBusy() const { return m_busy; }
    // The filter that narrowed the shown list, in words (asked again after a language change);
    // none once every stored lead is read again.
    void setFilter(std::function<QString()> describe);
    QString filterDescription() const;
    // Shows every stored lead again.
    void clearFilter();

    static constexpr qsizetype MapDataBatchMax = 1000;

signals:
    void countsChanged(int total, int done);
    void busyChanged(bool busy);
    void filterChanged(const QString& description);

private:
    void buildContextMenu();
    void openContextMenu(const QPoint& pos);
    void runMenuCommand(QAction* item);
    void setBusy(bool busy);
    void updateCounts();

    LeadTableModel* m_model = nullptr;
    LeadSortProxy* m_sortModel = nullptr;
    QMenu* m_menu = nullptr;
    LoadingOverlay* m_overlay = nullptr;
    QTimer m_queueTimer;
    bool m_commandsAllowed = true;
    bool m_busy = false;
    int m_reloadGeneration = 0;
    std::function<QString()> m_describeFilter;
};

// The line over the work area while a filter narrows the table: what it keeps and a Clear button.
class FilterBanner : public QWidget
{
    Q_OBJECT
public:
    FilterBanner(LeadTableView* table, QWidget* parent);

private:
    void showFilter(const QString& description);

    QLabel* m_text;
    QPushButton* m_clear;
};
