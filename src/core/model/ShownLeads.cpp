/*
 * Keeps the shown leads as light rows of id, status and tick, and reads whole records from the
 * store when they are needed. At looks for a pinned record, then in the recently used pages, then
 * reads a page through m_reader. Rows changed by mining are pinned, so their values outlast the
 * page cache. ShownLeads holds the current list: TakeSnapshot copies the work out for mining,
 * while ApplyMined and ApplyStored find rows by id, bring the results in and announce them.
 */
#include "ShownLeads.h"

#include "webmine/MiningRegion.h"

#include <algorithm>
#include <QHash>

// The records are pinned at once, so these rows need no reader. A null record still takes a row,
// with id 0, to keep the row numbers of the given list.
LeadRows::LeadRows(const LeadList& records)
{
    m_rows.reserve(size_t(records.size()));
    m_pinned.reserve(size_t(records.size()));
    for (const LeadPtr& r : records) {
        m_rows.push_back({r ? r->Id() : 0, std::uint8_t(r ? r->status() : LeadStatus::Pending), false});
        m_pinned.push_back(r);
    }
}

// No record is read here. RowsOfIds can use a binary search only if the ids strictly rise: 3, 5, 9
// sets m_storedRows to 3, while 3, 9, 5 or a repeated id sets it to 0 and leaves the search to a
// scan.
LeadRows::LeadRows(std::vector<std::pair<int, LeadStatus>> stored, Reader reader)
    : m_reader(std::move(reader))
{
    m_rows.reserve(stored.size());
    bool rising = true;
    for (const auto& [id, status] : stored) {
        rising = rising && (m_rows.empty() || m_rows.back().id < id);
        m_rows.push_back({id, std::uint8_t(status), false, true});
    }
    m_pinned.resize(m_rows.size());
    m_storedRows = rising ? Count() : 0;
}

// The first m_storedRows rows are in id order and get a binary search; the rows after them are
// scanned until no id is left. An id yields one row at most, and none if it is not shown. The
// result need not be in row order.
QList<int> LeadRows::RowsOfIds(const QSet<int>& ids) const
{
    QList<int> rows;
    QSet<int> left = ids;
    const auto stored = m_rows.begin() + m_storedRows;
    for (int id : ids) {
        const auto it = std::lower_bound(m_rows.begin(), stored, id,
                                         [](const Row& r, int wanted) { return r.id < wanted; });
        if (it != stored && it->id == id && IdAt(int(it - m_rows.begin())) == id) {
            rows.append(int(it - m_rows.begin()));
            left.remove(id);
        }
    }
    for (int row = m_storedRows; row < Count() && !left.isEmpty(); ++row)
        if (!IsAbsent(row) && left.remove(IdAt(row)))
            rows.append(row);
    return rows;
}

// Moves the page it finds to the front, so the one at the back is the longest unused. The returned
// pointer leads into m_pages and holds only until the pages change. It may point to a null record:
// the page was read, but the store gave nothing for that row.
const LeadPtr* LeadRows::cached(int row) const
{
    const int index = row / PageRows;
    for (qsizetype i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].index != index)
            continue;
        if (i > 0)
            m_pages.move(i, 0);
        const LeadList& records = m_pages.first().records;
        const qsizetype at = row - qsizetype(index) * PageRows;
        return at < records.size() ? &records[at] : nullptr;
    }
    return nullptr;
}

LeadPtr LeadRows::At(int row) const
{
    if (row < 0 || row >= Count())
        return {};
    if (const LeadPtr& p = m_pinned[size_t(row)])
        return p;
    if (!m_reader || !m_rows[size_t(row)].stored)
        return {};
    LeadPtr found;
    if (const LeadPtr* c = cached(row)) {
        found = *c;
    } else {
        // The page's stored rows in one read.
        Page page;
        // With 100 rows a page, row 250 of 270 is on page 2, which covers rows 200 to 269. Places
        // of pinned rows stay null, so that row - first remains the index.
        page.index = row / PageRows;
        const int first = page.index * PageRows, last = std::min(Count(), first + PageRows);
        QList<int> ids;
        for (int r = first; r < last; ++r)
            if (!m_pinned[size_t(r)] && m_rows[size_t(r)].stored)
                ids.append(m_rows[size_t(r)].id);
        const LeadList read = m_reader(ids);
        QHash<int, LeadPtr> byId;
        for (const LeadPtr& p : read)
            byId.insert(p->Id(), p);
        page.records.resize(last - first);
        for (int r = first; r < last; ++r)
            if (!m_pinned[size_t(r)] && m_rows[size_t(r)].stored)
                page.records[r - first] = byId.value(m_rows[size_t(r)].id);
        found = page.records[row - first];
        m_pages.prepend(std::move(page));
        if (m_pages.size() > CachedPages)
            m_pages.removeLast();
    }
    // The row keeps the tick, since a page may be dropped and read again without it.
    if (found)
        found->setCheck(m_rows[size_t(row)].checked);
    return found;
}

