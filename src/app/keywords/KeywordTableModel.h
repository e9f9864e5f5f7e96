#pragma once

#include "ListTableModel.h"
#include "model/ShownKeywordTasks.h"
#include "StatusBadgeDelegate.h"

#include <array>

// The keyword task table's model over ShownKeywordTasks' list: 8 columns, the first a tick box.
class KeywordTableModel : public ListTableModel<KeywordTask>
{
    Q_OBJECT

public:
    // The columns in table order; Columns() describes each of them.
    enum class Column
    {
        Check,
        Keyword,
        Country,
        State,
        City,
        Status,
        Createdon,
        Updatedon,
        Cells, // "3/16" for a task searched in map cells
    };
    static constexpr int ColumnCount = static_cast<int>(Column::Cells) + 1;

    struct ColumnSpec
    {
        Column column;
        const char* headerKey;               // language key of the header; null = no header
        int width;                           // 0 = takes the free width
        QString (*text)(const KeywordTask&); // the cell's text; null for the tick box
    };
    static const std::array<ColumnSpec, ColumnCount>& Columns();
    static constexpr int indexOf(Column c) { return static_cast<int>(c); }

    static constexpr int StatusColumn = static_cast<int>(Column::Status);
    // The badge state of the status cell (int of BadgeState), as the badge delegate reads it.
    static constexpr int BadgeStateRole = StatusBadgeDelegate::BadgeStateRole;

    explicit KeywordTableModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};
