/*
 * Builds a modal form of search fields and runs them as a query whose result fills the main
 * window's lead table. CurrentSearchArgs turns the fields into a SearchArgs value, runFilter
 * copies that into a store query and passes it to the LeadTableView found under the main window,
 * and showFilterResult reports how the run ended. Reset clears the fields and takes the same path.
 * m_busy spans the time from runFilter to the end of showFilterResult and keeps a second run from
 * starting. Describe is separate from the run: it words a SearchArgs value for display.
 */
#include "FilterDialog.h"

#include "common/Diag.h"
#include "common/Lang.h"
#include "Dialogs.h"
#include "export/WorkbookLimits.h"
#include "keywords/DateRangePicker.h"
#include "LangUi.h"
#include "LeadTableView.h"
#include "MainWindow.h"
#include "model/ShownLeads.h"
#include "OnFinished.h"
#include "StatusBadgeDelegate.h"
#include "storage/LeadStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTime>

namespace {

// Sets the object name while passing the widget through, so creation and naming fit in one
// expression. The names are more than labels for debugging: LangUi builds its text keys from them,
// such as FormFilter.input_company, so renaming a widget changes the key that is looked up.
template <typename W> W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

const char* const kPrimaryButtonStyle =
    "QPushButton { color: white; border: none; border-radius: 4px; padding: 5px 20px;"
    " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #6253E1, stop:1 #04BEFE); }"
    "QPushButton:disabled { background: #b8b8c8; }";

} // namespace

