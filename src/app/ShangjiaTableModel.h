#pragma once

#include "model/ShangjiainfoDataManager.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QTimer>

#include <memory>

// The result table's model over ShangjiainfoDataManager's list. The list changes on the UI thread
// only; record properties may change on any thread. Those changes are collected and applied once
// per tick as one dataChanged over the touched rows, so a busy mining run cannot flood the UI.
class ShangjiaTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Column
    {
        const char* key;       // record property shown
        const char* headerKey; // language key of the header; null = no header
        int width;
    };
    static const QList<Column>& Columns();
    enum
    {
        CheckColumn = 0,
        StatusColumn = 5,
    };
    static constexpr int FlushIntervalMs = 100;

    explicit ShangjiaTableModel(QObject* parent = nullptr);
    ~ShangjiaTableModel() override;

    // Shows the given list (null = empty); called again whenever the holder's list is replaced.
    void Bind(std::shared_ptr<ShangjiainfoDataManager::List> list);
    const std::shared_ptr<ShangjiainfoDataManager::List>& List() const { return m_list; }
    ShangjiaInfoPtr RecordAt(int row) const;
    // Re-reads the header texts (language change).
    void RefreshHeaders();
    // Applies collected record changes now (the tick does this by itself).
    void FlushPendingChanges();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Pending;
    void onListChange(const ShangjiainfoDataManager::List::Change& c);
    void rebuildRowIndex();
    void unbind();

    std::shared_ptr<ShangjiainfoDataManager::List> m_list;
    ShangjiainfoDataManager::List::Token m_token = 0;
    std::shared_ptr<Pending> m_pending;
    QHash<const ShangjiaInfoModel*, int> m_rowOf;
    int m_rows = 0;
    QTimer m_flushTimer;
};
