/*
 * Presents a list of company records as a flat Qt table with a check box column and keeps the view
 * in step with that list. Bind swaps the list inside a model reset and subscribes one listener,
 * which splits the notifications in two. Insertions, removals and resets go straight to
 * onListChange, while changed records are parked in Pending until FlushPendingChanges turns them
 * into rows through m_rowOf. The row count and m_rowOf are the model's own copy of the list's
 * shape, so they change together, between Qt's begin and end calls.
 */
#include "ShangjiaTableModel.h"

#include "StatusBadgeDelegate.h"
#include "common/Lang.h"

#include <QFont>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <mutex>
#include <unordered_set>

// Shared between the model and the list listener, which may outlive the model by one call on a
// worker thread.
struct ShangjiaTableModel::Pending
{
    // Guards the three fields below, which the listener and the model may touch from different
    // threads.
    std::mutex mutex;
    // A set, so a record that changes many times within one tick is looked up once.
    std::unordered_set<const ShangjiaInfoModel*> records;
    // True from the first parked change until the next flush, so a burst of changes queues a
    // single timer start.
    bool scheduled = false;
    QPointer<ShangjiaTableModel> model;
};

// The position in this list is the column number. cellText, CheckColumn and StatusColumn repeat
// these numbers, so moving or inserting an entry means changing them too: Status is entry 5,
// StatusColumn is 5 and cellText answers it in case 5.
const QList<ShangjiaTableModel::Column>& ShangjiaTableModel::Columns()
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

ShangjiaTableModel::ShangjiaTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &ShangjiaTableModel::FlushPendingChanges);
}

ShangjiaTableModel::~ShangjiaTableModel()
{
    unbind();
}

// Detaches from the current list. m_list must still be the list that issued the token, so this
// runs before a new one is assigned.
void ShangjiaTableModel::unbind()
{
    if (m_list && m_token)
        m_list->Unsubscribe(m_token);
    m_token = 0;
    if (m_pending) {
        // Taking the lock waits for a listener that is inside its own locked section; one that
        // arrives later finds the model null and returns.
        std::lock_guard lock(m_pending->mutex);
        m_pending->model = nullptr;
        m_pending->records.clear();
    }
    // The lock's scope has ended by now, so the mutex is not destroyed while held.
    m_pending.reset();
}

void ShangjiaTableModel::Bind(std::shared_ptr<ShangjiainfoDataManager::List> list)
{
    beginResetModel();
    unbind();
    m_list = std::move(list);
    // Each binding gets a fresh Pending, so a late call from the previous list meets the old one,
    // whose model is already null.
    m_pending = std::make_shared<Pending>();
    m_pending->model = this;
    if (m_list) {
        m_token = m_list->Subscribe([this, pending = m_pending](const ShangjiainfoDataManager::List::Change& c) {
            // This branch can run on a worker thread, so it touches Pending alone and leaves
            // m_rows and m_rowOf to the UI thread.
            if (c.kind == ShangjiainfoDataManager::List::Change::ItemChanged) {
                std::lock_guard lock(pending->mutex);
                if (!pending->model)
                    return;
                pending->records.insert(c.item);
                if (!pending->scheduled) {
                    pending->scheduled = true;
                    // Start the tick on the model's thread; the call is dropped if the model is gone.
                    QMetaObject::invokeMethod(pending->model.data(), [m = pending->model] {
                        if (m && !m->m_flushTimer.isActive())
                            m->m_flushTimer.start();
                    }, Qt::QueuedConnection);
                }
                return;
            }
            onListChange(c); // list changes happen on the UI thread
        });
    }
    m_rows = m_list ? m_list->Count() : 0;
    rebuildRowIndex();
    endResetModel();
}

void ShangjiaTableModel::rebuildRowIndex()
{
    m_rowOf.clear();
    if (!m_list)
        return;
    m_rowOf.reserve(m_rows);
    const auto& items = m_list->Items();
    for (int i = 0; i < m_rows; ++i)
        m_rowOf.insert(items.at(i).get(), i);
}

