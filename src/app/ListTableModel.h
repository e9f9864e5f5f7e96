#pragma once

#include "model/ObservableList.h"

#include <memory>
#include <QAbstractTableModel>

// A table over an ObservableList of records, one row a record. The derived model names the columns
// and fills the cells. The list type gives Count, At, the tick boxes and the change announcements
// as ObservableList does. The list and its records change on the UI thread only; a batch of changed
// records reaches the view as one dataChanged over the rows it touched.
template <typename Record, typename RecordListType = ObservableList<Record>>
class ListTableModel : public QAbstractTableModel
{
public:
    using RecordList = RecordListType;
    using RecordPtr = std::shared_ptr<Record>;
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
        if (m_list)
            m_token = m_list->Subscribe([this](const typename RecordList::Change& c) { onListChange(c); });
        m_rows = m_list ? m_list->Count() : 0;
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
    QList<RecordPtr> CheckedRecords() const { return m_list ? m_list->CheckedRecords() : QList<RecordPtr>(); }

    void SetAllChecked(bool checked)
    {
        if (!m_list)
            return;
        m_list->SetAllChecked(checked);
        if (m_rows > 0) // one repaint instead of one per record
            emit dataChanged(index(0, CheckColumn), index(m_rows - 1, CheckColumn), {Qt::CheckStateRole});
    }

    // Re-reads the header texts (language change).
    void RefreshHeaders() { emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_columnCount;
    }

protected:
    ListTableModel(const QList<Column>& columns, QObject* parent)
        : QAbstractTableModel(parent), m_columnCount(static_cast<int>(columns.size()))
    {
    }
    // For a model that keeps its own column table.
    ListTableModel(int columnCount, QObject* parent) : QAbstractTableModel(parent), m_columnCount(columnCount)
    {
    }

private:
    void onListChange(const typename RecordList::Change& c)
    {
        using Change = typename RecordList::Change;
        switch (c.kind) {
        case Change::Added:
            beginInsertRows(QModelIndex(), c.index, c.index + c.count - 1);
            m_rows += c.count;
            endInsertRows();
            break;
        case Change::Removed:
            beginRemoveRows(QModelIndex(), c.index, c.index + c.count - 1);
            m_rows -= c.count;
            endRemoveRows();
            break;
        case Change::Reset:
            beginResetModel();
            m_rows = m_list->Count();
            endResetModel();
            break;
        case Change::ItemsChanged:
            if (c.count > 0 && c.index + c.count <= m_rows)
                emit dataChanged(index(c.index, 0), index(c.index + c.count - 1, columnCount() - 1));
            break;
        }
    }

    void unbind()
    {
        if (m_list && m_token)
            m_list->Unsubscribe(m_token);
        m_token = 0;
    }

    int m_columnCount = 0;
    std::shared_ptr<RecordList> m_list;
    typename RecordList::Token m_token = 0;
    int m_rows = 0;
};
