#pragma once

#include "keywords/TaskSearchBar.h"
#include "model/KeywordTask.h"

#include <functional>
#include <QDialog>

class AddTasksPanel;
class KeywordTableModel;
class KeywordTaskTable;
class LocationTreeModel;
class LocationTreePane;
class QLabel;
class QPushButton;
class QSplitter;

// The keyword task window: ticks places in the location tree, combines them with typed keywords
// into keyword tasks, and lists, searches, resets and deletes the stored tasks. Each of those is a
// part of its own (LocationTreePane, AddTasksPanel, TaskSearchBar, KeywordTaskTable); the window
// lays them out, keeps the controls in step and counts the work that runs.
class KeywordWindow : public QDialog
{
    Q_OBJECT

public:
    // Which commands are open while an addition or a search runs.
    enum class ControlState
    {
        Adding,
        AddingEnded,
        Searching,
        SearchingEnded,
    };
    Q_ENUM(ControlState)
    using SearchArgs = TaskSearchBar::Args;

    explicit KeywordWindow(QWidget* parent = nullptr);
    ~KeywordWindow() override;

    // Search values of the task search bar.
    SearchArgs CurrentSearchArgs() const;
    void setControlState(ControlState state);

    // True while a command's pool work runs; commandFinished() when one ends.
    bool isBusy() const { return m_busy > 0; }
    // The tree has been filled from the catalogue.
    bool isTreeReady() const;
    LocationTreeModel* locationModel() const;
    KeywordTableModel* taskModel() const;

public slots:
    void addTasks();
    void searchTasks();
    // Right-click menu commands, by the word of their item.
    void runTableCommand(const QString& command);
    // Exports the shown tasks to a workbook (KeywordWindow_Export.cpp).
    void exportTasks();

signals:
    void commandFinished();
    void treeReady();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void connectParts();
    void loadPendingTasks();
    void searchStore(std::function<void(const QString& error)> then);
    void reloadAfterCommand(const QString& successText);
    void finishAdding();
    void showPendingTasks(const KeywordTaskList& list);
    void setLoading(bool visible);
    void beginBusy();
    void endBusy();

    QSplitter* splitter_keyword = nullptr;
    LocationTreePane* m_places = nullptr;
    AddTasksPanel* m_addPanel = nullptr;
    TaskSearchBar* m_searchBar = nullptr;
    KeywordTaskTable* m_table = nullptr;
    QLabel* label_Total = nullptr;
    QLabel* label_Total_Num = nullptr;
    QPushButton* btn_ok = nullptr;
    bool m_shownOnce = false;
    int m_busy = 0;
};