FilterDialog::FilterDialog(MainWindow* form_main) : QDialog(form_main), m_formMain(form_main)
{
    // This name is the first half of every key LangUi::ApplyToForm looks up, so it has to be set
    // before FormFilter_Load runs at the end of the constructor.
    setObjectName(QStringLiteral("FormFilter"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setWindowTitle(QStringLiteral("Filter"));

    auto* g = new QGridLayout(this);
    g->setContentsMargins(20, 20, 20, 16);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(12);
    // Builds one label and edit pair in the given grid row. The label and edit parameters are
    // references to the member pointers, so the call also fills the members that the other methods
    // read.
    auto field = [this, g](int row, QLabel*& label, const char* labelName, const char* text, QLineEdit*& edit,
                           const char* editName) {
        label = named(new QLabel(QString::fromUtf8(text), this), labelName);
        edit = named(new QLineEdit(this), editName);
        edit->setClearButtonEnabled(true);
        edit->setMinimumWidth(260);
        g->addWidget(label, row, 0);
        g->addWidget(edit, row, 1);
    };
    label_createdon = named(new QLabel(QStringLiteral("创建时间"), this), "label_createdon");
    datePickerRange_Createdon = named(new DateRangePicker(this), "datePickerRange_Createdon");
    g->addWidget(label_createdon, 0, 0);
    g->addWidget(datePickerRange_Createdon, 0, 1);
    field(1, label_company, "label_company", "Company", input_company, "input_company");
    field(2, label_website, "label_website", "Website", input_website, "input_website");
    field(3, label_phone, "label_phone", "Phone", input_phone, "input_phone");
    field(4, label_phone2, "label_phone2", "Phone2", input_phone2, "input_phone2");
    field(5, label_email, "label_email", "Email", input_email, "input_email");
    label_filter_zt = named(new QLabel(QStringLiteral("状态"), this), "label_filter_zt");
    select_zt = named(new QComboBox(this), "select_zt");
    g->addWidget(label_filter_zt, 6, 0);
    g->addWidget(select_zt, 6, 1);

    label_min_rating = named(new QLabel(QStringLiteral("Minimum rating"), this), "label_min_rating");
    input_min_rating = named(new QDoubleSpinBox(this), "input_min_rating");
    // The lower bound 0 doubles as the value for no limit: FormFilter_Load gives it a special
    // text, and CurrentSearchArgs passes on only values above it. With one decimal and steps of
    // 0.1, the smallest real limit is 0.1.
    input_min_rating->setRange(0, 5);
    input_min_rating->setDecimals(1);
    input_min_rating->setSingleStep(0.1);
    g->addWidget(label_min_rating, 7, 0);
    g->addWidget(input_min_rating, 7, 1);
    label_min_reviews = named(new QLabel(QStringLiteral("Minimum reviews"), this), "label_min_reviews");
    input_min_reviews = named(new QSpinBox(this), "input_min_reviews");
    // As with the rating, 0 is the minimum and means no limit, so the smallest limit a user can
    // set is 1 review.
    input_min_reviews->setRange(0, 100000000);
    g->addWidget(label_min_reviews, 8, 0);
    g->addWidget(input_min_reviews, 8, 1);
    auto* checks = new QGridLayout;
    check_has_website = named(new QCheckBox(QStringLiteral("Has website"), this), "check_has_website");
    check_has_email = named(new QCheckBox(QStringLiteral("Has e-mail"), this), "check_has_email");
    check_has_phone = named(new QCheckBox(QStringLiteral("Has phone"), this), "check_has_phone");
    check_hide_closed = named(new QCheckBox(QStringLiteral("Hide closed places"), this), "check_hide_closed");
    check_unclaimed_only =
        named(new QCheckBox(QStringLiteral("Unclaimed only"), this), "check_unclaimed_only");
    checks->addWidget(check_has_website, 0, 0);
    checks->addWidget(check_has_email, 0, 1);
    checks->addWidget(check_has_phone, 0, 2);
    checks->addWidget(check_hide_closed, 1, 0);
    checks->addWidget(check_unclaimed_only, 1, 1);
    g->addLayout(checks, 9, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    button_reset = named(new QPushButton(QStringLiteral("重置"), this), "button_reset");
    button_filter = named(new QPushButton(QStringLiteral("筛选"), this), "button_filter");
    button_filter->setStyleSheet(QString::fromLatin1(kPrimaryButtonStyle));
    // Makes Enter in a text field start the filter.
    button_filter->setDefault(true);
    buttons->addWidget(button_reset);
    buttons->addWidget(button_filter);
    g->addLayout(buttons, 10, 0, 1, 2);

    connect(button_filter, &QPushButton::clicked, this, &FilterDialog::button_filter_Click);
    connect(button_reset, &QPushButton::clicked, this, &FilterDialog::button_reset_Click);
    // Runs last because it writes texts into widgets created above and would meet null pointers
    // earlier.
    FormFilter_Load();
}

void FilterDialog::showEvent(QShowEvent* event)
{
    // Centres the dialog on its owner at the first show only, so a later show keeps the place the
    // user moved it to. With the owner's centre at (800, 450) and a dialog of 400 by 500,
    // rect().center() is (199, 249) and the dialog moves to (601, 201).
    if (!m_loaded && parentWidget()) {
        m_loaded = true;
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.center() - rect().center());
    }
    QDialog::showEvent(event);
}

void FilterDialog::FormFilter_Load()
{
    // The general pass goes first, and the lines below then overwrite the texts whose keys don't
    // follow the form and object name pattern. Swapping the order could let the general pass
    // replace the column names again.
    LangUi::ApplyToForm(this);
    setWindowTitle(Lang::T(QStringLiteral("FormFilter.Text"), QStringLiteral("Filter")));
    // The table's column headers name the fields here too.
    auto header = [](const char* column, const QString& fallback) {
        return Lang::T(QStringLiteral("Table_header_shangjiainfo_") + QLatin1String(column), fallback);
    };
    // Each label's present text is handed in as the fallback, so a missing table entry leaves the
    // label readable instead of blank.
    label_createdon->setText(header("Createdon", label_createdon->text()));
    label_company->setText(header("Company", label_company->text()));
    label_website->setText(header("Website", label_website->text()));
    label_phone->setText(header("Phone", label_phone->text()));
    label_phone2->setText(header("Phone2", label_phone2->text()));
    label_email->setText(header("Email", label_email->text()));
    label_filter_zt->setText(header("IsDoText", label_filter_zt->text()));
    const bool zh = Lang::CurrentCulture() == QLatin1String("zh-CN");
    button_filter->setText(
        Lang::T(QStringLiteral("FormMain.toolStripButton_Filter"), QStringLiteral("筛选")));
    button_reset->setText(Lang::T(QStringLiteral("FormFilter.button_reset"),
                                  zh ? QStringLiteral("重置") : QStringLiteral("Reset")));
    // Emptying the list first lets this method run again, for instance in another language,
    // without doubling the entries. The selection goes back to the first entry.
    select_zt->clear();
    // Every status (no item data), done, pending, failed.
    select_zt->addItem(Lang::T(QStringLiteral("FormFilter_IsDoText_0"), QStringLiteral("全部")));
    select_zt->addItem(Lang::T(QStringLiteral("FormFilter_IsDoText_1"), QStringLiteral("已完成")),
                       QVariant::fromValue(LeadStatus::Done));
    select_zt->addItem(Lang::T(QStringLiteral("FormFilter_IsDoText_2"), QStringLiteral("待处理")),
                       QVariant::fromValue(LeadStatus::Pending));
    // The records mining failed, so a user finds them to retry.
    select_zt->addItem(Lang::T(QStringLiteral("FormMain_IsDoText_3"), QStringLiteral("失败")),
                       QVariant::fromValue(LeadStatus::Failed));
    select_zt->setCurrentIndex(0);

    const QString any = Lang::T(QStringLiteral("FormFilter_any"), QStringLiteral("Any"));
    label_min_rating->setText(
        Lang::T(QStringLiteral("FormFilter_min_rating"), QStringLiteral("Minimum rating")));
    // A spin box shows its special text in place of the number while it stands at its minimum, so
    // 0 reads as this word here and in the review count.
    input_min_rating->setSpecialValueText(any);
    label_min_reviews->setText(
        Lang::T(QStringLiteral("FormFilter_min_reviews"), QStringLiteral("Minimum reviews")));
    input_min_reviews->setSpecialValueText(any);
    check_has_website->setText(
        Lang::T(QStringLiteral("FormFilter_has_website"), QStringLiteral("Has website")));
    check_has_email->setText(Lang::T(QStringLiteral("FormFilter_has_email"), QStringLiteral("Has e-mail")));
    check_has_phone->setText(Lang::T(QStringLiteral("FormFilter_has_phone"), QStringLiteral("Has phone")));
    check_hide_closed->setText(
        Lang::T(QStringLiteral("FormFilter_hide_closed"), QStringLiteral("Hide closed places")));
    check_unclaimed_only->setText(
        Lang::T(QStringLiteral("FormFilter_unclaimed_only"), QStringLiteral("Unclaimed only")));
}

FilterDialog::SearchArgs FilterDialog::CurrentSearchArgs() const
{
    SearchArgs a;
    a.company = input_company->text().trimmed();
    a.website = input_website->text().trimmed();
    a.phone = input_phone->text().trimmed();
    a.email = input_email->text().trimmed();
    a.phone2 = input_phone2->text().trimmed();
    // The first entry was added without item data, so its QVariant is invalid and a.status stays
    // empty, which stands for every status. The choice rests on the data and not on the index or
    // the translated text.
    if (const QVariant status = select_zt->currentData(); status.isValid())
        a.status = status.value<LeadStatus>();
    // At 0 the optional stays empty, so the query can tell no limit from a limit; the review count
    // below works alike.
    if (input_min_rating->value() > 0)
        a.minRating = input_min_rating->value();
    if (input_min_reviews->value() > 0)
        a.minReviewCount = input_min_reviews->value();
    a.hasWebsite = check_has_website->isChecked();
    a.hasEmail = check_has_email->isChecked();
    a.hasPhone = check_has_phone->isChecked();
    a.hideClosed = check_hide_closed->isChecked();
    a.unclaimedOnly = check_unclaimed_only->isChecked();
    if (const auto range = datePickerRange_Createdon->Range()) {
        // The picker gives whole days and the query wants moments, so the last day has to be
        // covered up to its end. For 1 March to 3 March, start is 1 March 00:00:00, and end is 4
        // March 00:00:00 less one second, which is 3 March 23:59:59. Without a chosen range both
        // stay empty.
        a.start = QDateTime(range->first, QTime(0, 0, 0));
        a.end = QDateTime(range->second.addDays(1), QTime(0, 0, 0)).addSecs(-1);
    }
    return a;
}

QString FilterDialog::Describe(const SearchArgs& a)
{
    auto header = [](const char* column) {
        return Lang::T(QStringLiteral("Table_header_shangjiainfo_") + QLatin1String(column),
                       QLatin1String(column));
    };
    QStringList parts;
    // Because end lies one second before midnight, its date is still the last day the user picked.
    // An end moved to the following midnight would show a day too many here.
    if (a.start && a.end)
        parts.append(Lang::T(QStringLiteral("FilterBanner_between"), QStringLiteral("%1 from %2 to %3"))
                         .arg(header("Createdon"), a.start->date().toString(Qt::ISODate),
                              a.end->date().toString(Qt::ISODate)));
    // Pairs each column name with a pointer to its value, so the loop words all five texts alike
    // and in this order. The pointers refer to the caller's argument and are used only during this
    // call.
    const std::pair<const char*, const QString*> texts[] = {
        {"Company", &a.company}, {"Website", &a.website}, {"Phone", &a.phone},
        {"Phone2", &a.phone2},   {"Email", &a.email},
    };
    // Both values go into one arg() call, which replaces the markers in a single pass. A search
    // text that itself contains %1 or %2 is therefore shown as typed; two chained calls would
    // replace markers inside the inserted text.
    for (const auto& [column, value] : texts)
        if (!value->isEmpty())
            parts.append(Lang::T(QStringLiteral("FilterBanner_contains"), QStringLiteral("%1 contains “%2”"))
                             .arg(header(column), *value));
    if (a.status)
        parts.append(Lang::T(QStringLiteral("FilterBanner_is"), QStringLiteral("%1 is %2"))
                         .arg(header("IsDoText"), BadgeOf(*a.status).text));
    return parts.join(Lang::T(QStringLiteral("FilterBanner_separator"), QStringLiteral(", ")));
}

// A failed read leaves the shown list as it was.
void FilterDialog::SetSearchUIs_EnabledByType(const QString& type1)
{
    // Only the searching state disables the buttons; any other string enables them.
    const bool enabled = type1 != StateSearching;
    button_filter->setEnabled(enabled);
    button_reset->setEnabled(enabled);
}

void FilterDialog::runFilter()
{
    // The buttons are disabled during a run, but this method can also be reached by a direct call,
    // so the flag is what keeps runs from overlapping.
    if (m_busy)
        return;
    m_busy = true;
    SetSearchUIs_EnabledByType(StateSearching);
    const SearchArgs a = CurrentSearchArgs();
    // The lambda owns a copy of the arguments and touches neither the dialog nor its widgets. It
    // can thus run on another thread, and edits made in the fields meanwhile don't alter the
    // running query. A new criterion must be added to SearchArgs, CurrentSearchArgs and this copy
    // to reach the store.
    const LeadTableView::FilterRead read = [a](JobProgress* progress) {
        LeadStore::LeadQuery q;
        q.start = a.start;
        q.end = a.end;
        q.company = a.company;
        q.website = a.website;
        q.phone = a.phone;
        q.phone2 = a.phone2;
        q.email = a.email;
        q.status = a.status;
        q.minRating = a.minRating;
        q.minReviewCount = a.minReviewCount;
        q.hasWebsite = a.hasWebsite;
        q.hasEmail = a.hasEmail;
        q.hasPhone = a.hasPhone;
        q.hideClosed = a.hideClosed;
        q.unclaimedOnly = a.unclaimedOnly;
        return LeadTableView::ReadShown(q, progress);
    };
    // The result may come after the dialog is gone. QPointer turns null when that happens, and the
    // callback then does nothing.
    QPointer<FilterDialog> self(this);
    auto shown = [self](const LeadTableView::FilterEnd& end) {
        if (self)
            self->showFilterResult(end);
    };
    LeadTableView* table = m_formMain ? m_formMain->findChild<LeadTableView*>() : nullptr;
    if (!table) {
        // With no table to fill, the run still ends through showFilterResult; returning directly
        // would leave the buttons disabled and m_busy set, blocking every later filter.
        showFilterResult({false, true, 0, {}});
        return;
    }
    table->runFilter(read, this, shown);
}

void FilterDialog::showFilterResult(const LeadTableView::FilterEnd& end)
{
    // The order decides the message: a shown result wins, then a cancelled run, and whatever
    // remains is reported as a failure with its error text, which also goes to the log.
    if (end.shown) {
        Dialogs::NoticeSuccess(this,
                               Lang::T(QStringLiteral("Job_filter_done"), QStringLiteral("%1 leads match"))
                                   .arg(WorkbookLimits::Grouped(end.count)));
    } else if (end.cancelled) {
        Dialogs::NoticeWarning(this, Lang::T(QStringLiteral("Job_filter_cancelled"),
                                             QStringLiteral("Filter cancelled: the table is as it was.")));
    } else {
        Diag::Line(QStringLiteral("FormFilter筛选异常") + end.error);
        Dialogs::Message(
            this, Lang::T(QStringLiteral("MesageTip_info"), QStringLiteral("Information")),
            Lang::T(QStringLiteral("MesageText_Filter_failed"), QStringLiteral("Filter failed: ")) +
                end.error,
            DialogRequest::Icon::Error, Lang::T(QStringLiteral("MesageButton_OK"), QStringLiteral("OK")));
    }
    // Reached from all three branches, so the buttons come back however the run ended. The failure
    // message above is modal, which means they stay disabled until the user has closed it.
    SetSearchUIs_EnabledByType(StateSearchingEnded);
    if (m_formMain)
        m_formMain->ScrollToBottom();
    // Cleared before the signal, so that a slot connected to filterFinished sees isBusy() as false
    // and may start the next filter at once.
    m_busy = false;
    emit filterFinished();
}

void FilterDialog::button_filter_Click()
{
    runFilter();
}

void FilterDialog::button_reset_Click()
{
    // Checked before any field is cleared; otherwise a reset during a run would empty the fields
    // while runFilter refused to start, and the form would no longer match the query in progress.
    if (m_busy)
        return;
    for (QLineEdit* e : {input_company, input_website, input_phone, input_phone2, input_email})
        e->clear();
    // Index 0 is the entry without item data, so the status no longer narrows the query.
    select_zt->setCurrentIndex(0);
    input_min_rating->setValue(0);
    input_min_reviews->setValue(0);
    for (QCheckBox* c :
         {check_has_website, check_has_email, check_has_phone, check_hide_closed, check_unclaimed_only})
        c->setChecked(false);
    datePickerRange_Createdon->Clear();
    // Reads the fields just cleared, so the table is filled again without the user pressing the
    // filter button.
    runFilter();
}
