#pragma once

#include "ListTableModel.h"
#include "model/ShownLeads.h"

#include <array>
#include <QStringList>

// The result table's model over ShownLeads' list: the tick box first, then one column per entry of
// columnTable(), in the order of enum Column.
class LeadTableModel : public ListTableModel<Lead>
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
    // How a column's values compare.
    enum class Kind
    {
        Text,
        Number,
        Date,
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
};
