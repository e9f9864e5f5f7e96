/*
 * Shares one task store, and optionally one cell store, among several browsers by recording who
 * holds which task or cell. Each browser reads through its own pair of views, and the read itself
 * makes the claim: pendingFor picks a task, cellsFor a cell within it. Settling an item, adding
 * cells or leaving changes the claims or the stores under one mutex and then wakes browsers that
 * wait for work. Begin has to come before the reads of a run, since it sets the cell store and the
 * active browsers; the last active browser to leave flushes the task store.
 */
#include "MapWorkQueue.h"

#include "SearchCanceled.h"

#include <algorithm>

// What one browser's driver uses as its task store. GetPendingTasks claims work and can block
// while others hold all that is left, whereas the writes go straight to the shared store under the
// queue's lock.
class MapWorkQueue::TaskView : public IKeywordTaskStore
{
public:
    TaskView(MapWorkQueue& queue, int browser) : m_queue(queue), m_browser(browser) {}
    KeywordTaskList GetPendingTasks() override { return m_queue.pendingFor(m_browser); }
    void CountKeywordTaskError(int id) override
    {
        {
            std::lock_guard lock(m_queue.m_mutex);
            m_queue.m_tasks.CountKeywordTaskError(id);
        }
        // A task failed by its third error is settled; the next read drops its claim.
        m_queue.m_changed.notify_all();
    }
    void SetKeywordTaskStatus(int id, TaskStatus status) override
    {
        {
            std::lock_guard lock(m_queue.m_mutex);
            m_queue.m_tasks.SetKeywordTaskStatus(id, status);
            // Done under the same lock as the status change, so no browser can read the new status
            // together with the old claims.
            m_queue.settleTask(id);
        }
        m_queue.m_changed.notify_all();
    }
    // Closing a view only takes its browser out of the run; the shared store is flushed when the
    // last one leaves.
    void FlushAndClose() override { m_queue.Leave(m_browser); }

private:
    MapWorkQueue& m_queue;
    const int m_browser;
};

// The cell side of the same arrangement. Its methods use m_cells without a null test, so they may
// be called only in a run that Begin gave a cell store.
class MapWorkQueue::CellView : public IAreaCellStore
{
public:
    CellView(MapWorkQueue& queue, int browser) : m_queue(queue), m_browser(browser) {}
    QList<KeywordCellStore::StoredCell> CellsOf(int taskId) override
    {
        return m_queue.cellsFor(m_browser, taskId);
    }
    bool AddCells(int taskId, const QList<AreaCells::Cell>& cells) override
    {
        bool added = false;
        {
            std::lock_guard lock(m_queue.m_mutex);
            added = m_queue.m_cells->AddCells(taskId, cells);
        }
        // A browser waiting in pendingFor may now find one of the new cells free.
        m_queue.m_changed.notify_all();
        return added;
    }
    void KeepCell(int cellId) override
    {
        std::lock_guard lock(m_queue.m_mutex);
        m_queue.m_cells->KeepCell(cellId);
    }
    void SetCellResult(int cellId, TaskStatus status, int found, int newCount) override
    {
        {
            std::lock_guard lock(m_queue.m_mutex);
            m_queue.m_cells->SetCellResult(cellId, status, found, newCount);
            // The claim stays until the browser's next read: a full cell's quarters are added
            // after its result, and nobody may call the task finished in between.
        }
        m_queue.m_changed.notify_all();
    }

private:
    MapWorkQueue& m_queue;
    const int m_browser;
};

MapWorkQueue::MapWorkQueue(IKeywordTaskStore& tasks, int browsers)
    : m_tasks(tasks), m_browsers(std::max(1, browsers))
{
    for (int b = 0; b < m_browsers; ++b) {
        m_taskViews.push_back(std::make_unique<TaskView>(*this, b));
        // Holding a cell view does not keep the queue alive: the view has a plain reference back
        // to it.
        m_cellViews.push_back(std::make_shared<CellView>(*this, b));
    }
}

