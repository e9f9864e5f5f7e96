/*
 * Shows the leads in a sortable table and runs the user's commands on them: changing a status,
 * deleting, clearing and filtering, while newly found leads are appended by a timer. Store work
 * goes through runOnPool(), and the callback given with it updates the view; after a successful
 * command reload() reads the leads again, installs the new list in ShownLeads and binds the model
 * to it. m_busy keeps a second command from starting while one runs, and m_reloadGeneration drops
 * reads that a newer one has overtaken. setUp() has to be called after construction, as it makes
 * the menu and the overlay and starts the timer. A banner follows the filterChanged signal.
 */
#include "LeadTableView.h"

#include "common/JobProgress.h"
#include "common/Lang.h"
#include "Dialogs.h"
#include "export/ExcelExporter.h"
#include "LangUi.h"
#include "LeadTableModel.h"
#include "LoadingOverlay.h"
#include "mapsearch/NewLeadQueue.h"
#include "model/ShownLeads.h"
#include "OnFinished.h"
#include "StatusBadgeDelegate.h"
#include "storage/LeadStore.h"
#include "webmine/MiningRegion.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QThread>

namespace {

// Each menu item carries its command under this property, so runMenuCommand() does not depend on
// the translated text.
const char* const kTagProperty = "tag";

QString T(const char* key, const QString& fallback = QString(""))
{
    return Lang::T(QString::fromLatin1(key), fallback);
}

QIcon icon(const char* name)
{
    return QIcon(QStringLiteral(":/trevasko/icons/%1.svg").arg(QLatin1String(name)));
}

// A store operation that failed: the user sees the operation's failure text and the reason.
void showStoreFailure(QWidget* parent, const char* key, const QString& fallback, const QString& error)
{
    // The store's own error text is appended untranslated to the translated sentence.
    Dialogs::Message(parent, T("MesageTip_info", QStringLiteral("Information")), T(key, fallback) + error,
                     DialogRequest::Icon::Error, T("MesageButton_OK", QStringLiteral("OK")));
}

} // namespace

// Builds the chain from list to model to sort proxy to view. The view's row numbers are therefore
// the proxy's, which differ from the list's while a sort is on. The timer is only prepared here;
// setUp() starts it.
LeadTableView::LeadTableView(QWidget* parent)
    : QTableView(parent), m_queueTimer(this) // a child, so that it is found by name
{
    // The object name is the one the language keys and tests know.
    setObjectName(QStringLiteral("table_shangjiainfo"));
    setMinimumWidth(300);
    m_model = new LeadTableModel(this);
    m_model->Bind(ShownLeads::Current());
    m_sortModel = new LeadSortProxy(this);
    m_sortModel->setSourceModel(m_model);
    setModel(m_sortModel);
    m_queueTimer.setObjectName(QStringLiteral("timer_UI_mapData"));
    m_queueTimer.setInterval(100);
    connect(&m_queueTimer, &QTimer::timeout, this, &LeadTableView::takeQueuedLeads);
}

LeadTableView::~LeadTableView()
{
    m_queueTimer.stop();
    // The view must stop listening before the list can outlive it.
    setModel(nullptr);
}

// The menu doubles as the sign that set-up is done, so a second call changes nothing.
void LeadTableView::setUp()
{
    if (m_menu)
        return;
    // Palette, not a style sheet: a style sheet would route every cell through the slower sheet style.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::AlternateBase, QColor(250, 250, 250));
    setPalette(pal);
    QFont body = font();
    body.setPointSizeF(9);
    setFont(body);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Only the status column draws badges; the other columns keep the default delegate.
    setItemDelegateForColumn(LeadTableModel::StatusColumn, new StatusBadgeDelegate(this));

    // Uniform rows: the view never measures contents, so only visible rows cost anything.
    QHeaderView* vh = verticalHeader();
    vh->hide();
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setMinimumSectionSize(30);
    vh->setDefaultSectionSize(30);

    QHeaderView* hh = horizontalHeader();
    QFont headerFont = hh->font();
    headerFont.setPointSizeF(10.5);
    hh->setFont(headerFont);
    hh->setFixedHeight(30);
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setHighlightSections(false);
    hh->setStretchLastSection(false);
    resetColumns();
    // The tick column can't be dragged wider, unlike the interactive ones.
    hh->setSectionResizeMode(LeadTableModel::CheckColumn, QHeaderView::Fixed);
    // A header click sorts; a third click on the same header gives the stored order back.
    hh->setSortIndicatorClearable(true);
    // Must come before sorting is enabled: setSortingEnabled(true) sorts at once by the column the
    // indicator names, and -1 keeps the stored order.
    hh->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);

    connect(this, &QWidget::customContextMenuRequested, this, &LeadTableView::openContextMenu);
    buildContextMenu();
    m_overlay = new LoadingOverlay(this);
    m_overlay->setObjectName(QStringLiteral("paneldata_Loading_mobile"));
    // Comes last, so the first tick finds the columns, the menu and the overlay in place.
    m_queueTimer.start();
}

