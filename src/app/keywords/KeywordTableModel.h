#pragma once

#include "ListTableModel.h"
#include "StatusBadgeDelegate.h"
#include "model/ShownKeywordTasks.h"

// The keyword task table's model over KeyWordDataManager's list: 8 columns, the first a tick box.
class KeywordTableModel : public ListTableModel<KeywordTask>
{
    Q_OBJECT

public:
    static const QList<Column>& Columns();
    enum
    {
        StatusColumn = 5,
    };
    // The badge state of the status cell (int of BadgeState), as the badge delegate reads it.
    static constexpr int BadgeStateRole = StatusBadgeDelegate::BadgeStateRole;

    explicit KeywordTableModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};