// Expects the list to hold its new contents already, since the row index is rebuilt from Items()
// with the new count.
void ShangjiaTableModel::onListChange(const ShangjiainfoDataManager::List::Change& c)
{
    using Change = ShangjiainfoDataManager::List::Change;
    switch (c.kind) {
    case Change::Added: {
        beginInsertRows(QModelIndex(), c.index, c.index + c.count - 1);
        m_rows += c.count;
        // Appending leaves earlier rows in place, so just the new ones are indexed. With 10 rows,
        // adding 3 at index 10 gives 13 = 13 and takes this path; adding them at index 4 gives 7,
        // and the shifted rows need a full rebuild.
        if (c.index + c.count == m_rows) {
            const auto& items = m_list->Items();
            for (int i = c.index; i < m_rows; ++i)
                m_rowOf.insert(items.at(i).get(), i);
        } else {
            rebuildRowIndex();
        }
        endInsertRows();
        break;
    }
    case Change::Removed:
        beginRemoveRows(QModelIndex(), c.index, c.index + c.count - 1);
        m_rows -= c.count;
        rebuildRowIndex();
        endRemoveRows();
        break;
    case Change::Reset:
        beginResetModel();
        m_rows = m_list->Count();
        rebuildRowIndex();
        endResetModel();
        break;
    case Change::ItemChanged:
        break;
    }
}

void ShangjiaTableModel::FlushPendingChanges()
{
    if (!m_pending)
        return;
    std::unordered_set<const ShangjiaInfoModel*> touched;
    {
        std::lock_guard lock(m_pending->mutex);
        // Swapping keeps the lock short. Clearing the flag in the same step lets a change that
        // comes after it schedule the next tick.
        touched.swap(m_pending->records);
        m_pending->scheduled = false;
    }
    int first = m_rows, last = -1;
    // The pointers serve as lookup keys and are not dereferenced, because a record may have left
    // the list since it was parked.
    for (const ShangjiaInfoModel* r : touched) {
        const auto it = m_rowOf.constFind(r);
        if (it == m_rowOf.constEnd())
            continue; // no longer in the list
        first = qMin(first, *it);
        last = qMax(last, *it);
    }
    // One range spans the lowest to the highest touched row: rows 3 and 40 repaint 3 to 40. If no
    // record was found, last stays -1 and nothing is emitted.
    if (last >= first && last >= 0)
        emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

ShangjiaInfoPtr ShangjiaTableModel::RecordAt(int row) const
{
    if (!m_list || row < 0 || row >= m_rows)
        return {};
    return m_list->At(row);
}

void ShangjiaTableModel::RefreshHeaders()
{
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int ShangjiaTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ShangjiaTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(Columns().size());
}

namespace {

QString cellText(const ShangjiaInfoModel& r, int column)
{
    switch (column) {
    case 1: return r.Company();
    case 2: return r.Website();
    case 3: return r.Phone();
    case 4: return r.Categories();
    case 5: return r.Status().text;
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

QVariant ShangjiaTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || !m_list)
        return {};
    const ShangjiaInfoModel& r = *m_list->At(index.row());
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
            return static_cast<int>(r.Status().state);
        return {};
    default:
        return {};
    }
}

bool ShangjiaTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_rows || index.column() != CheckColumn || role != Qt::CheckStateRole)
        return false;
    // Checked alone sets the mark; a partially checked value clears it.
    m_list->At(index.row())->setCheck(value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant ShangjiaTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) {
        const Column& c = Columns().at(section);
        // The text is looked up on every call, which is why RefreshHeaders needs only to emit a
        // signal.
        return c.headerKey ? Lang::T(QString::fromLatin1(c.headerKey), QString("")) : QString();
    }
    return {};
}

Qt::ItemFlags ShangjiaTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == CheckColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
