/*
 * Shows the keyword tasks and runs the right-click commands on them. A menu item carries a command
 * word to runCommand(): an export only emits a signal, while a reset or delete collects the ids of
 * the ticked tasks and runs a store function on the thread pool. The result comes back on the
 * table's own thread, where a success is passed on through storeChanged() and a failure is shown
 * at once. The rows are not touched after a command; the listener has to load them again with
 * showTasks() and take the loading panel down.
 */
#include "KeywordTaskTable.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "Dialogs.h"
#include "keywords/KeywordIcons.h"
#include "keywords/KeywordTableModel.h"
#include "LangUi.h"
#include "LoadingOverlay.h"
#include "model/ShownKeywordTasks.h"
#include "StatusBadgeDelegate.h"
#include "storage/LeadStore.h"

#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QString T(const char* key, const QString& fallback)
{
    return Lang::T(QLatin1String(key), fallback);
}

} // namespace

KeywordTaskTable::KeywordTaskTable(QWidget* parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("table_keyword"));
    paneldata_Loading = new LoadingOverlay(this);
    paneldata_Loading->setObjectName(QStringLiteral("paneldata_Loading"));

    m_model = new KeywordTableModel(this);
    // Set before setUpColumns(), because the header has no sections to size until a model gives it
    // columns.
    setModel(m_model);
    setItemDelegateForColumn(KeywordTableModel::StatusColumn, new StatusBadgeDelegate(this));
    setStyleSheet(QStringLiteral("QTableView { background: white; }"));
    QFont f = font();
    f.setPointSizeF(10.5);
    setFont(f);
    horizontalHeader()->setFont(f);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(30);
    horizontalHeader()->setFixedHeight(30);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setWordWrap(false);
    setIconSize(QSize(14, 14));
    setUpColumns();
    // A table's cells get their mouse events through the viewport, so a filter on the table itself
    // would miss the clicks on rows.
    viewport()->installEventFilter(this);
    buildMenu();
}

void KeywordTaskTable::setUpColumns()
{
    auto* header = horizontalHeader();
    header->setHighlightSections(false);
    for (const auto& col : KeywordTableModel::Columns()) {
        const int i = KeywordTableModel::indexOf(col.column);
        // Columns with a width start at it and can be dragged, except the tick column, which is
        // fixed. Those with width 0 share the room that is left.
        if (col.width > 0) {
            header->setSectionResizeMode(i, col.column == KeywordTableModel::Column::Check
                                                ? QHeaderView::Fixed
                                                : QHeaderView::Interactive);
            header->resizeSection(i, col.width);
        } else {
            header->setSectionResizeMode(i, QHeaderView::Stretch);
        }
    }
    // A click on the tick column's header ticks or clears every row.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section != KeywordTableModel::CheckColumn || m_model->rowCount() == 0)
            return;
        // With 5 rows and 3 ticked, 3 differs from 5 and all become ticked; with all 5 ticked the
        // same click clears them.
        m_model->SetAllChecked(m_model->CheckedRecords().size() != m_model->rowCount());
    });
}

// Built once; its items are named for the language keys.
void KeywordTaskTable::buildMenu()
{
    menu_table = new QMenu(this);
    menu_table->setObjectName(QStringLiteral("menu_table"));
    QFont mf = menu_table->font();
    mf.setPointSizeF(10);
    menu_table->setFont(mf);
    auto addItem = [this](const char* name, const QString& word, const char* icon) {
        QAction* a = menu_table->addAction(KeywordIcons::Icon(icon), word);
        a->setObjectName(QLatin1String(name));
        // The command word is kept apart from the visible text, so runCommand() recognises it
        // whatever the item's label reads.
        a->setData(word);
    };
    addItem("Table_keyword_R_Reset", QStringLiteral("Reset"), "menu_reset");
    addItem("Table_keyword_R_Delete", QStringLiteral("Delete"), "menu_delete");
    menu_table->addSeparator();
    addItem("Table_keyword_R_Export", QStringLiteral("Export"), "save");
    connect(menu_table, &QMenu::triggered, this, [this](QAction* a) { runCommand(a->data().toString()); });
    LangUi::AttachContextMenu(this, menu_table);
}

void KeywordTaskTable::showTasks(const KeywordTaskList& list)
{
    // Load() has to come before Bind(), which takes the list that Current() returns afterwards.
    // The count is announced on every call, even if the number is the same as before.
    ShownKeywordTasks::Load(list);
    m_model->Bind(ShownKeywordTasks::Current());
    emit countChanged(m_model->rowCount());
}