MapWorkQueue::~MapWorkQueue() = default;

IKeywordTaskStore& MapWorkQueue::taskStore(int browser)
{
    return *m_taskViews.at(static_cast<size_t>(browser));
}

std::shared_ptr<IAreaCellStore> MapWorkQueue::cellStore(int browser)
{
    return m_cellViews.at(static_cast<size_t>(browser));
}

// Claims left from an earlier run are forgotten here, not released in the store as Leave does, so
// the browsers of that run should have left first.
void MapWorkQueue::Begin(std::shared_ptr<IAreaCellStore> cells)
{
    std::lock_guard lock(m_mutex);
    m_cells = std::move(cells);
    m_taskOwner.clear();
    m_cellOwner.clear();
    m_cellTask.clear();
    m_active.clear();
    for (int b = 0; b < m_browsers; ++b)
        m_active.insert(b);
    m_stopped = false;
}

void MapWorkQueue::Leave(int browser)
{
    bool last = false;
    {
        std::lock_guard lock(m_mutex);
        // A set, because a task can be reached through several claims but is to be released once.
        std::set<int> left;
        for (auto it = m_taskOwner.begin(); it != m_taskOwner.end();) {
            if (it->second == browser) {
                left.insert(it->first);
                it = m_taskOwner.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_cellOwner.begin(); it != m_cellOwner.end();) {
            if (it->second == browser) {
                // The task id is read before its m_cellTask entry is erased on the next line.
                left.insert(m_cellTask[it->first]);
                m_cellTask.erase(it->first);
                it = m_cellOwner.erase(it);
            } else {
                ++it;
            }
        }
        // A task the others do not work in goes back to every machine.
        const std::set<int> busy = busyFor(browser);
        // If browsers 0 and 1 hold cells of task 7, it stays held when 0 leaves, because busy
        // contains 7; it is released when 1 leaves too.
        for (const int id : left)
            if (!busy.count(id))
                m_tasks.ReleaseTask(id);
        // Only a browser that was still active can count as the last, so a second Leave from the
        // same one does not flush again.
        last = m_active.erase(browser) > 0 && m_active.empty();
    }
    m_changed.notify_all();
    if (last)
        m_tasks.FlushAndClose();
}

void MapWorkQueue::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so a browser between its own check of the flag and its wait cannot
        // miss the wake-up. Claims stay until each browser leaves.
        m_stopped = true;
    }
    m_changed.notify_all();
}

int MapWorkQueue::claimedTask(int browser) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [task, owner] : m_taskOwner)
        if (owner == browser)
            return task;
    for (const auto& [cell, owner] : m_cellOwner)
        if (owner == browser)
            return m_cellTask.at(cell);
    return -1;
}

QString MapWorkQueue::claimedLabel(int browser) const
{
    // claimedTask locks the same non-recursive mutex, so it has to return before the lock below is
    // taken. Labels are not erased when a claim ends; this test is what yields the empty text.
    if (claimedTask(browser) < 0)
        return {};
    std::lock_guard lock(m_mutex);
    const auto it = m_label.find(browser);
    return it == m_label.end() ? QString() : it->second;
}

int MapWorkQueue::claimedCell(int browser) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [cell, owner] : m_cellOwner)
        if (owner == browser)
            return cell;
    return -1;
}

// Caller holds m_mutex. A split task counts through its claimed cells; at() relies on each entry
// of m_cellOwner having its partner in m_cellTask, so the two maps must change together.
std::set<int> MapWorkQueue::busyFor(int browser) const
{
    std::set<int> busy;
    for (const auto& [task, owner] : m_taskOwner)
        if (owner != browser)
            busy.insert(task);
    for (const auto& [cell, owner] : m_cellOwner)
        if (owner != browser)
            busy.insert(m_cellTask.at(cell));
    return busy;
}

