/*
 * Answers the table view's questions about keyword tasks from one static list of column specs,
 * which gives each column its header key, width and text function. The constructor hands the base
 * class the same columns in its own type, while data() and headerData() find the spec by column
 * index. Position in the list and value of the enum must therefore agree. Only the tick column can
 * be changed, and a tick is kept in the task itself through setCheck().
 */
#include "KeywordTableModel.h"

#include "common/Lang.h"

const std::array<KeywordTableModel::ColumnSpec, KeywordTableModel::ColumnCount>& KeywordTableModel::Columns()
{
    using T = const KeywordTask&;
    // The order must follow the enum, because a cell's column index is used directly as the index
    // into this array. The tick column alone has no text function.
    static const std::array<ColumnSpec, ColumnCount> columns = {{
        {Column::Check, nullptr, 40, nullptr},
        {Column::Keyword, "Table_header_keyword_Keyword", 0, [](T t) { return t.Keyword(); }},
        {Column::Country, "Table_header_keyword_Country", 120, [](T t) { return t.Country(); }},
        {Column::State, "Table_header_keyword_State", 0, [](T t) { return t.State(); }},
        {Column::City, "Table_header_keyword_City", 0, [](T t) { return t.City(); }},
        {Column::Status, "Table_header_keyword_Status", 120, [](T t) { return BadgeOf(t.status()).text; }},
        {Column::Createdon, "Table_header_keyword_Createdon", 145, [](T t) { return t.Createdon(); }},
        {Column::Updatedon, "Table_header_keyword_Updatedon", 145, [](T t) { return t.Updatedon(); }},
        {Column::Cells, "Table_header_keyword_Cells", 90,
         [](T t) {
             // A task with 3 of 16 cells done shows "3/16"; a total of 0 leaves the cell empty.
             return t.CellsTotal() > 0 ? QStringLiteral("%1/%2").arg(t.CellsDone()).arg(t.CellsTotal())
                                       : QString();
         }},
    }};
    return columns;
}

namespace {

// The base class counts the columns from a list of its own kind.
const QList<ListTableModel<KeywordTask>::Column>& baseColumns()
{
    // Static, so the reference given to the base class stays valid however long it is kept.
    static const QList<ListTableModel<KeywordTask>::Column> columns = [] {
        QList<ListTableModel<KeywordTask>::Column> out;
        for (const auto& c : KeywordTableModel::Columns())
            out.append({nullptr, c.headerKey, c.width});
        return out;
    }();
    return columns;
}

} // namespace

KeywordTableModel::KeywordTableModel(QObject* parent) : ListTableModel(baseColumns(), parent)
{
    // Runs in debug builds only, like any Q_ASSERT; a spec out of enum order would put a column's
    // text, header and width in another's place.
    for (int i = 0; i < ColumnCount; ++i)
        Q_ASSERT(Columns().at(i).column == static_cast<Column>(i));
}

QVariant KeywordTableModel::data(const QModelIndex& index, int role) const
{
    const KeywordTaskPtr r = RecordAt(index.row());
    // Tested before Columns().at(), which throws on an index out of range.
    if (!r || index.column() < 0 || index.column() >= columnCount())
        return {};
    const ColumnSpec& spec = Columns().at(index.column());
    // The tick column answers every role here, since calling its null text function below would
    // crash.
    if (spec.column == Column::Check)
        return role == Qt::CheckStateRole
                   ? QVariant(static_cast<int>(r->Check() ? Qt::Checked : Qt::Unchecked))
                   : QVariant();
    if (spec.column == Column::Status && role == BadgeStateRole)
        return static_cast<int>(BadgeOf(r->status()).state);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    return spec.text(*r);
}

bool KeywordTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (index.column() != CheckColumn || role != Qt::CheckStateRole)
        return false;
    const KeywordTaskPtr r = RecordAt(index.row());
    if (!r)
        return false;
    // Only Qt::Checked sets the tick; a partly checked value clears it.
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
