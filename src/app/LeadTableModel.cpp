#include "LeadTableModel.h"

#include "common/Lang.h"
#include "StatusBadgeDelegate.h"
#include "webmine/FetchFailure.h"

namespace {

QString statusText(const Lead& r)
{
    const QString status = BadgeOf(r.status()).text;
    switch (r.closure()) {
    case PlaceClosure::Permanently:
        return status + QStringLiteral(" · ") +
               Lang::T(QStringLiteral("Lead_closed_permanently"), QStringLiteral("Permanently closed"));
    case PlaceClosure::Temporarily:
        return status + QStringLiteral(" · ") +
               Lang::T(QStringLiteral("Lead_closed_temporarily"), QStringLiteral("Temporarily closed"));
    case PlaceClosure::Open:
        break;
    }
    return status;
}

QString unclaimedText(const Lead& r)
{
    return r.unclaimed() ? Lang::T(QStringLiteral("Lead_unclaimed_yes"), QStringLiteral("Unclaimed"))
                         : QString();
}

using Column = LeadTableModel::Column;
using Kind = LeadTableModel::Kind;
constexpr Kind T = Kind::Text;
constexpr Kind N = Kind::Number;
constexpr Kind D = Kind::Date;

// clang-format off
constexpr std::array<LeadTableModel::ColumnSpec, static_cast<size_t>(Column::Count)> kColumns = {{
    {Column::Check,      nullptr,                                  34, nullptr, T, nullptr},
    {Column::Company,    "Table_header_shangjiainfo_Company",     200, [](const Lead& r) { return r.Company(); }, T, nullptr},
    {Column::Website,    "Table_header_shangjiainfo_Website",     180, [](const Lead& r) { return r.Website(); }, T, nullptr},
    {Column::Phone,      "Table_header_shangjiainfo_Phone",       120, [](const Lead& r) { return r.Phone(); }, T, nullptr},
    {Column::Categories, "Table_header_shangjiainfo_Categories",   80, [](const Lead& r) { return r.Categories(); }, T, nullptr},
    {Column::Status,     "Table_header_shangjiainfo_IsDoText",    100, statusText, T, nullptr},
    {Column::Email,      "Table_header_shangjiainfo_Email",       180, [](const Lead& r) { return r.Email(); }, T, nullptr},
    {Column::Phone2,     "Table_header_shangjiainfo_Phone2",      120, [](const Lead& r) { return r.Phone2(); }, T, nullptr},
    {Column::Whatsapp,   "Table_header_shangjiainfo_Whatsapp",    120, [](const Lead& r) { return r.Whatsapp(); }, T, nullptr},
    {Column::Facebook,   "Table_header_shangjiainfo_Facebook",    150, [](const Lead& r) { return r.Facebook(); }, T, nullptr},
    {Column::Linkedin,   "Table_header_shangjiainfo_Linkedin",    150, [](const Lead& r) { return r.Linkedin(); }, T, nullptr},
    {Column::Twitter,    "Table_header_shangjiainfo_Twitter",     150, [](const Lead& r) { return r.Twitter(); }, T, nullptr},
    {Column::Instagram,  "Table_header_shangjiainfo_Instagram",   150, [](const Lead& r) { return r.Instagram(); }, T, nullptr},
    {Column::TikTok,     "Table_header_shangjiainfo_TikTok",      150, [](const Lead& r) { return r.Tiktok(); }, T, nullptr},
    {Column::Createdon,  "Table_header_shangjiainfo_Createdon",   130, [](const Lead& r) { return r.Createdon(); }, D, nullptr},
    {Column::Updatedon,  "Table_header_shangjiainfo_Updatedon",   130, [](const Lead& r) { return r.Updatedon(); }, D, nullptr},
    {Column::Rating,             "Table_header_shangjiainfo_Rating",       60, [](const Lead& r) { return r.Rating(); }, N, "Rating"},
    {Column::ReviewCount,        "Table_header_shangjiainfo_ReviewCount",  70, [](const Lead& r) { return r.ReviewCount(); }, N, "ReviewCount"},
    {Column::PriceLevel,         "Table_header_shangjiainfo_PriceLevel",   60, [](const Lead& r) { return r.PriceLevel(); }, T, "PriceLevel"},
    {Column::MainCategory,       "Table_header_shangjiainfo_MainCategory", 120, [](const Lead& r) { return r.MainCategory(); }, T, "MainCategory"},
    {Column::StatusLine,         "Table_header_shangjiainfo_StatusLine",   150, [](const Lead& r) { return r.StatusLine(); }, T, "OpenStatus"},
    {Column::OpeningHours,       "Table_header_shangjiainfo_OpeningHours", 200, [](const Lead& r) { return r.OpeningHours(); }, T, "OpeningHours"},
    {Column::Street,             "Table_header_shangjiainfo_Street",       150, [](const Lead& r) { return r.Street(); }, T, "Street"},
    {Column::City,               "Table_header_shangjiainfo_City",         100, [](const Lead& r) { return r.City(); }, T, "City"},
    {Column::PostalCode,         "Table_header_shangjiainfo_PostalCode",    80, [](const Lead& r) { return r.PostalCode(); }, T, "PostalCode"},
    {Column::State,              "Table_header_shangjiainfo_State",        100, [](const Lead& r) { return r.State(); }, T, "State"},
    {Column::CountryCode,        "Table_header_shangjiainfo_CountryCode",   60, [](const Lead& r) { return r.CountryCode(); }, T, "CountryCode"},
    {Column::InternationalPhone, "Table_header_shangjiainfo_IntlPhone",    130, [](const Lead& r) { return r.InternationalPhone(); }, T, "IntlPhone"},
    {Column::TimeZone,           "Table_header_shangjiainfo_TimeZone",     110, [](const Lead& r) { return r.TimeZone(); }, T, "TimeZone"},
    {Column::PlaceId,            "Table_header_shangjiainfo_PlaceId",      180, [](const Lead& r) { return r.PlaceId(); }, T, "PlaceId"},
    {Column::KnowledgeGraphId,   "Table_header_shangjiainfo_KgId",         110, [](const Lead& r) { return r.KnowledgeGraphId(); }, T, "KgId"},
    {Column::ReviewsUrl,         "Table_header_shangjiainfo_ReviewsUrl",   180, [](const Lead& r) { return r.ReviewsUrl(); }, T, "ReviewsUrl"},
    {Column::Unclaimed,          "Table_header_shangjiainfo_Unclaimed",     80, unclaimedText, T, "Unclaimed"},
    {Column::SourceKeyword,      "Table_header_shangjiainfo_SearchKeyword", 120, [](const Lead& r) { return r.SourceKeyword(); }, T, "SearchKeyword"},
    {Column::SourceCountry,      "Table_header_shangjiainfo_SearchCountry", 100, [](const Lead& r) { return r.SourceCountry(); }, T, "SearchCountry"},
    {Column::SourceState,        "Table_header_shangjiainfo_SearchState",   100, [](const Lead& r) { return r.SourceState(); }, T, "SearchState"},
    {Column::SourceCity,         "Table_header_shangjiainfo_SearchCity",    100, [](const Lead& r) { return r.SourceCity(); }, T, "SearchCity"},
}};
// clang-format on

// The table is indexed by column number; an entry out of place would show one field under another's header.
constexpr bool inColumnOrder()
{
    for (size_t i = 0; i < kColumns.size(); ++i)
        if (static_cast<size_t>(kColumns[i].column) != i)
            return false;
    return true;
}
static_assert(inColumnOrder());

} // namespace

