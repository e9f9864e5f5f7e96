#include "KeywordTableModel.h"

#include "common/Lang.h"

const QList<KeywordTableModel::Column>& KeywordTableModel::Columns()
{
    static const QList<Column> columns = {
        {"Check", nullptr, 40},
        {"Keyword", "Table_header_keyword_Keyword", 0},
        {"Country", "Table_header_keyword_Country", 120},
        {"State", "Table_header_keyword_State", 0},
        {"City", "Table_header_keyword_City", 0},
        {"Status", "Table_header_keyword_Status", 120},
        {"Createdon", "Table_header_keyword_Createdon", 145},
        {"Updatedon", "Table_header_keyword_Updatedon", 145},
    };
    return columns;
}

KeywordTableModel::KeywordTableModel(QObject* parent)
    : ListTableModel(Columns(), parent)
{
}

QVariant KeywordTableModel::data(const QModelIndex& index, int role) const
{
    const KeywordTaskPtr r = RecordAt(index.row());
    if (!r || index.column() < 0 || index.column() >= columnCount())
        return {};
    const int col = index.column();
    if (col == CheckColumn)
        return role == Qt::CheckStateRole ? QVariant(static_cast<int>(r->Check() ? Qt::Checked : Qt::Unchecked))
                                          : QVariant();
    if (col == StatusColumn) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return BadgeOf(r->status()).text;
        if (role == BadgeStateRole)
            return static_cast<int>(BadgeOf(r->status()).state);
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (col) {
    case 1:
        return r->Keyword();
    case 2:
        return r->Country();
    case 3:
        return r->State();
    case 4:
        return r->City();
    case 6:
        return r->Createdon();
    case 7:
        return r->Updatedon();
    default:
        return {};
    }
}

bool KeywordTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (index.column() != CheckColumn || role != Qt::CheckStateRole)
        return false;
    const KeywordTaskPtr r = RecordAt(index.row());
    if (!r)
        return false;
    r->setCheck(static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant KeywordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    const char* key = Columns().at(section).headerKey;
    return key ? Lang::T(QLatin1String(key), QString()) : QString();
}

Qt::ItemFlags KeywordTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == CheckColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