bool MapWorkQueue::othersHoldClaims(int browser) const
{
    const auto other = [browser](const auto& e) { return e.second != browser; };
    return std::any_of(m_taskOwner.begin(), m_taskOwner.end(), other) ||
           std::any_of(m_cellOwner.begin(), m_cellOwner.end(), other);
}

// For a split task the browser keeps the cell it has, else takes a free pending one, else claims
// the whole task to close it. False means there is nothing in this task for it now.
bool MapWorkQueue::claimIn(int browser, int taskId, const QList<KeywordCellStore::StoredCell>& cells)
{
    const auto owner = m_taskOwner.find(taskId);
    if (owner != m_taskOwner.end() && owner->second != browser)
        return false;
    // An unsplit task is claimed whole. Claiming it again is harmless, as the entry already names
    // this browser.
    if (cells.isEmpty()) {
        m_taskOwner[taskId] = browser;
        return true;
    }
    // A split task is shared cell by cell.
    if (owner != m_taskOwner.end())
        m_taskOwner.erase(owner);
    // A cell a shared store gives to another machine is not this queue's to hand out.
    std::set<int> pendingCells;
    // True while another machine or another browser still has a cell here, which forbids closing
    // the task below.
    bool othersInTask = false;
    for (const auto& c : cells) {
        if (c.heldElsewhere)
            othersInTask = true;
        else if (c.status == TaskStatus::Pending)
            pendingCells.insert(c.id);
    }
    int held = -1;
    for (auto it = m_cellOwner.begin(); it != m_cellOwner.end();) {
        if (m_cellTask[it->first] != taskId) {
            ++it;
            continue;
        }
        if (it->second == browser) {
            if (!pendingCells.count(it->first)) { // settled since: its quarters, if any, are in
                m_cellTask.erase(it->first);
                it = m_cellOwner.erase(it);
                continue;
            }
            held = it->first;
        } else {
            // Counted even if the store already shows the cell as settled: its quarters may still
            // be on their way.
            othersInTask = true;
        }
        ++it;
    }
    // Returning here keeps repeated reads from gathering a second cell of the task for the same
    // browser.
    if (held >= 0)
        return true;
    // The set runs in ascending id. With cells 11, 12 and 13 pending and 11 held by browser 0,
    // browser 1 takes 12, browser 2 takes 13, and browser 3 ends with false.
    for (const int id : pendingCells) {
        if (!m_cellOwner.count(id)) {
            m_cellOwner[id] = browser;
            m_cellTask[id] = taskId;
            return true;
        }
    }
    // Every cell settled and none under way: this browser closes the task.
    if (pendingCells.empty() && !othersInTask) {
        m_taskOwner[taskId] = browser;
        return true;
    }
    return false;
}