const std::array<LeadTableModel::ColumnSpec, static_cast<size_t>(LeadTableModel::Column::Count)>&
LeadTableModel::columnTable()
{
    return kColumns;
}

bool LeadTableModel::isShown(Column c, const QStringList& chosen)
{
    const char* name = spec(c).settingName;
    return !name || chosen.contains(QLatin1String(name), Qt::CaseSensitive);
}

LeadTableModel::LeadTableModel(QObject* parent) : ListTableModel(static_cast<int>(Column::Count), parent)
{
}

QVariant LeadTableModel::data(const QModelIndex& index, int role) const
{
    const LeadPtr record = index.isValid() ? RecordAt(index.row()) : nullptr;
    if (!record || index.column() >= columnCount())
        return {};
    const Lead& r = *record;
    const ColumnSpec& c = columnTable()[static_cast<size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return c.text ? QVariant(c.text(r)) : QVariant();
    case Qt::ToolTipRole:
        // The status badge's tip says why mining failed a record.
        if (c.column == Column::Status)
            return r.status() == LeadStatus::Failed && !r.FailCause().isEmpty()
                       ? QVariant(FetchFailures::Text(r.FailCause()))
                       : QVariant();
        return c.text ? QVariant(c.text(r)) : QVariant();
    case Qt::CheckStateRole:
        if (c.column == Column::Check)
            return r.Check() ? Qt::Checked : Qt::Unchecked;
        return {};
    case StatusBadgeDelegate::BadgeStateRole:
        if (c.column == Column::Status)
            return static_cast<int>(BadgeOf(r.status()).state);
        return {};
    default:
        return {};
    }
}

bool LeadTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != CheckColumn || role != Qt::CheckStateRole)
        return false;
    const LeadPtr r = RecordAt(index.row());
    if (!r)
        return false;
    r->setCheck(value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant LeadTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) {
        const char* key = columnTable()[static_cast<size_t>(section)].headerKey;
        return key ? Lang::T(QString::fromLatin1(key), QString("")) : QString();
    }
    return {};
}

Qt::ItemFlags LeadTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == CheckColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