// Sets width and visibility of each column from the column table and the saved settings, then
// renews the headers and the filter text. Widths the user has dragged are lost with each call.
void LeadTableView::resetColumns()
{
    const QStringList chosen = ExcelExporter::GetVisibleColumns();
    // A time stamp ("2026-03-01 10:00:00") shows whole in the table's font, with the cell's margins.
    const int stampWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) +
                           2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 12;
    for (const LeadTableModel::ColumnSpec& c : LeadTableModel::columnTable()) {
        const bool stamp =
            c.column == LeadTableModel::Column::Createdon || c.column == LeadTableModel::Column::Updatedon;
        // The two date columns take the larger width: if the table says 130 and a stamp needs 150
        // pixels the column gets 150, and if it needs 110 it stays at 130.
        setColumnWidth(LeadTableModel::columnIndex(c.column), stamp ? qMax(c.width, stampWidth) : c.width);
        setColumnHidden(LeadTableModel::columnIndex(c.column), !LeadTableModel::isShown(c.column, chosen));
    }
    m_model->RefreshHeaders();
    emit filterChanged(filterDescription()); // in the new language
}

// Keeps a function instead of a finished text, so that resetColumns() can ask for the description
// again after a language change. An empty function means that no filter is on.
void LeadTableView::setFilter(std::function<QString()> describe)
{
    m_describeFilter = std::move(describe);
    emit filterChanged(filterDescription());
}

QString LeadTableView::filterDescription() const
{
    return m_describeFilter ? m_describeFilter() : QString();
}

// Leaves the description alone and lets reload() drop it once all leads are shown, so a failed
// read keeps the banner for a filter that still applies.
void LeadTableView::clearFilter()
{
    if (m_busy)
        return;
    reload();
}

void LeadTableView::buildContextMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("menulist_shangjiainfo"));
    QFont f = m_menu->font();
    f.setPointSizeF(10);
    m_menu->setFont(f);
    auto add = [this](const char* key, const char* tag, const char* iconName) {
        QAction* a = m_menu->addAction(icon(iconName), T(key));
        // The object name is the key without its window part:
        // "FormMain.Table_shangjiainfo_R_delete" becomes "Table_shangjiainfo_R_delete". LangUi
        // puts window and object name together again to find the text.
        a->setObjectName(QString::fromLatin1(key).section(QLatin1Char('.'), 1));
        a->setProperty(kTagProperty, QString::fromLatin1(tag));
        return a;
    };
    add("FormMain.Table_shangjiainfo_R_set_pending", "Reset_pending", "menu_edit");
    add("FormMain.Table_shangjiainfo_R_set_deep", "Reset_deep", "menu_reset");
    add("FormMain.Table_shangjiainfo_R_set_ok", "Reset_ok", "menu_ok");
    m_menu->addSeparator();
    add("FormMain.Table_shangjiainfo_R_delete", "Delete", "menu_delete");
    // Without this link a change of language would not reach the menu's items.
    LangUi::AttachContextMenu(this, m_menu);
    connect(m_menu, &QMenu::triggered, this, &LeadTableView::runMenuCommand);
}

void LeadTableView::openContextMenu(const QPoint& pos)
{
    // The right click is ignored without a message while commands are barred or one is running.
    if (!m_commandsAllowed || m_busy || !m_menu)
        return;
    // A scroll area reports the position relative to its viewport, so mapping it from the view
    // itself would shift the menu by the height of the header.
    m_menu->popup(viewport()->mapToGlobal(pos));
}

void LeadTableView::setBusy(bool busy)
{
    // The flag is set before the signal goes out, so a listener that calls back into the table
    // already meets the new state.
    m_busy = busy;
    showLoading(busy);
    emit busyChanged(busy);
}