LeadList LeadRows::Items() const
{
    LeadList out;
    out.reserve(Count());
    TakeSequence().ForEach([&out](const LeadPtr& r) {
        out.append(r);
        return true;
    });
    return out;
}

int LeadRows::IdAt(int row) const
{
    if (const LeadPtr& p = m_pinned.at(size_t(row)))
        return p->Id();
    return m_rows[size_t(row)].id;
}

// A pinned record's own status counts, as it may have changed since the row was made. A row with
// neither a record nor a stored entry is Unknown.
LeadStatus LeadRows::StatusAt(int row) const
{
    if (const LeadPtr& p = m_pinned.at(size_t(row)))
        return p->status();
    return m_rows[size_t(row)].stored ? LeadStatus(m_rows[size_t(row)].status) : LeadStatus::Unknown;
}

int LeadRows::CountStatus(LeadStatus status) const
{
    int n = 0;
    for (int row = 0; row < Count(); ++row)
        n += StatusAt(row) == status ? 1 : 0;
    return n;
}

bool LeadRows::IsChecked(int row) const
{
    if (const LeadPtr& p = m_pinned.at(size_t(row)))
        return p->Check();
    return m_rows[size_t(row)].checked;
}

// The tick goes to the row and to its record in memory, pinned or on a page, so that both agree.
void LeadRows::SetChecked(int row, bool checked)
{
    m_rows.at(size_t(row)).checked = checked;
    if (const LeadPtr& p = m_pinned[size_t(row)])
        p->setCheck(checked);
    else if (const LeadPtr* c = cached(row); c && *c)
        (*c)->setCheck(checked);
}

void LeadRows::SetAllChecked(bool checked)
{
    for (Row& r : m_rows)
        r.checked = checked;
    for (const LeadPtr& p : m_pinned)
        if (p)
            p->setCheck(checked);
    for (const Page& page : std::as_const(m_pages))
        for (const LeadPtr& p : page.records)
            if (p)
                p->setCheck(checked);
}

QList<int> LeadRows::CheckedIds() const
{
    QList<int> ids;
    for (int row = 0; row < Count(); ++row)
        if (IsChecked(row))
            ids.append(m_rows[size_t(row)].id);
    return ids;
}

// A ticked row whose record cannot be read is left out, so this may give fewer entries than
// CheckedIds.
LeadList LeadRows::CheckedRecords() const
{
    LeadList out;
    for (int row = 0; row < Count(); ++row)
        if (IsChecked(row))
            if (LeadPtr r = At(row))
                out.append(std::move(r));
    return out;
}

// Reads the missing records in one call. The result counts the given rows that now have a record,
// earlier pinned ones included: for rows 2, 5 and 8, with 2 pinned before and 8 gone from the
// store, it is 2.
int LeadRows::Pin(const QList<int>& rows)
{
    QList<int> ids;
    for (int row : rows)
        if (row >= 0 && row < Count() && !m_pinned[size_t(row)])
            ids.append(m_rows[size_t(row)].id);
    QHash<int, LeadPtr> byId;
    if (!ids.isEmpty() && m_reader)
        for (const LeadPtr& p : m_reader(ids))
            byId.insert(p->Id(), p);
    int pinned = 0;
    for (int row : rows) {
        if (row < 0 || row >= Count())
            continue;
        LeadPtr& slot = m_pinned[size_t(row)];
        if (!slot) {
            slot = byId.value(m_rows[size_t(row)].id);
            if (slot)
                slot->setCheck(m_rows[size_t(row)].checked);
        }
        pinned += slot ? 1 : 0;
    }
    return pinned;
}

