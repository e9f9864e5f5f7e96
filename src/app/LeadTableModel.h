#pragma once

#include "ListTableModel.h"
#include "model/ShownLeads.h"

// The result table's model over ShangjiainfoDataManager's list: 16 columns, the first a tick box.
class LeadTableModel : public ListTableModel<Lead>
{
    Q_OBJECT
public:
    static const QList<Column>& Columns();
    enum
    {
        StatusColumn = 5,
    };

    explicit LeadTableModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};