// Applies a menu command to the ticked rows, not to the selected ones. The ids are collected once
// at the start, so ticks changed later don't alter a running command.
void LeadTableView::runMenuCommand(QAction* item)
{
    // Checked again although opening the menu checked it, since the state can change while the
    // menu is open.
    if (!item || !m_commandsAllowed || m_busy)
        return;
    const QString tag = item->property(kTagProperty).toString();
    const QList<int> ids = ShownLeads::Current()->CheckedIds();
    if (ids.isEmpty()) {
        Dialogs::NoticeWarning(this, T("MesageText_check_the_rows"));
        return;
    }

    // A failed command leaves the table as it was; a done one is shown from a fresh read.
    auto finish = [this](const char* okKey, const char* failKey, const QString& failFallback) {
        // Makes the callback shared by deleting and resetting; only the text keys and the fallback
        // differ.
        return [this, okKey, failKey, failFallback](const QFuture<StoreResult>& f) {
            const StoreResult r = f.result();
            if (!r) {
                showStoreFailure(this, failKey, failFallback, r.error);
                setBusy(false);
                return;
            }
            // The table stays locked until the fresh read has ended. The read's own outcome is
            // ignored here, because the command has already succeeded and reload() reports a
            // failed read itself.
            reload([this, okKey](bool) {
                Dialogs::NoticeSuccess(this, T(okKey));
                setBusy(false);
            });
        };
    };
    if (tag == QLatin1String("Delete")) {
        // The number stands between two translated parts, so the question names how many ticked
        // leads would go.
        const QString text =
            T("MesageText_sure_delete") + QString::number(ids.size()) + T("MesageText_items");
        if (!Dialogs::ConfirmDestructive(this, T("MesageTip_info"), text, T("MesageButton_OK"),
                                         T("MesageButton_Cancel", QStringLiteral("Cancel"))))
            return;
        // Set only after the user has agreed; a refused question leaves the table usable without
        // further steps.
        setBusy(true);
        runOnPool(
            this, [ids] { return LeadStore::DeleteLeads(ids); },
            finish("MesageText_Delete_ok", "MesageText_Delete_failed", QStringLiteral("Delete failed: ")));
        return;
    }
    // Has no first value: each known tag sets it, and an unknown one returns before the table is
    // locked.
    LeadStatus status;
    if (tag == QLatin1String("Reset_pending"))
        status = LeadStatus::Pending;
    else if (tag == QLatin1String("Reset_deep"))
        status = LeadStatus::DeepAnalysis;
    else if (tag == QLatin1String("Reset_ok"))
        status = LeadStatus::Done;
    else
        return;
    setBusy(true);
    runOnPool(
        this, [ids, status] { return LeadStore::SetLeadsStatus(ids, status); },
        finish("MesageText_Reset_ok", "MesageText_Reset_failed", QStringLiteral("Reset failed: ")));
}

// The call to the store takes no ids, so neither ticks nor a filter limit what is deleted; hence
// the question first.
void LeadTableView::clearAll()
{
    if (m_busy)
        return;
    if (!Dialogs::ConfirmDestructive(this, T("MesageTip_info"), T("MesageText_sure_clear_all"),
                                     T("MesageButton_OK", QStringLiteral("OK")),
                                     T("MesageButton_Cancel", QStringLiteral("Cancel"))))
        return;
    setBusy(true);
    runOnPool(
        this, [] { return LeadStore::DeleteAllLeads(); },
        [this](const QFuture<StoreResult>& f) {
            const StoreResult r = f.result();
            if (!r) {
                showStoreFailure(this, "MesageText_Clear_failed", QStringLiteral("Clearing failed: "),
                                 r.error);
                setBusy(false);
                return;
            }
            reload([this](bool) {
                Dialogs::NoticeSuccess(this, T("MesageText_data_has_been_cleared"));
                setBusy(false);
            });
        });
}