// Keeps the given record itself, not a copy. The tick is taken over before the slot is
// overwritten, since the old pinned record may hold it.
void LeadRows::Replace(int row, const LeadPtr& record)
{
    if (row < 0 || row >= Count() || !record)
        return;
    // The row keeps its id: the stored rows stay in id order for the search by id.
    record->setCheck(IsChecked(row));
    m_pinned[size_t(row)] = record;
    NotifyChanged(row, row);
}

void LeadRows::Append(const LeadPtr& p)
{
    AppendRange({p});
}

// New rows lie beyond m_storedRows, so their ids need no order. With 100 rows a page and 250 rows
// before, page 2 ends at 300 and is dropped, while page 1 ends at 200 and stays.
void LeadRows::AppendRange(const LeadList& ps)
{
    if (ps.isEmpty())
        return;
    const int first = Count();
    for (const LeadPtr& r : ps) {
        m_rows.push_back({r ? r->Id() : 0, std::uint8_t(r ? r->status() : LeadStatus::Pending), false});
        m_pinned.push_back(r);
    }
    // The last page read may have been short.
    m_pages.removeIf([first](const Page& page) { return (page.index + 1) * PageRows > first; });
    emitChange({Change::Added, first, static_cast<int>(ps.size())});
}

// The row must be in range. Taking one out leaves the others in id order, so m_storedRows shrinks
// by one at most.
void LeadRows::RemoveAt(int row)
{
    m_rows.erase(m_rows.begin() + row);
    m_pinned.erase(m_pinned.begin() + row);
    if (row < m_storedRows)
        --m_storedRows;
    forgetPages(); // the rows after it moved up
    emitChange({Change::Removed, row, 1});
}

void LeadRows::Clear()
{
    m_rows.clear();
    m_pinned.clear();
    m_storedRows = 0;
    forgetPages();
    emitChange({Change::Reset, -1, 0});
}

void LeadRows::NotifyChanged(int first, int last)
{
    if (first < 0 || last < first || last >= Count())
        return;
    emitChange({Change::ItemsChanged, first, last - first + 1});
}

// Copies the ids and shares the pinned records, so a walk keeps its rows while the list changes.
LeadRows::Sequence LeadRows::TakeSequence() const
{
    Sequence s;
    s.ids.reserve(Count());
    for (const Row& r : m_rows)
        s.ids.append(r.id);
    for (size_t row = 0; row < m_pinned.size(); ++row)
        if (m_pinned[row])
            s.pinned.insert(qsizetype(row), m_pinned[row]);
    s.reader = m_reader;
    return s;
}

// Visits in row order until visit returns false; rows whose record the reader does not return are
// skipped. With batch 2 and rows A, B, C, pinned D, E, it reads A and B, then C, and E after D. A
// batch must be at least 1 for the walk to move on.
void LeadRows::Sequence::ForEach(const std::function<bool(const LeadPtr&)>& visit, int batch) const
{
    for (qsizetype from = 0; from < ids.size();) {
        // Pinned rows as they are; a run of stored rows in one read.
        if (const LeadPtr p = pinned.value(from)) {
            if (!visit(p))
                return;
            ++from;
            continue;
        }
        qsizetype to = from;
        QList<int> wanted;
        while (to < ids.size() && !pinned.contains(to) && wanted.size() < batch)
            wanted.append(ids[to++]);
        const LeadList read = reader ? reader(wanted) : LeadList();
        QHash<int, LeadPtr> byId;
        for (const LeadPtr& r : read)
            byId.insert(r->Id(), r);
        for (int id : std::as_const(wanted))
            if (const LeadPtr r = byId.value(id); r && !visit(r))
                return;
        from = to;
    }
}