void KeywordTaskTable::setLoading(bool visible)
{
    paneldata_Loading->setVisible(visible);
    if (visible)
        paneldata_Loading->raise();
}

bool KeywordTaskTable::eventFilter(QObject* watched, QEvent* event)
{
    // The menu opens on release, at the mouse position. The release is swallowed even while the
    // menu is blocked, so a right click does nothing more in that state.
    if (watched == viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton) {
            if (!m_menuBlocked)
                menu_table->popup(me->globalPosition().toPoint());
            return true;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void KeywordTaskTable::runCommand(const QString& command)
{
    // An export needs no ticked rows, so it leaves before the check for them. An unknown word also
    // leaves early and brings up no notice.
    if (command == QLatin1String("Export")) {
        emit exportRequested();
        return;
    }
    if (command != QLatin1String("Reset") && command != QLatin1String("Delete"))
        return;
    const KeywordTaskList rows = m_model->CheckedRecords();
    if (rows.isEmpty()) {
        Dialogs::NoticeWarning(this, T("MesageText_check_the_rows", QStringLiteral("请勾选数据行")));
        return;
    }
    if (command == QLatin1String("Reset"))
        resetRows(rows);
    else
        deleteRows(rows);
}

void KeywordTaskTable::resetRows(const KeywordTaskList& rows)
{
    // A reset starts without a question, unlike a delete. Otherwise the two differ only in the
    // store function and the texts they pass on.
    runRowCommand(rows, &LeadStore::ResetKeywordTasks, T("MesageText_Reset_ok", QStringLiteral("重置成功")),
                  QStringLiteral("Reset异常"),
                  T("MesageText_Reset_failed", QStringLiteral("Reset failed: ")));
}

void KeywordTaskTable::deleteRows(const KeywordTaskList& rows)
{
    // With 3 ticked rows and the fallback words the question reads "确定删除 3 条".
    const QString text = T("MesageText_sure_delete", QStringLiteral("确定删除")) + QLatin1Char(' ') +
                         QString::number(rows.size()) + QLatin1Char(' ') +
                         T("MesageText_items", QStringLiteral("条"));
    if (!Dialogs::ConfirmDestructive(this, T("MesageTip_info", QStringLiteral("提示")), text,
                                     T("MesageButton_OK", QStringLiteral("OK")),
                                     T("MesageButton_Cancel", QStringLiteral("Cancel"))))
        return;
    runRowCommand(rows, &LeadStore::DeleteKeywordTasks, T("MesageText_Delete_ok", QStringLiteral("删除成功")),
                  QStringLiteral("Delete异常"),
                  T("MesageText_Delete_failed", QStringLiteral("Delete failed: ")));
}

// Runs a store command over the rows on the pool. A failed command leaves the table as it was; a
// taken one hands over to storeChanged(), whose listener reloads the list and says so.
void KeywordTaskTable::runRowCommand(const KeywordTaskList& rows, StoreResult (*command)(const QList<int>&),
                                     const QString& successText, const QString& diagPrefix,
                                     const QString& failPrefix)
{
    // The ids are copied out on this thread, so the pool thread never reads task objects that the
    // table may be changing.
    QList<int> ids;
    for (const auto& r : rows)
        ids.append(r->Id());
    setLoading(true);
    emit workStarted();
    // With the table as context, the continuation runs on the table's thread and may touch
    // widgets; it does not run if the table is destroyed first.
    QtConcurrent::run([ids, command] {
        return command(ids);
    }).then(this, [this, successText, diagPrefix, failPrefix](const StoreResult& r) {
        if (r) {
            // Emitted before workFinished() on purpose: the window starts its reload in this
            // signal and counts it as work, so its busy count does not fall to zero between the
            // command and the reload. The loading panel stays up for that reload.
            emit storeChanged(successText);
        } else {
            Diag::Line(diagPrefix + r.error);
            Dialogs::Message(this, T("MesageTip_info", QStringLiteral("提示")), failPrefix + r.error,
                             DialogRequest::Icon::Error, T("MesageButton_OK", QStringLiteral("OK")));
            // No reload follows a failure, so the panel has to come down here.
            setLoading(false);
        }
        emit workFinished();
    });
}