// Reads leads for the table in one of two ways. With a backend the records arrive whole. Otherwise
// only ids and states are read now, and the list fetches its records later in pages, so a large
// table does not hold them all from the start. On failure rows stays null, so callers check ok()
// first.
LeadTableView::ShownRead LeadTableView::ReadShown(const LeadStore::LeadQuery& query, JobProgress* progress)
{
    ShownRead out;
    if (LeadStore::Backend()) {
        StoreRead<LeadList> read = LeadStore::SearchLeadsInParts(query, progress);
        // The records were built by appending field after field; what was left over goes first.
        for (const LeadPtr& r : read.rows)
            if (r)
                r->squeeze();
        out.result = read.result;
        if (read.ok())
            out.rows = std::make_shared<ShownLeads::List>(read.rows);
        return out;
    }
    StoreRead<QList<LeadStore::LeadKey>> keys = LeadStore::SearchLeadKeysInParts(query, progress);
    out.result = keys.result;
    if (!keys.ok())
        return out;
    std::vector<std::pair<int, LeadStatus>> rows;
    rows.reserve(size_t(keys.rows.size()));
    for (const LeadStore::LeadKey& k : std::as_const(keys.rows))
        rows.emplace_back(k.id, k.status);
    // Frees the keys before the list is built, as their content has already been copied to rows.
    keys.rows = {};
    // The list keeps this function and calls it long after ReadShown() has returned, so it
    // captures nothing.
    out.rows = std::make_shared<ShownLeads::List>(std::move(rows), [](const QList<int>& ids) {
        StoreRead<LeadList> page = LeadStore::ReadLeadsByIds(ids);
        for (const LeadPtr& r : page.rows)
            r->squeeze();
        return page.rows;
    });
    // Gives the tasks for mining from just the website and the countries, without loading the full
    // records.
    out.rows->SetSiteReader([](const QList<int>& ids) {
        const QList<LeadStore::LeadSite> sites = LeadStore::ReadLeadSites(ids).rows;
        QList<MiningTask> tasks;
        tasks.reserve(sites.size());
        // Sites and ids are matched by position, so ReadLeadSites() has to answer in the order of
        // ids; the double bound stops at the shorter list. Each task starts as Pending, whatever
        // state is stored.
        for (qsizetype i = 0; i < sites.size() && i < ids.size(); ++i)
            tasks.append({ids[i], sites[i].website, LeadStatus::Pending,
                          MiningRegion::Of(sites[i].countryCode, sites[i].sourceCountry)});
        return tasks;
    });
    return out;
}

// Reads all leads again without a filter and shows them. Each call takes the next generation
// number: if reads 4 and 5 overlap, the result of 4 is dropped even when it arrives last.
void LeadTableView::reload(std::function<void(bool)> done)
{
    // Only the newest read is shown; an older one finishing later would show stale rows.
    const int generation = ++m_reloadGeneration;
    runOnPool(
        this, [] { return ReadShown({}, nullptr); },
        [this, generation, done = std::move(done)](const QFuture<ShownRead>& f) {
            const ShownRead read = f.result();
            bool shown = false;
            if (!read.ok()) {
                showStoreFailure(this, "MesageText_Read_failed", QStringLiteral("Reading the data failed: "),
                                 read.error());
            } else if (generation == m_reloadGeneration) {
                // The new list must be installed before rebind(), which takes whatever list is
                // current.
                ShownLeads::Install(read.rows);
                rebind();
                shown = true;
                if (m_describeFilter)
                    setFilter({}); // every stored lead is shown again
            }
            // Called after a failed or overtaken read too, with false, because callers rely on it
            // to end their busy state.
            if (done)
                done(shown);
        });
}

// Needed after each ShownLeads::Install(), or the model would go on showing the former list.
void LeadTableView::rebind()
{
    m_model->Bind(ShownLeads::Current());
    updateCounts();
}

void LeadTableView::updateCounts()
{
    const auto list = ShownLeads::Current();
    emit countsChanged(list ? list->Count() : 0, list ? list->CountStatus(LeadStatus::Done) : 0);
}

// May be called from another thread: the change then runs on the view's thread while the caller
// waits for it. A blocking call from the view's own thread would wait for itself forever, hence
// the direct call.
void LeadTableView::showLoading(bool visible)
{
    auto apply = [this, visible] {
        if (!m_overlay)
            return;
        m_overlay->setVisible(visible);
        if (visible)
            m_overlay->raise();
    };
    if (QThread::currentThread() == thread())
        apply();
    else
        QMetaObject::invokeMethod(this, apply, Qt::BlockingQueuedConnection);
}

void LeadTableView::showJob(const QString& title, std::shared_ptr<JobProgress> job)
{
    // Before setUp() there is no overlay, and the job is then simply not shown.
    if (m_overlay)
        m_overlay->showJob(title, std::move(job));
}

void LeadTableView::endJob()
{
    if (!m_overlay)
        return;
    m_overlay->endJob();
    m_overlay->hide();
}

