#pragma once

#include "ListTableModel.h"
#include "model/ShownLeads.h"

#include <array>
#include <functional>
#include <optional>
#include <QCollator>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <vector>

// The result table's model over ShownLeads' list: the tick box first, then one column per entry of
// columnTable(), in the order of enum Column. A row's record is read with its page when the view
// first asks for it.
class LeadTableModel : public ListTableModel<Lead, LeadRows>
{
    Q_OBJECT
public:
    enum class Column
    {
        Check,
        Company,
        Website,
        Phone,
        Categories,
        Status,
        Email,
        Phone2,
        Whatsapp,
        Facebook,
        Linkedin,
        Twitter,
        Instagram,
        TikTok,
        Createdon,
        Updatedon,
        // Place details; shown when the column settings name them.
        Rating,
        ReviewCount,
        PriceLevel,
        MainCategory,
        StatusLine,
        OpeningHours,
        Street,
        City,
        PostalCode,
        State,
        CountryCode,
        InternationalPhone,
        TimeZone,
        PlaceId,
        KnowledgeGraphId,
        ReviewsUrl,
        Unclaimed,
        SourceKeyword,
        SourceCountry,
        SourceState,
        SourceCity,
        Count
    };
    // How a column's cells compare when the table is sorted by it.
    enum class Kind
    {
        Text,   // by name, in the language's collation
        Number, // "9" before "10"; cells that hold no number go first
        Date,   // "yyyy-MM-dd HH:mm:ss"; cells that hold no date go first
    };
    struct ColumnSpec
    {
        Column column;
        const char* headerKey;          // language key of the header; null = no header
        int width;                      // first width in pixels
        QString (*text)(const Lead& r); // cell text; null = none (the tick box)
        Kind kind;
        // Name in the column settings (visible_columns); null = always shown.
        const char* settingName;
    };
    // The value a cell sorts by (SortKeyRole): a double, the date as the number yyyyMMddHHmmss
    // or the text; invalid when a number or date cell holds none.
    static constexpr int SortKeyRole = Qt::UserRole + 2;
    static QVariant SortKey(Kind kind, const QString& text);
    // One entry per column, in column order.
    static const std::array<ColumnSpec, static_cast<size_t>(Column::Count)>& columnTable();
    static const ColumnSpec& spec(Column c) { return columnTable()[static_cast<size_t>(c)]; }
    static int columnWidth(Column c) { return spec(c).width; }
    static constexpr int columnIndex(Column c) { return static_cast<int>(c); }
    // Whether the table shows the column under these column settings (names of visible_columns).
    static bool isShown(Column c, const QStringList& chosen);

    static constexpr int StatusColumn = static_cast<int>(Column::Status);

    explicit LeadTableModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Every row's SortKeyRole value in a column, by row: the records not in memory are read in
    // large batches instead of page by page, in parts at once.
    std::vector<QVariant> SortKeys(int column) const;

private:
    static QVariant sortValue(const ColumnSpec& c, const Lead& r, bool checked);
};

// The table's order on a header click: each column sorts by its kind, so numbers and dates are
// compared as such. Rows map back to the records, so ticks, the context menu and live updates
// reach the right ones; column -1 is the stored order.
class LeadSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit LeadSortProxy(QObject* parent = nullptr);

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    void setSourceModel(QAbstractItemModel* source) override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // A source row's key, made once per row and sort column: a sort of 380,000 rows compares
    // millions of times, too often to read the cell and collate its text each time.
    struct Key
    {
        bool made = false;
        bool valid = false;
        double number = 0;
        std::optional<QCollatorSortKey> text;
    };
    const Key& keyOf(int sourceRow) const;
    const Key& keyOf(int sourceRow, int column) const;
    static Key makeKey(const QVariant& v, const QCollator& collator);
    void forgetKeys(int first, int last);
    void makeAllKeys(int column);

    QCollator m_collator;
    mutable std::vector<Key> m_keys; // by source row
    QList<QMetaObject::Connection> m_sourceConnections;
};
