#include "KeywordTableModel.h"

#include "common/Lang.h"

#include <QCoreApplication>
#include <QThread>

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
    : QAbstractTableModel(parent), m_self(std::make_shared<QPointer<KeywordTableModel>>(this))
{
}

KeywordTableModel::~KeywordTableModel()
{
    unbind();
}

void KeywordTableModel::unbind()
{
    if (m_list && m_token)
        m_list->Unsubscribe(m_token);
    m_token = 0;
}

void KeywordTableModel::Bind(std::shared_ptr<KeyWordDataManager::List> list)
{
    beginResetModel();
    unbind();
    m_list = std::move(list);
    if (m_list) {
        QThread* ui = thread();
        m_token = m_list->Subscribe([self = m_self, ui](const KeyWordDataManager::List::Change& c) {
            if (QThread::currentThread() == ui) {
                if (*self)
                    (*self)->onChange(c);
                return;
            }
            // Only record changes come from other threads; the record is named, not its row.
            if (c.kind != KeyWordDataManager::List::Change::ItemChanged)
                return;
            const KeyWordListModel* r = c.item;
            const QString prop = c.property;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, r, prop] {
                    if (*self)
                        (*self)->recordChanged(r, prop);
                },
                Qt::QueuedConnection);
        });
    }
    rebuildRowIndex();
    endResetModel();
}

void KeywordTableModel::rebuildRowIndex()
{
    m_rowOf.clear();
    if (!m_list)
        return;
    m_rowOf.reserve(m_list->Count());
    for (int i = 0; i < m_list->Count(); ++i)
        m_rowOf.insert(m_list->At(i).get(), i);
}

void KeywordTableModel::onChange(const KeyWordDataManager::List::Change& c)
{
    using Change = KeyWordDataManager::List::Change;
    switch (c.kind) {
    case Change::ItemChanged:
        if (!m_muted)
            recordChanged(c.item, c.property);
        break;
    case Change::Added:
    case Change::Removed:
    case Change::Reset:
        // The list has already changed when it reports; a reset keeps the rows honest.
        beginResetModel();
        rebuildRowIndex();
        endResetModel();
        break;
    }
}

void KeywordTableModel::recordChanged(const KeyWordListModel* record, const QString& property)
{
    const auto it = m_rowOf.constFind(record);
    if (it == m_rowOf.cend())
        return;
    int column = -1;
    const auto& cols = Columns();
    for (int i = 0; i < cols.size(); ++i)
        if (property == QLatin1String(cols.at(i).key))
            column = i;
    if (column < 0)
        return;
    const QModelIndex i = index(*it, column);
    emit dataChanged(i, i);
}

KeyWordListPtr KeywordTableModel::RecordAt(int row) const
{
    if (!m_list || row < 0 || row >= m_list->Count())
        return {};
    return m_list->At(row);
}

KeyWordList KeywordTableModel::CheckedRecords() const
{
    KeyWordList out;
    if (!m_list)
        return out;
    for (const auto& r : m_list->Items())
        if (r && r->Check())
            out.append(r);
    return out;
}

void KeywordTableModel::SetAllChecked(bool checked)
{
    if (!m_list || m_list->Count() == 0)
        return;
    // One repaint of the column instead of one per record.
    m_muted = true;
    for (const auto& r : m_list->Items())
        if (r)
            r->setCheck(checked);
    m_muted = false;
    emit dataChanged(index(0, CheckColumn), index(rowCount() - 1, CheckColumn), {Qt::CheckStateRole});
}

void KeywordTableModel::RefreshHeaders()
{
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int KeywordTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_list ? 0 : m_list->Count();
}

int KeywordTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(Columns().size());
}

QVariant KeywordTableModel::data(const QModelIndex& index, int role) const
{
    const KeyWordListPtr r = RecordAt(index.row());
    if (!r || index.column() < 0 || index.column() >= columnCount())
        return {};
    const int col = index.column();
    if (col == CheckColumn)
        return role == Qt::CheckStateRole ? QVariant(static_cast<int>(r->Check() ? Qt::Checked : Qt::Unchecked))
                                          : QVariant();
    if (col == StatusColumn) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return r->Status().text;
        if (role == BadgeStateRole)
            return static_cast<int>(r->Status().state);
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
    const KeyWordListPtr r = RecordAt(index.row());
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
