#include "LeadTableModel.h"

#include "common/Lang.h"
#include "StatusBadgeDelegate.h"

#include <QDateTime>
#include <QLocale>

namespace {

QString statusText(const Lead& r)
{
    return BadgeOf(r.status()).text;
}

using Column = LeadTableModel::Column;

// clang-format off
constexpr std::array<LeadTableModel::ColumnSpec, static_cast<size_t>(Column::Count)> kColumns = {{
    {Column::Check,      nullptr,                                  34, nullptr, LeadTableModel::SortKind::Number},
    {Column::Company,    "Table_header_shangjiainfo_Company",     200, [](const Lead& r) { return r.Company(); }},
    {Column::Website,    "Table_header_shangjiainfo_Website",     180, [](const Lead& r) { return r.Website(); }},
    {Column::Phone,      "Table_header_shangjiainfo_Phone",       120, [](const Lead& r) { return r.Phone(); }},
    {Column::Categories, "Table_header_shangjiainfo_Categories",   80, [](const Lead& r) { return r.Categories(); }},
    {Column::Status,     "Table_header_shangjiainfo_IsDoText",    100, statusText},
    {Column::Email,      "Table_header_shangjiainfo_Email",       180, [](const Lead& r) { return r.Email(); }},
    {Column::Phone2,     "Table_header_shangjiainfo_Phone2",      120, [](const Lead& r) { return r.Phone2(); }},
    {Column::Whatsapp,   "Table_header_shangjiainfo_Whatsapp",    120, [](const Lead& r) { return r.Whatsapp(); }},
    {Column::Facebook,   "Table_header_shangjiainfo_Facebook",    150, [](const Lead& r) { return r.Facebook(); }},
    {Column::Linkedin,   "Table_header_shangjiainfo_Linkedin",    150, [](const Lead& r) { return r.Linkedin(); }},
    {Column::Twitter,    "Table_header_shangjiainfo_Twitter",     150, [](const Lead& r) { return r.Twitter(); }},
    {Column::Instagram,  "Table_header_shangjiainfo_Instagram",   150, [](const Lead& r) { return r.Instagram(); }},
    {Column::TikTok,     "Table_header_shangjiainfo_TikTok",      150, [](const Lead& r) { return r.Tiktok(); }},
    {Column::Createdon,  "Table_header_shangjiainfo_Createdon",   130, [](const Lead& r) { return r.Createdon(); }, LeadTableModel::SortKind::Date},
    {Column::Updatedon,  "Table_header_shangjiainfo_Updatedon",   130, [](const Lead& r) { return r.Updatedon(); }, LeadTableModel::SortKind::Date},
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
        return c.text && c.column != Column::Status ? QVariant(c.text(r)) : QVariant();
    case Qt::CheckStateRole:
        if (c.column == Column::Check)
            return r.Check() ? Qt::Checked : Qt::Unchecked;
        return {};
    case SortKeyRole:
        if (c.column == Column::Check)
            return r.Check() ? 1.0 : 0.0;
        return SortKey(c.sortKind, c.text ? c.text(r) : QString());
    case StatusBadgeDelegate::BadgeStateRole:
        if (c.column == Column::Status)
            return static_cast<int>(BadgeOf(r.status()).state);
        return {};
    default:
        return {};
    }
}

QVariant LeadTableModel::SortKey(SortKind kind, const QString& text)
{
    switch (kind) {
    case SortKind::Text:
        return text;
    case SortKind::Number: {
        QString digits = text.trimmed();
        digits.remove(QLatin1Char(',')).remove(QLatin1Char(' '));
        bool ok = false;
        const double value = QLocale::c().toDouble(digits, &ok);
        return ok ? QVariant(value) : QVariant();
    }
    case SortKind::Date: {
        const QString t = text.trimmed();
        QDateTime d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!d.isValid())
            d = QDateTime::fromString(t, Qt::ISODate);
        if (!d.isValid())
            d = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
        return d.isValid() ? QVariant(d) : QVariant();
    }
    }
    return {};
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

LeadSortProxy::LeadSortProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(LeadTableModel::SortKeyRole);
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void LeadSortProxy::sort(int column, Qt::SortOrder order)
{
    // The collation follows the language chosen when the user sorts.
    const QLocale locale(Lang::CurrentCulture() == QLatin1String("zh-CN") ? QStringLiteral("zh_CN")
                                                                          : QStringLiteral("en_US"));
    if (m_collator.locale() != locale)
        m_collator.setLocale(locale);
    QSortFilterProxyModel::sort(column, order);
}

bool LeadSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant a = left.data(sortRole());
    const QVariant b = right.data(sortRole());
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && b.isValid(); // empty cells first
    switch (a.typeId()) {
    case QMetaType::Double:
        return a.toDouble() < b.toDouble();
    case QMetaType::QDateTime:
        return a.toDateTime() < b.toDateTime();
    default:
        return m_collator.compare(a.toString(), b.toString()) < 0;
    }
}