// Runs a filter's read in the background and shows what it finds. The job is shared by the read,
// the panel and the callback, so it outlives whichever of them ends first. The outcome goes to
// done as cancelled, as an error or as the number of leads shown; the filter's description is left
// to setFilter().
void LeadTableView::runFilter(FilterRead read, QWidget* panelOver, std::function<void(const FilterEnd&)> done)
{
    auto job = std::make_shared<JobProgress>();
    // Turns null by itself if the filter window is destroyed with the panel in it, so the callback
    // below does not delete the panel a second time.
    QPointer<LoadingOverlay> panel;
    if (panelOver && panelOver != this) {
        panel = new LoadingOverlay(panelOver); // goes with the filter window, if that closes first
        panel->showJob(T("Job_filter_title", QStringLiteral("Filtering leads")), job);
    }
    showLoading(true);
    runOnPool(
        this, [read = std::move(read), job] { return read(job.get()); },
        [this, job, panel, done = std::move(done)](const QFuture<ShownRead>& f) {
            const ShownRead result = f.result();
            FilterEnd end;
            // Cancelling is looked at first: even a read that still finished is then thrown away,
            // and the table keeps the list it had.
            if (job->isCancelled()) {
                end.cancelled = true;
            } else if (!result.ok()) {
                end.error = result.error();
            } else {
                ShownLeads::Install(result.rows);
                rebind();
                end.shown = true;
                end.count = ShownLeads::Current()->Count();
            }
            if (panel)
                panel->deleteLater();
            showLoading(false);
            if (done)
                done(end);
        });
}

bool LeadTableView::isLoadingShown() const
{
    // Also false while the table itself is hidden, since isVisible() takes the parents into
    // account.
    return m_overlay && m_overlay->isVisible();
}

bool LeadTableView::isUserAtBottom() const
{
    // Qt's maximum already leaves out one page, so "at the end" is the value against the maximum.
    const QScrollBar* bar = verticalScrollBar();
    // When all rows fit there is nothing to scroll, and the user counts as being at the end.
    if (bar->maximum() <= bar->minimum())
        return true;
    // Allows two steps of slack, which are pixels once setUp() has run: with a maximum of 3000,
    // 2998 still counts as the end and 2997 does not.
    return bar->value() >= bar->maximum() - 2;
}

void LeadTableView::scrollToEnd()
{
    if (m_model->rowCount() == 0)
        return;
    scrollToBottom(); // runs a pending layout first, so the new row counts
}

// Runs on each timer tick and moves waiting leads from the queue to the shown list. What exceeds
// the bound waits for the next tick, so one burst can't hold up the window for long.
void LeadTableView::takeQueuedLeads()
{
    // Everything that arrived since the last tick (up to a bound) as one insertion.
    LeadList taken = NewLeadQueue::queue.TakeUpTo(MapDataBatchMax);
    taken.removeIf([](const LeadPtr& r) { return !r; });
    if (taken.isEmpty())
        return;
    // Has to be asked before the rows are added, since they raise the scroll bar's maximum and the
    // user would no longer seem to be at the end. Someone reading further up is not pulled down.
    const bool atBottom = isUserAtBottom();
    ShownLeads::Current()->AppendRange(taken);
    updateCounts();
    if (atBottom)
        scrollToEnd();
}

FilterBanner::FilterBanner(LeadTableView* table, QWidget* parent)
    : QWidget(parent), m_text(new QLabel(this)), m_clear(new QPushButton(this))
{
    setObjectName(QStringLiteral("panel_filter_banner"));
    m_text->setObjectName(QStringLiteral("label_filter_banner"));
    // A description may contain text the user typed; as plain text, something like "<b>" is shown
    // as it stands instead of being read as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_clear->setObjectName(QStringLiteral("button_filter_clear"));
    m_clear->setFlat(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setStyleSheet(QStringLiteral("QPushButton { color: rgb(63, 81, 181); text-decoration: underline;"
                                          " border: none; padding: 0 4px; }"));
    // Without this a plain child widget does not paint its background, and the palette colour set
    // below would not show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 248, 225));
    setPalette(pal);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->addWidget(m_text);
    row->addWidget(new QLabel(QStringLiteral("·"), this));
    row->addWidget(m_clear);
    row->addStretch(1);
    connect(table, &LeadTableView::filterChanged, this, &FilterBanner::showFilter);
    // The click doesn't hide the banner itself: clearFilter() starts a read, and the filterChanged
    // signal after its success does.
    connect(m_clear, &QPushButton::clicked, table, &LeadTableView::clearFilter);
    // Takes over a filter that was set before the banner existed, as its signal has already
    // passed; without one, the banner starts hidden.
    showFilter(table->filterDescription());
}

// Fetches both texts anew on each call, so the signal that resetColumns() sends after a language
// change also translates the banner. An empty description hides it.
void FilterBanner::showFilter(const QString& description)
{
    m_text->setText(T("FilterBanner_text", QStringLiteral("Filter: %1")).arg(description));
    m_clear->setText(T("FilterBanner_clear", QStringLiteral("Clear")));
    setVisible(!description.isEmpty());
}
