#pragma once

#include "model/KeywordTask.h"
#include "storage/StoreResult.h"

#include <QTableView>

class KeywordTableModel;
class LoadingOverlay;
class QMenu;

// The keyword task table: shows ShownKeywordTasks' list with a tick box per row, and owns the
// right-click menu and its commands (reset, delete, export) over the ticked rows.
class KeywordTaskTable : public QTableView
{
    Q_OBJECT

public:
    explicit KeywordTaskTable(QWidget* parent = nullptr);

    KeywordTableModel* taskModel() const { return m_model; }
    // Makes the list the shown tasks and binds the table to it.
    void showTasks(const KeywordTaskList& list);
    // The half-transparent loading panel over the table.
    void setLoading(bool visible);
    // While the window's work runs the right-click menu stays closed.
    void setMenuBlocked(bool blocked) { m_menuBlocked = blocked; }

    // A command of the right-click menu, by the word of its item.
    void runCommand(const QString& command);

signals:
    void exportRequested();
    // The tasks shown changed in number.
    void countChanged(int count);
    // A command's store work runs on the pool, and has ended.
    void workStarted();
    void workFinished();
    // The store took a command, before workFinished(); the loading panel is still up.
    void storeChanged(const QString& successText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpColumns();
    void buildMenu();
    void resetRows(const KeywordTaskList& rows);
    void deleteRows(const KeywordTaskList& rows);
    void runRowCommand(const KeywordTaskList& rows, StoreResult (*command)(const QList<int>&),
                       const QString& successText, const QString& diagPrefix, const QString& failPrefix);

    KeywordTableModel* m_model = nullptr;
    QMenu* menu_table = nullptr;
    LoadingOverlay* paneldata_Loading = nullptr;
    bool m_menuBlocked = false;
};
