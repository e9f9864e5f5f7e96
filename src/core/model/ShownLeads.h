#pragma once

#include "model/Lead.h"
#include "model/MinedContacts.h"
#include "model/ObservableList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <QHash>
#include <QSet>
#include <vector>

// The rows of the result table. Each row keeps its id, status and tick; the full record is held
// only for rows pinned in memory: those loaded as records, appended in this run or changed in this
// run. The other rows' records are read from the store by id, a page at a time, as they are asked
// for, and only a few pages are kept. Rows and records change on the UI thread only.
class LeadRows : public ListChanges
{
public:
    using Ptr = LeadPtr;
    // Reads the stored records of these ids, in that order, leaving out ids no longer stored;
    // callable from any thread. A failed read answers what it could read.
    using Reader = std::function<LeadList(const QList<int>& ids)>;
    // Reads only what a mining run's start needs of these ids (website and phone region), in that
    // order, empty where none is stored: narrower than whole records. Any thread.
    using SiteReader = std::function<QList<MiningTask>(const QList<int>& ids)>;
    static constexpr int PageRows = 100;
    static constexpr int CachedPages = 48;

    LeadRows() = default;
    // Every record pinned.
    explicit LeadRows(const LeadList& records);
    // Stored rows by id and status, read through `reader` when shown.
    LeadRows(std::vector<std::pair<int, LeadStatus>> stored, Reader reader);

    void SetSiteReader(SiteReader reader) { m_siteReader = std::move(reader); }
    // The websites and regions of these rows (none pinned: the store's values), in that order.
    QList<MiningTask> StoredSites(const QList<int>& rows) const;

    int Count() const { return static_cast<int>(m_rows.size()); }
    // The row's record, read with its page when not pinned; null when the store no longer has it.
    LeadPtr At(int row) const;
    // Every record in row order, read from the store where not pinned (a copy: for small lists).
    LeadList Items() const;
    int IdAt(int row) const;
    // A null record given to the list: no record, no status.
    bool IsAbsent(int row) const { return !m_rows.at(size_t(row)).stored && !m_pinned[size_t(row)]; }
    LeadStatus StatusAt(int row) const;
    bool IsPinned(int row) const { return m_pinned.at(size_t(row)) != nullptr; }
    // The first row of each of these ids that the list holds, in no particular order.
    QList<int> RowsOfIds(const QSet<int>& ids) const;
    // How many rows hold this status.
    int CountStatus(LeadStatus status) const;

    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    void SetAllChecked(bool checked);
    QList<int> CheckedIds() const;
    // The ticked rows' records, in row order.
    LeadList CheckedRecords() const;

    // Pins the records of these rows (read in one go where needed) so that they can be changed;
    // rows the store no longer has stay unpinned. Returns how many are pinned.
    int Pin(const QList<int>& rows);

    // Pins `record` as the row's record (a newer stored value) and announces the row; its tick stays.
    void Replace(int row, const LeadPtr& record);

    void Append(const LeadPtr& p);
    void AppendRange(const LeadList& ps);
    void RemoveAt(int row);
    void Clear();
    // After the pinned records of rows first..last were changed in place.
    void NotifyChanged(int first, int last);

    // A copy of what a worker needs to read every row in order, away from the UI thread.
    struct Sequence
    {
        QList<int> ids;                   // in row order
        QHash<qsizetype, LeadPtr> pinned; // the pinned records, by row
        Reader reader;                    // for the others
        qsizetype count() const { return ids.size(); }
        // Calls `visit` with each row's record in order, reading `batch` stored rows at a time;
        // rows the store no longer has are skipped. Stops when visit answers false.
        void ForEach(const std::function<bool(const LeadPtr&)>& visit, int batch = 2000) const;
        // Row `row`'s record for rows asked for in increasing order, `batch` rows read ahead at a
        // time; null for a row the store no longer has. The function keeps a copy of the sequence.
        std::function<LeadPtr(qsizetype row)> Cursor(int batch = 2000) const;
    };
    Sequence TakeSequence() const;

private:
    struct Row
    {
        int id = 0;
        std::uint8_t status = 0;
        bool checked = false;
        bool stored = false; // read through the reader when not pinned
    };
    struct Page
    {
        int index = -1;
        LeadList records; // by row in the page; null where the store has none
    };
    const LeadPtr* cached(int row) const;
    void forgetPages() const { m_pages.clear(); }

    std::vector<Row> m_rows;
    std::vector<LeadPtr> m_pinned; // by row; null where the record is read from the store
    Reader m_reader;
    SiteReader m_siteReader;
    // Rows 0 .. m_storedRows - 1 came from the store in rising id order: found by bisection.
    int m_storedRows = 0;
    mutable QList<Page> m_pages; // most recently used first
};

// The merchant records that the result table shows. The list and its records are changed and
// replaced on the UI thread only; mining works from a snapshot of values and hands its results
// back as values.
class ShownLeads
{
public:
    using List = LeadRows;

    static std::shared_ptr<List> Current();
    // Replaces the list by a new one over the given records; binders must bind to the new list.
    static void Load(const LeadList& list);
    // Replaces the list by the given one (read on a worker); binders must bind to it.
    static void Install(std::shared_ptr<List> list);

    // UI thread: the records waiting for mining (pending or deep) in list order, and the counts.
    static MiningSnapshot TakeSnapshot();
    // UI thread: applies mined values to the records of the current list with those ids (others
    // are gone and skipped) and announces the changed rows once. Returns how many were applied.
    static int ApplyMined(const MinedBatch& batch);
    static void Apply(Lead& record, const MinedContacts& mined);

    // UI thread: records read back from the store. A record the list shows (by id) takes the
    // stored values in place, its check mark kept; the others are appended in one insertion
    // when appendNew (otherwise skipped). Each change is announced once.
    struct StoredApplied
    {
        int updated = 0;
        int appended = 0;
    };
    static StoredApplied ApplyStored(const LeadList& stored, bool appendNew = true);

private:
    static std::shared_ptr<List> s_list;
};
