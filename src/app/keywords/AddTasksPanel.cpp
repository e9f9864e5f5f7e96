/*
 * Turns typed keywords and ticked places into stored keyword tasks. addTasks checks the input in
 * the panel's thread, builds, stores and reads back on the pool, and reports through signals in
 * the panel's thread again. Listeners can rely on pairs: addingStarted is followed by addingEnded,
 * and workStarted by workFinished, on the refused, failed and stored paths alike.
 */
#include "AddTasksPanel.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "Dialogs.h"
#include "keywords/KeywordTaskBuilder.h"
#include "keywords/LocationTreeModel.h"
#include "keywords/LocationTreePane.h"
#include "model/ShownKeywordTasks.h"
#include "storage/LeadStore.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <QVBoxLayout>

namespace {

QString T(const char* key, const QString& fallback)
{
    // QLatin1String only points at the key, so the characters must outlive the call; the callers
    // here pass literals.
    return Lang::T(QLatin1String(key), fallback);
}

void showMessage(QWidget* parent, const QString& text, DialogRequest::Icon icon)
{
    Dialogs::Message(parent, T("MesageTip_info", QStringLiteral("提示")), text, icon,
                     T("MesageButton_OK", QStringLiteral("OK")));
}

} // namespace

AddTasksPanel::AddTasksPanel(LocationTreePane* places, QWidget* parent) : QWidget(parent), m_places(places)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    label_addkeyword = new QLabel(QStringLiteral("添加关键词：(支持多行,每行一个)"), this);
    label_addkeyword->setObjectName(QStringLiteral("label_addkeyword"));
    lay->addWidget(label_addkeyword);
    input_Searchtext_list = new QPlainTextEdit(this);
    input_Searchtext_list->setObjectName(QStringLiteral("input_Searchtext_list"));
    lay->addWidget(input_Searchtext_list, 1);
    button_add_list = new QPushButton(QStringLiteral("添加到列表"), this);
    button_add_list->setObjectName(QStringLiteral("button_add_list"));
    // Keeps Enter elsewhere in a dialog from pressing this button and starting an addition.
    button_add_list->setAutoDefault(false);
    lay->addWidget(button_add_list);
    connect(button_add_list, &QPushButton::clicked, this, &AddTasksPanel::addTasks);
}

QString AddTasksPanel::AddedText(qsizetype added, int duplicates)
{
    // Duplicates are tested first, so 1 added with 2 skipped uses the long form and not the
    // singular. With no duplicates, 1 has its own text and 0 reads "0 tasks added".
    if (duplicates > 0)
        return T("MesageText_tasks_added_skipped", QStringLiteral("Tasks added: %1, duplicates skipped: %2"))
            .arg(added)
            .arg(duplicates);
    if (added == 1)
        return T("MesageText_task_added_one", QStringLiteral("1 task added"));
    return T("MesageText_tasks_added", QStringLiteral("%1 tasks added")).arg(added);
}

void AddTasksPanel::setAddEnabled(bool on)
{
    button_add_list->setEnabled(on);
}

void AddTasksPanel::focusKeywords()
{
    input_Searchtext_list->setFocus();
}

void AddTasksPanel::refuse(const QString& text, bool wasWorking)
{
    showMessage(this, text, DialogRequest::Icon::Warning);
    emit addingEnded(true);
    // Sent only if workStarted went out before; the empty-text refusal comes earlier and passes
    // false.
    if (wasWorking)
        emit workFinished();
}

void AddTasksPanel::addTasks()
{
    emit addingStarted();
    const QString text = input_Searchtext_list->toPlainText().trimmed();
    if (text.isEmpty()) {
        refuse(T("MesageText_Enter_keywords", QStringLiteral("请输入关键词")), false);
        return;
    }
    // From here on, each way out has to emit workFinished, or listeners that count on the pair
    // stay in their working state.
    emit workStarted();
    const QStringList keywords = KeywordTaskBuilder::SplitKeywords(text);
    LocationTreeModel* model = m_places->model();
    // Comes before the count and before Checked, so that both are taken after the ticked countries
    // have been loaded. A pane that is not ready counts as 0 and gets the same refusal as no tick
    // at all.
    model->EnsureCheckedCountriesLoaded();
    const int count = m_places->isReady() ? model->CheckedCount() : 0;
    if (count == 0) {
        refuse(T("MesageText_check_country", QStringLiteral("请勾选国家")), true);
        return;
    }
    // The limit is on places, not on tasks, so several keywords can produce more tasks than this;
    // exactly MaxPlaces is accepted. The message states its number as fixed text, so a change of
    // the constant needs new wording too.
    if (count > KeywordTaskBuilder::MaxPlaces) {
        refuse(T("MesageText_2000_once", QStringLiteral("一次最多添加2000个地点")), true);
        return;
    }
    const auto places = model->Checked();
    const auto caches = model->caches();
    // A snapshot taken before the pool work starts, so the worker compares against its own set
    // while the shown one may change.
    const QSet<QString> pending = ShownKeywordTasks::pendingSet;
    // Building, storing and reading back run on a pool thread; the window keeps painting.
    struct Added
    {
        StoreResult stored;
        StoreRead<KeywordTaskList> pendingNow;
        qsizetype added = 0;
        int duplicates = 0;
    };
    // Captures values only and not the panel, so the storing can finish even if the panel is
    // destroyed meanwhile.
    QtConcurrent::run([keywords, places, caches, pending] {
        Added out;
        const auto built =
            KeywordTaskBuilder::Build(keywords, places, *caches, pending, OrnUtils::GetLocalTimeString());
        if (built.unresolvedPlaces > 0)
            Diag::Line(QStringLiteral("button_add_list_Click: %1 places not in the catalogue")
                           .arg(built.unresolvedPlaces));
        out.added = built.tasks.size();
        out.duplicates = built.skippedDuplicates;
        // When all combinations were duplicates the store is not called, and stored keeps its
        // default value for the checks that follow.
        if (!built.tasks.isEmpty())
            out.stored = LeadStore::AddKeywordTasks(built.tasks);
        // Read back only after a successful store; otherwise pendingNow stays unfilled, and the
        // continuation does not look at it.
        if (out.stored)
            out.pendingNow =
                LeadStore::SearchKeywordTasks(std::nullopt, std::nullopt, {}, {}, TaskStatus::Pending);
        // The panel as context brings the continuation to its thread and drops it if the panel is
        // gone by then.
        return out;
    }).then(this, [this](const Added& r) {
        // A failure keeps the table and the typed keywords as they were.
        if (!r.stored) {
            showMessage(this,
                        T("MesageText_Add_keywords_failed", QStringLiteral("Adding the keywords failed: ")) +
                            r.stored.error,
                        DialogRequest::Icon::Error);
            emit addingEnded(false);
        } else {
            // A failed read-back does not undo the addition: the error is shown and the table gets
            // no new list, but addingEnded(true) and the success notice still follow because the
            // tasks are stored.
            if (r.pendingNow.ok())
                emit pendingTasksRead(r.pendingNow.rows);
            else
                showMessage(this,
                            T("MesageText_Read_failed", QStringLiteral("Reading the data failed: ")) +
                                r.pendingNow.error(),
                            DialogRequest::Icon::Error);
            emit addingEnded(true);
            Dialogs::NoticeSuccess(this, AddedText(r.added, r.duplicates));
        }
        // Comes last on both paths, after the table's new rows and addingEnded have gone out.
        emit workFinished();
    });
}