// The returned function owns a copy of the sequence and may outlive this one. It suits rising
// access: with batch 50, row 10 reads rows 10 to 59, which then come from memory, row 60 reads the
// next window, and a step back to row 9 reads again.
std::function<LeadPtr(qsizetype)> LeadRows::Sequence::Cursor(int batch) const
{
    struct State
    {
        Sequence rows;
        qsizetype from = 0;
        LeadList read; // rows from .. from + read.size() - 1
    };
    auto state = std::make_shared<State>(State{*this, 0, {}});
    return [state, batch](qsizetype row) -> LeadPtr {
        const Sequence& s = state->rows;
        if (row < 0 || row >= s.ids.size())
            return {};
        if (const LeadPtr p = s.pinned.value(row))
            return p;
        if (row < state->from || row >= state->from + state->read.size()) {
            state->from = row;
            const qsizetype to = std::min(s.ids.size(), row + batch);
            QList<int> ids;
            for (qsizetype r = row; r < to; ++r)
                if (!s.pinned.contains(r))
                    ids.append(s.ids[r]);
            QHash<int, LeadPtr> byId;
            if (s.reader)
                for (const LeadPtr& p : s.reader(ids))
                    byId.insert(p->Id(), p);
            // Each row of the window has a place, null when pinned or not found, so row - from is
            // its index.
            state->read.clear();
            state->read.resize(to - row);
            for (qsizetype r = row; r < to; ++r)
                if (!s.pinned.contains(r))
                    state->read[r - row] = byId.value(s.ids[r]);
        }
        return state->read[row - state->from];
    };
}

// TakeSnapshot pairs the result with its rows by position, so m_siteReader has to answer in the
// order of the ids. In the fallback a row without a record gets an empty task with id 0.
QList<MiningTask> LeadRows::StoredSites(const QList<int>& rows) const
{
    QList<int> ids;
    ids.reserve(rows.size());
    for (int row : rows)
        ids.append(m_rows.at(size_t(row)).id);
    if (m_siteReader)
        return m_siteReader(ids);
    // Whole records, in batches.
    QHash<int, MiningTask> byId;
    Sequence seq;
    seq.ids = ids;
    seq.reader = m_reader;
    seq.ForEach([&byId](const LeadPtr& r) {
        byId.insert(r->Id(), {r->Id(), r->Website(), r->status(), MiningRegion::Of(*r)});
        return true;
    });
    QList<MiningTask> out;
    out.reserve(ids.size());
    for (int id : std::as_const(ids))
        out.append(byId.value(id));
    return out;
}

std::shared_ptr<ShownLeads::List> ShownLeads::s_list;

std::shared_ptr<ShownLeads::List> ShownLeads::Current()
{
    if (!s_list)
        s_list = std::make_shared<List>();
    return s_list;
}

// Subscriptions belong to a list object, so listeners of the old list hear nothing from the new
// one.
void ShownLeads::Load(const LeadList& list)
{
    s_list = std::make_shared<List>(list);
}

void ShownLeads::Install(std::shared_ptr<List> list)
{
    s_list = list ? std::move(list) : std::make_shared<List>();
}

// One done, one pending, one deep analysis and one failed row give a total of 4, done 1 and two
// tasks.
MiningSnapshot ShownLeads::TakeSnapshot()
{
    const std::shared_ptr<List> list = Current();
    MiningSnapshot s;
    // The waiting rows that are not pinned have their websites read from the store.
    QList<int> storedTasks, storedRows;
    for (int row = 0; row < list->Count(); ++row) {
        if (list->IsAbsent(row))
            continue;
        ++s.total;
        const LeadStatus status = list->StatusAt(row);
        if (status == LeadStatus::Done) {
            ++s.done;
        } else if (status == LeadStatus::Pending || status == LeadStatus::DeepAnalysis) {
            const bool pinned = list->IsPinned(row);
            const LeadPtr record = pinned ? list->At(row) : LeadPtr();
            s.tasks.append({list->IdAt(row), record ? record->Website() : QString(), status,
                            record ? MiningRegion::Of(*record) : QString()});
            if (!pinned) {
                storedTasks.append(int(s.tasks.size() - 1));
                storedRows.append(row);
            }
        }
    }
    if (storedRows.isEmpty())
        return s;
    const QList<MiningTask> sites = list->StoredSites(storedRows);
    for (qsizetype i = 0; i < storedTasks.size() && i < sites.size(); ++i) {
        s.tasks[storedTasks[i]].website = sites[i].website;
        s.tasks[storedTasks[i]].region = sites[i].region;
    }
    return s;
}

