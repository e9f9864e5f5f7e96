#pragma once

#include "StatusBadgeDelegate.h"
#include "model/KeyWordDataManager.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>

#include <memory>

// The keyword task table's model over KeyWordDataManager's list: 8 columns, the first a tick box.
// The list changes on the UI thread; a record's change may come from any thread and is applied on
// the UI thread.
class KeywordTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Column
    {
        const char* key;       // record property shown
        const char* headerKey; // language key of the header; null = no header
        int width;             // 0 = takes the free width
    };
    static const QList<Column>& Columns();
    enum
    {
        CheckColumn = 0,
        StatusColumn = 5,
    };
    // The badge state of the status cell (int of BadgeState), as the badge delegate reads it.
    static constexpr int BadgeStateRole = StatusBadgeDelegate::BadgeStateRole;

    explicit KeywordTableModel(QObject* parent = nullptr);
    ~KeywordTableModel() override;

    // Shows the given list; called again whenever the holder's list is replaced.
    void Bind(std::shared_ptr<KeyWordDataManager::List> list);
    KeyWordListPtr RecordAt(int row) const;
    // The records whose tick box is set, in table order.
    KeyWordList CheckedRecords() const;
    void SetAllChecked(bool checked);
    void RefreshHeaders();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void onChange(const KeyWordDataManager::List::Change& c);
    void recordChanged(const KeyWordListModel* record, const QString& property);
    void rebuildRowIndex();
    void unbind();

    std::shared_ptr<KeyWordDataManager::List> m_list;
    KeyWordDataManager::List::Token m_token = 0;
    QHash<const KeyWordListModel*, int> m_rowOf;
    bool m_muted = false;
    // Lets a queued change find out that this model is gone.
    std::shared_ptr<QPointer<KeywordTableModel>> m_self;
};
