#include "LeadTableModel.h"

#include "StatusBadgeDelegate.h"
#include "common/Lang.h"

const QList<LeadTableModel::Column>& LeadTableModel::Columns()
{
    static const QList<Column> columns = {
        {"Check", nullptr, 34},
        {"Company", "Table_header_shangjiainfo_Company", 200},
        {"Website", "Table_header_shangjiainfo_Website", 180},
        {"Phone", "Table_header_shangjiainfo_Phone", 120},
        {"Categories", "Table_header_shangjiainfo_Categories", 80},
        {"Status", "Table_header_shangjiainfo_IsDoText", 100},
        {"Email", "Table_header_shangjiainfo_Email", 180},
        {"Phone2", "Table_header_shangjiainfo_Phone2", 120},
        {"Whatsapp", "Table_header_shangjiainfo_Whatsapp", 120},
        {"Facebook", "Table_header_shangjiainfo_Facebook", 150},
        {"Linkedin", "Table_header_shangjiainfo_Linkedin", 150},
        {"Twitter", "Table_header_shangjiainfo_Twitter", 150},
        {"Instagram", "Table_header_shangjiainfo_Instagram", 150},
        {"TikTok", "Table_header_shangjiainfo_TikTok", 150},
        {"Createdon", "Table_header_shangjiainfo_Createdon", 130},
        {"Updatedon", "Table_header_shangjiainfo_Updatedon", 130},
    };
    return columns;
}

LeadTableModel::LeadTableModel(QObject* parent)
    : ListTableModel(Columns(), parent)
{
}

namespace {

QString cellText(const Lead& r, int column)
{
    switch (column) {
    case 1: return r.Company();
    case 2: return r.Website();
    case 3: return r.Phone();
    case 4: return r.Categories();
    case 5: return BadgeOf(r.status()).text;
    case 6: return r.Email();
    case 7: return r.Phone2();
    case 8: return r.Whatsapp();
    case 9: return r.Facebook();
    case 10: return r.Linkedin();
    case 11: return r.Twitter();
    case 12: return r.Instagram();
    case 13: return r.Tiktok();
    case 14: return r.Createdon();
    case 15: return r.Updatedon();
    default: return {};
    }
}

} // namespace

QVariant LeadTableModel::data(const QModelIndex& index, int role) const
{
    const LeadPtr record = index.isValid() ? RecordAt(index.row()) : nullptr;
    if (!record)
        return {};
    const Lead& r = *record;
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return col == CheckColumn ? QVariant() : QVariant(cellText(r, col));
    case Qt::ToolTipRole:
        return col == CheckColumn || col == StatusColumn ? QVariant() : QVariant(cellText(r, col));
    case Qt::CheckStateRole:
        if (col == CheckColumn)
            return r.Check() ? Qt::Checked : Qt::Unchecked;
        return {};
    case StatusBadgeDelegate::BadgeStateRole:
        if (col == StatusColumn)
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
        const Column& c = Columns().at(section);
        return c.headerKey ? Lang::T(QString::fromLatin1(c.headerKey), QString("")) : QString();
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
