#pragma once

#include "model/ObservableList.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <mutex>
#include <unordered_set>

// A table over an ObservableList of records, one row a record. The derived model names the columns
// and fills the cells.
// The list changes on the UI thread only; record properties may change on any thread. Those changes
// are collected and applied once per tick as one dataChanged over the touched rows, so a busy run
// cannot flood the view.
template <typename Record>
class ListTableModel : public QAbstractTableModel
{
public:
    using RecordList = ObservableList<Record>;
    using RecordPtr = typename RecordList::Ptr;
    static constexpr int FlushIntervalMs = 100;
    // Every record has a tick box, shown first.
    enum
    {
        CheckColumn = 0,
    };

    struct Column
    {
        const char* key;       // record property shown
        const char* headerKey; // language key of the header; null = no header
        int width;             // 0 = takes the free width
    };

    ~ListTableModel() override { unbind(); }

    // Shows the given list (null = empty); called again whenever the holder's list is replaced.
    void Bind(std::shared_ptr<RecordList> list)
    {
        beginResetModel();
        unbind();
        m_list = std::move(list);
        m_pending = std::make_shared<Pending>();
        m_pending->model = this;
        if (m_list)
            m_token = m_list->Subscribe([this, pending = m_pending](const typename RecordList::Change& c) {
                if (c.kind == RecordList::Change::ItemChanged)
                    collect(*pending, c.item);
                else
                    onListChange(c); // list changes happen on the UI thread
            });
        m_rows = m_list ? m_list->Count() : 0;
        rebuildRowIndex();
        endResetModel();
    }
    const std::shared_ptr<RecordList>& List() const { return m_list; }

    RecordPtr RecordAt(int row) const
    {
        // The list is already shorter while a removal is being announced.
        if (!m_list || row < 0 || row >= m_rows || row >= m_list->Count())
            return {};
        return m_list->At(row);
    }

    // The records whose tick box is set, in table order.
    QList<RecordPtr> CheckedRecords() const
    {
        QList<RecordPtr> out;
        if (m_list)
            for (const auto& r : m_list->Items())
                if (r && r->Check())
                    out.append(r);
        return out;
    }

    void SetAllChecked(bool checked)
    {
        if (!m_list)
            return;
        for (const auto& r : m_list->Items())
            if (r)
                r->setCheck(checked);
        FlushPendingChanges(); // one repaint now instead of one per record
    }

    // Re-reads the header texts (language change).
    void RefreshHeaders() { emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1); }

    // Applies collected record changes now (the tick does this by itself).
    void FlushPendingChanges()
    {
        if (!m_pending)
            return;
        std::unordered_set<const Record*> touched;
        {
            std::lock_guard lock(m_pending->mutex);
            touched.swap(m_pending->records);
            m_pending->scheduled = false;
        }
        int first = m_rows, last = -1;
        for (const Record* r : touched) {
            const auto it = m_rowOf.constFind(r);
            if (it == m_rowOf.constEnd())
                continue; // no longer in the list
            first = qMin(first, *it);
            last = qMax(last, *it);
        }
        if (last >= first && last >= 0)
            emit dataChanged(index(first, 0), index(last, columnCount() - 1));
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
    }

protected:
    ListTableModel(const QList<Column>& columns, QObject* parent)
        : QAbstractTableModel(parent), m_columns(columns)
    {
        m_flushTimer.setSingleShot(true);
        m_flushTimer.setInterval(FlushIntervalMs);
        QObject::connect(&m_flushTimer, &QTimer::timeout, this, [this] { FlushPendingChanges(); });
    }

private:
    // Shared between the model and the list listener, which may outlive the model by one call on a
    // worker thread.
    struct Pending
    {
        std::mutex mutex;
        std::unordered_set<const Record*> records;
        bool scheduled = false;
        QPointer<ListTableModel> model;
    };

    static void collect(Pending& pending, const Record* record)
    {
        std::lock_guard lock(pending.mutex);
        if (!pending.model)
            return;
        pending.records.insert(record);
        if (pending.scheduled)
            return;
        pending.scheduled = true;
        // Start the tick on the model's thread; the call is dropped if the model is gone.
        QMetaObject::invokeMethod(pending.model.data(), [m = pending.model] {
            if (m && !m->m_flushTimer.isActive())
                m->m_flushTimer.start();
        }, Qt::QueuedConnection);
    }

    void onListChange(const typename RecordList::Change& c)
    {
        using Change = typename RecordList::Change;
        switch (c.kind) {
        case Change::Added:
            beginInsertRows(QModelIndex(), c.index, c.index + c.count - 1);
            m_rows += c.count;
            if (c.index + c.count == m_rows)
                indexRows(c.index);
            else
                rebuildRowIndex();
            endInsertRows();
            break;
        case Change::Removed:
            beginRemoveRows(QModelIndex(), c.index, c.index + c.count - 1);
            m_rows -= c.count;
            rebuildRowIndex();
            endRemoveRows();
            break;
        case Change::Reset:
            beginResetModel();
            m_rows = m_list->Count();
            rebuildRowIndex();
            endResetModel();
            break;
        case Change::ItemChanged:
            break;
        }
    }

    void rebuildRowIndex()
    {
        m_rowOf.clear();
        m_rowOf.reserve(m_rows);
        indexRows(0);
    }
    void indexRows(int from)
    {
        if (!m_list)
            return;
        const auto& items = m_list->Items();
        for (int i = from; i < m_rows; ++i)
            m_rowOf.insert(items.at(i).get(), i);
    }

    void unbind()
    {
        if (m_list && m_token)
            m_list->Unsubscribe(m_token);
        m_token = 0;
        if (m_pending) {
            std::lock_guard lock(m_pending->mutex);
            m_pending->model = nullptr;
            m_pending->records.clear();
        }
        m_pending.reset();
    }

    const QList<Column>& m_columns;
    std::shared_ptr<RecordList> m_list;
    typename RecordList::Token m_token = 0;
    std::shared_ptr<Pending> m_pending;
    QHash<const Record*, int> m_rowOf;
    int m_rows = 0;
    QTimer m_flushTimer;
};