// Each pass asks the store afresh, drops this browser's outdated claims, and tries the tasks in
// turn. It returns a list with the claimed task first, returns an empty list when there is nothing
// to wait for, or sleeps and starts over.
KeywordTaskList MapWorkQueue::pendingFor(int browser)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const IKeywordTaskStore::Offer offer = m_tasks.OfferTasks(busyFor(browser));
        const KeywordTaskList& pending = offer.pending;
        // Only the first open entries may be claimed; a negative value opens the whole list. With
        // 10 pending and open 3, tasks 4 to 10 are never tried but still appear in the returned
        // list.
        const qsizetype open = offer.open < 0 ? pending.size() : std::min(offer.open, pending.size());
        std::set<int> openIds;
        for (qsizetype i = 0; i < open; ++i)
            openIds.insert(pending[i]->Id());
        // What the browser held and may take no more (settled, or another machine's now) is not
        // its own.
        std::erase_if(m_taskOwner,
                      [&](const auto& e) { return e.second == browser && !openIds.count(e.first); });
        for (auto it = m_cellOwner.begin(); it != m_cellOwner.end();) {
            if (it->second == browser && !openIds.count(m_cellTask[it->first])) {
                m_cellTask.erase(it->first);
                it = m_cellOwner.erase(it);
            } else {
                ++it;
            }
        }

        // What the browser already holds comes first, then the list's order.
        KeywordTaskList order;
        for (qsizetype i = 0; i < open; ++i) {
            const KeywordTaskPtr& t = pending[i];
            const auto task = m_taskOwner.find(t->Id());
            bool mine = task != m_taskOwner.end() && task->second == browser;
            for (const auto& [cell, owner] : m_cellOwner)
                mine = mine || (owner == browser && m_cellTask[cell] == t->Id());
            if (mine)
                order.prepend(t);
            else
                order.append(t);
        }
        for (const KeywordTaskPtr& t : order) {
            const auto owner = m_taskOwner.find(t->Id());
            if (owner != m_taskOwner.end() && owner->second != browser)
                continue;
            const QList<KeywordCellStore::StoredCell> cells =
                m_cells ? m_cells->CellsOf(t->Id()) : QList<KeywordCellStore::StoredCell>{};
            if (!claimIn(browser, t->Id(), cells))
                continue;
            m_label[browser] = (t->Keyword() + QLatin1Char(' ') + t->City()).trimmed();
            KeywordTaskList out{t};
            // The other pending tasks follow in the store's order, those of other browsers
            // included, so the list still has the length of all pending work.
            for (const KeywordTaskPtr& other : pending)
                if (other->Id() != t->Id())
                    out << other;
            // A task claim that became cell claims opens the task to the others.
            m_changed.notify_all();
            return out;
        }
        // Reached only when no task could be claimed: after Stop, a browser that still finds work
        // gets its list.
        if (m_stopped)
            throw SearchCanceled();
        // All that is left is under way elsewhere: wait, as a stopped or failed browser gives its
        // item back and a full cell adds quarters.
        if (pending.isEmpty() || !othersHoldClaims(browser))
            return {};
        // The wait gives up the mutex, so everything read above may be out of date afterwards.
        // Going round the loop rereads it, and a wake-up without cause costs only one more pass.
        m_changed.wait(lock);
        if (m_stopped)
            throw SearchCanceled();
    }
}

QList<KeywordCellStore::StoredCell> MapWorkQueue::cellsFor(int browser, int taskId)
{
    std::lock_guard lock(m_mutex);
    QList<KeywordCellStore::StoredCell> cells = m_cells->CellsOf(taskId);
    if (cells.isEmpty())
        return cells;
    // The result is not needed: if no cell could be claimed, the ranks and marks below still show
    // whose cells are whose. After a settled cell, this call moves the claim on to the next one.
    claimIn(browser, taskId, cells);
    // The driver searches the first pending cell: this browser's own, the others' after it.
    const auto rank = [&](const KeywordCellStore::StoredCell& c) {
        // For browser 0, with cell 21 held by browser 1, 22 settled, 23 its own and 24 free, the
        // order becomes 23, 22, 24, 21.
        if (c.status != TaskStatus::Pending)
            return 1;
        const auto owner = m_cellOwner.find(c.id);
        if (owner == m_cellOwner.end())
            return 2;
        return owner->second == browser ? 0 : 3;
    };
    std::stable_sort(cells.begin(), cells.end(),
                     [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    // Another browser's cell, pending or with its quarters still to come, is not this one's.
    for (auto& c : cells) {
        const auto owner = m_cellOwner.find(c.id);
        // The store's own mark is kept and only added to, so a cell held by another machine stays
        // marked.
        c.heldElsewhere = c.heldElsewhere || (owner != m_cellOwner.end() && owner->second != browser);
    }
    return cells;
}

// Caller holds m_mutex. Drops the claims of every browser in the task, not just of the one that
// settled it.
void MapWorkQueue::settleTask(int taskId)
{
    m_taskOwner.erase(taskId);
    for (auto it = m_cellOwner.begin(); it != m_cellOwner.end();) {
        if (m_cellTask[it->first] == taskId) {
            m_cellTask.erase(it->first);
            it = m_cellOwner.erase(it);
        } else {
            ++it;
        }
    }
}
