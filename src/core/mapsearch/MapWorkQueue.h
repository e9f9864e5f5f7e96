#pragma once

#include "AreaSplitSetup.h"
#include "IKeywordTaskStore.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

// The shared work of several map browsers, one search driver each: every browser claims the next
// pending keyword task, or the next pending cell of a split one, that no other browser holds.
// Each driver sees the stores through its own view (taskStore(), cellStore()), which puts the
// browser's claim first in every pending list, so the driver's own loop stays as it is. A claim
// ends when its item is settled or its browser leaves; the item is then pending for the others.
// A store shared by several machines offers each browser only tasks it holds for this machine.
class MapWorkQueue
{
public:
    MapWorkQueue(IKeywordTaskStore& tasks, int browsers);
    ~MapWorkQueue();

    int browsers() const { return m_browsers; }
    // The views of browser `browser` (0-based); valid as long as the queue.
    IKeywordTaskStore& taskStore(int browser);
    std::shared_ptr<IAreaCellStore> cellStore(int browser);

    // A run begins with every browser taking part; cells null: no area split.
    void Begin(std::shared_ptr<IAreaCellStore> cells);
    // The browser's run ended: its claims go back to pending. The last one to leave flushes the
    // store. Also reached through its view's FlushAndClose().
    void Leave(int browser);
    // Wakes every browser waiting for work; they end as stopped.
    void Stop();

    // What the browser holds: a task id, or -1 (tests, status).
    int claimedTask(int browser) const;
    int claimedCell(int browser) const;
    // Keyword and place of the task the browser works on; empty when it holds none.
    QString claimedLabel(int browser) const;

private:
    class TaskView;
    class CellView;
    friend class TaskView;
    friend class CellView;

    KeywordTaskList pendingFor(int browser);
    // Caller holds m_mutex. True when the browser now holds work in the task.
    bool claimIn(int browser, int taskId, const QList<KeywordCellStore::StoredCell>& cells);
    QList<KeywordCellStore::StoredCell> cellsFor(int browser, int taskId);
    void settleTask(int taskId);
    // The tasks the other browsers work in.
    std::set<int> busyFor(int browser) const;
    bool othersHoldClaims(int browser) const;

    IKeywordTaskStore& m_tasks;
    std::shared_ptr<IAreaCellStore> m_cells;
    const int m_browsers;
    std::vector<std::unique_ptr<TaskView>> m_taskViews;
    std::vector<std::shared_ptr<CellView>> m_cellViews;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, int> m_taskOwner; // task id -> browser
    std::map<int, int> m_cellOwner; // cell id -> browser
    std::map<int, int> m_cellTask;  // claimed cell id -> its task
    std::map<int, QString> m_label; // browser -> its task's keyword and place
    std::set<int> m_active;         // browsers whose run goes on
    bool m_stopped = false;
};