namespace {

// Id and Check are left alone: the tick belongs to the shown row.
void copyStored(Lead& shown, const Lead& stored)
{
    for (int f = 0; f < Lead::TextFieldCount; ++f)
        shown.setText(static_cast<Lead::TextField>(f), stored.text(static_cast<Lead::TextField>(f)));
    shown.setStatus(stored.status());
    shown.setClosure(stored.closure());
    shown.setUnclaimed(stored.unclaimed());
}

} // namespace

// Null records and ids of 0 or less are ignored, and of a repeated id the last record counts.
ShownLeads::StoredApplied ShownLeads::ApplyStored(const LeadList& stored, bool appendNew)
{
    StoredApplied out;
    if (stored.isEmpty())
        return out;
    const std::shared_ptr<List> list = Current();
    QHash<int, LeadPtr> byId;
    byId.reserve(stored.size());
    for (const LeadPtr& r : stored)
        if (r && r->Id() > 0)
            byId.insert(r->Id(), r);
    const QList<int> keys = byId.keys();
    // A pinned row takes the stored values in place, others take the stored record as theirs; the
    // tick stays either way. The in-place changes are announced once.
    QSet<int> shown;
    // The range starts empty and grows to span the in-place changes: rows 3 and 9 are announced as
    // 3 to 9. Replace announces its own row.
    int first = list->Count(), last = -1;
    for (int row : list->RowsOfIds(QSet<int>(keys.begin(), keys.end()))) {
        const int id = list->IdAt(row);
        if (shown.contains(id))
            continue;
        const LeadPtr fresh = byId.value(id);
        if (list->IsPinned(row)) {
            copyStored(*list->At(row), *fresh);
            first = std::min(first, row);
            last = std::max(last, row);
        } else {
            list->Replace(row, fresh);
        }
        shown.insert(id);
        ++out.updated;
    }
    if (last >= 0)
        list->NotifyChanged(first, last);
    if (!appendNew)
        return out;
    LeadList added;
    for (auto it = byId.constBegin(); it != byId.constEnd(); ++it)
        if (!shown.contains(it.key()))
            added.append(it.value());
    // In the order they were stored.
    std::sort(added.begin(), added.end(),
              [](const LeadPtr& a, const LeadPtr& b) { return a->Id() < b->Id(); });
    list->AppendRange(added);
    out.appended = static_cast<int>(added.size());
    return out;
}

// Status, time and fail cause are set even when nothing was fetched, so a null failCause clears
// that of an earlier run.
void ShownLeads::Apply(Lead& record, const MinedContacts& mined)
{
    if (mined.fieldsMined) {
        record.setEmail(mined.email);
        record.setPhone2(mined.phone2);
        record.setWhatsapp(mined.whatsapp);
        record.setFacebook(mined.facebook);
        record.setLinkedin(mined.linkedin);
        record.setTwitter(mined.twitter);
        record.setInstagram(mined.instagram);
        record.setTiktok(mined.tiktok);
    }
    record.setStatus(mined.status);
    record.setUpdatedon(mined.updatedOn);
    record.setFailCause(mined.failCause);
}

int ShownLeads::ApplyMined(const MinedBatch& batch)
{
    if (batch.isEmpty())
        return 0;
    const std::shared_ptr<List> list = Current();
    // The last value of an id wins (a record settled by both passes of one run).
    QHash<int, qsizetype> wanted;
    wanted.reserve(batch.size());
    for (qsizetype i = 0; i < batch.size(); ++i)
        wanted.insert(batch.at(i).id, i);
    QSet<int> ids;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
        ids.insert(it.key());
    const QList<int> rows = list->RowsOfIds(ids);
    // A changed row stays in memory for the rest of the run.
    list->Pin(rows);
    int applied = 0, first = list->Count(), last = -1;
    for (int row : std::as_const(rows)) {
        // Still not pinned means that no record could be read for the row, so there is nothing to
        // change.
        if (!list->IsPinned(row))
            continue;
        const LeadPtr r = list->At(row);
        Apply(*r, batch.at(wanted.value(r->Id())));
        ++applied;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    // If no row was applied, last is still -1 and NotifyChanged announces nothing.
    list->NotifyChanged(first, last);
    return applied;
}
