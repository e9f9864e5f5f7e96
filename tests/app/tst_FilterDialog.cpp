/*
 * Drives the filter dialog of the main window against a real store holding five known leads.
 * Before each test the seeds are stored and the window is opened over them. A test then sets
 * fields of a FilterDialog, clicks its filter or reset button and waits for filterFinished. The
 * outcome is read from ShownLeads, the window's table and labels, and the dialog requests
 * collected in m_asked. Further tests cover the date picker alone, the wording of a filter, its
 * labels in two languages and the opening from the tool bar.
 */
#include "common/Lang.h"
#include "config/AppInfo.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "Dialogs.h"
#include "FilterDialog.h"
#include "keywords/DateRangePicker.h"
#include "LeadTableModel.h"
#include "LoadingOverlay.h"
#include "MainWindow.h"
#include "model/ShownLeads.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "storage/SqlCipherConnection.h"
#include "WindowTestFixture.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

// One lead to store. The rows of kSeeds are filled by position, so a field added or moved here has
// to be changed in each row as well.
struct Seed
{
    const char* company;
    const char* phone;
    const char* phone2;
    const char* email;
    // No seed is Failed, so a test that needs such a lead has to set the status itself. London
    // Lamps, with DeepAnalysis, matches none of the single choices of select_zt.
    LeadStatus status;
    // The times sit on the edges of 2026-03-01: one second before it, its first second, its
    // middle, its last second, and the first second of the next day. A range that is off by one
    // second changes the result.
    const char* createdon;
};

// Ids follow this order.
const Seed kSeeds[] = {
    {"Athens Bakery", "+30 210 123 4567", "", "info@athensbakery.test", LeadStatus::Done,
     "2026-02-28 23:59:59"},
    {"Thessaloniki Tiles", "+30 2310 555 010", "+30 694 123 0000", "", LeadStatus::Pending,
     "2026-03-01 00:00:00"},
    {"London Lamps", "+44 20 7946 0123", "", "hello@lamps.test", LeadStatus::DeepAnalysis,
     "2026-03-01 12:30:00"},
    {"Paris Paints", "+33 1 4000 0000", "", "", LeadStatus::Pending, "2026-03-01 23:59:59"},
    {"Berlin Bikes", "+49 30 901820", "", "shop@bikes.test", LeadStatus::Done, "2026-03-02 00:00:00"},
};

// Stores the seeds in two steps: the leads are inserted with their basic fields, then read back
// and updated with e-mail, second phone and status. UpdateLead thus works on leads as the store
// returns them.
void storeSeeds()
{
    LeadList list;
    for (const Seed& s : kSeeds) {
        auto r = std::make_shared<Lead>();
        r->setCompany(s.company);
        r->setWebsite(
            QStringLiteral("https://%1.test/").arg(QString(s.company).split(' ').first().toLower()));
        r->setPhone(s.phone);
        // The company names of the seeds all differ, so they can serve as unique ids. A new seed
        // needs a name of its own.
        r->setUniqueId(s.company);
        r->setCreatedon(s.createdon);
        list.append(r);
    }
    // A failed QCOMPARE leaves only this helper, not init(), but the test is marked as failed all
    // the same.
    QCOMPARE(LeadStore::InsertNewLeads(list).size(), qsizetype(std::size(kSeeds)));
    const LeadList all = LeadStore::SearchLeadRows();
    // Leads and seeds are paired by position, which holds as long as the rows are read back in the
    // order of insertion.
    for (qsizetype i = 0; i < all.size(); ++i) {
        Lead& r = *all.at(i);
        r.setEmail(kSeeds[i].email);
        r.setPhone2(kSeeds[i].phone2);
        r.setStatus(kSeeds[i].status);
        LeadStore::UpdateLead(r);
    }
}

} // namespace

// QObject has to stay the first base class, as moc requires. The fixture supplies m_window,
// m_asked and the helpers that open and close the window.
class tst_FilterDialog : public QObject, protected WindowTestFixture
{
    Q_OBJECT

    QStringList shownCompanies() const
    {
        // Reads the shared list of shown leads, not the table. run() compares the row count of the
        // table with this list, so the two checks together cover both.
        QStringList out;
        for (const auto& r : ShownLeads::Current()->Items())
            out.append(r->Company());
        return out;
    }

    // Runs a command of the window and waits for its end.
    void run(FilterDialog& f, QPushButton* button)
    {
        // The spy has to exist before the click, otherwise a signal sent during the click would be
        // missed.
        QSignalSpy done(&f, &FilterDialog::filterFinished);
        button->click();
        // A count of 1 means that the command ended within click(). Otherwise the event loop runs
        // for at most ten seconds until the signal comes.
        QVERIFY(done.count() == 1 || done.wait(10000));
        QVERIFY(!f.isBusy());
        // Both buttons must be usable again, whichever was clicked. Tests run several commands on
        // one dialog, and click() on a disabled button does nothing.
        QVERIFY(f.findChild<QPushButton*>(QStringLiteral("button_filter"))->isEnabled());
        QVERIFY(f.findChild<QPushButton*>(QStringLiteral("button_reset"))->isEnabled());
        QVERIFY(!m_window->isLoadingShown());
        // The table is bound to the new list.
        QCOMPARE(m_window->tableModel()->rowCount(), int(ShownLeads::Current()->Count()));
    }

private slots:
    // The order matters: the fixture is set up first, then language and seeds are put in place,
    // and only then is the window opened, so that it starts with all five leads in its table.
    void init()
    {
        QVERIFY(setUpWindowTest());
        Settings::setLanguage("en-US");
        AppInfo::setSiteRoot(QString());
        storeSeeds();
        QVERIFY(tryOpenWindow());
        QCOMPARE(m_window->tableModel()->rowCount(), 5);
    }

    void cleanup() { tearDownWindowTest(); }

    // Fixes the order of the status choices, which other tests select by index: 0 for every
    // status, 1 Done, 2 Pending, 3 Failed.
    void windowTextsAndChoices()
    {
        FilterDialog f(m_window.get());
        QCOMPARE(f.windowTitle(), QString("Filter"));
        QCOMPARE(f.findChild<QComboBox*>(QStringLiteral("select_zt"))->count(), 4);
        QCOMPARE(f.findChild<QComboBox*>(QStringLiteral("select_zt"))->currentIndex(), 0);
        QCOMPARE(f.findChild<QComboBox*>(QStringLiteral("select_zt"))->itemText(0),
                 Lang::T("FormFilter_IsDoText_0"));
        // An item without data stands for no condition on the status. describesTheFilterInWords
        // looks for it by the same mark.
        QVERIFY(!f.findChild<QComboBox*>(QStringLiteral("select_zt"))->itemData(0).isValid());
        QCOMPARE(f.findChild<QComboBox*>(QStringLiteral("select_zt"))->itemData(1).value<LeadStatus>(),
                 LeadStatus::Done);
        QCOMPARE(f.findChild<QComboBox*>(QStringLiteral("select_zt"))->itemData(2).value<LeadStatus>(),
                 LeadStatus::Pending);
        QCOMPARE(f.findChild<QComboBox*>(QStringLiteral("select_zt"))->itemData(3).value<LeadStatus>(),
                 LeadStatus::Failed);
        QCOMPARE(f.findChild<QComboBox*>(QStringLiteral("select_zt"))->itemText(3),
                 Lang::T("FormMain_IsDoText_3"));
        QCOMPARE(f.findChild<QLabel*>(QStringLiteral("label_phone"))->text(),
                 Lang::T("Table_header_shangjiainfo_Phone"));
    }

    // A read that fails (here the key no longer opens the file) says so and keeps the table.
    void failedReadKeepsTheTable()
    {
        FilterDialog f(m_window.get());
        // "Bakery" would match a single lead, so five leads after the failed run prove that the
        // old list was kept and not replaced by a result.
        f.findChild<QLineEdit*>(QStringLiteral("input_company"))->setText("Bakery");
        const QString key = DatabaseKey::hex();
        // 64 hex digits have the form of a 256-bit key, so the key is well formed but does not fit
        // the file.
        DatabaseKey::setHex(QString(64, QLatin1Char('b')));
        run(f, f.findChild<QPushButton*>(QStringLiteral("button_filter")));
        // The right key goes back before the checks, because a failing QCOMPARE returns at once
        // and would leave the wrong one set.
        DatabaseKey::setHex(key);
        QCOMPARE(shownCompanies().size(), 5);
        QCOMPARE(m_window->tableModel()->rowCount(), 5);
        const QList<DialogRequest> messages = asked(DialogRequest::Kind::Message);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, DialogRequest::Icon::Error);
        QVERIFY2(messages[0].text.startsWith(Lang::T("MesageText_Filter_failed")),
                 qPrintable(messages[0].text));
        // The text must be longer than its fixed beginning, which means that a reason follows it.
        QVERIFY(messages[0].text.size() > Lang::T("MesageText_Filter_failed").size());

        // With the key back the same filter works.
        run(f, f.findChild<QPushButton*>(QStringLiteral("button_filter")));
        QCOMPARE(shownCompanies(), QStringList({"Athens Bakery"}));
    }

    // Each row fills at most one text field and picks one status. The expected names are compared
    // in order, so the rows also check that results come in id order.
    void filters_data()
    {
        // The part of the object name after "input_", as in "phone" for input_phone. An empty
        // value leaves the text fields alone.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        // An index into select_zt, not a LeadStatus value: 0 sets no condition, 1 is Done, 2 is
        // Pending.
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"Athens Bakery", "Thessaloniki Tiles", "London Lamps", "Paris Paints",
                              "Berlin Bikes"};
        QTest::newRow("nothing: all in id order") << ""
                                                  << "" << 0 << all;
        // "123" stands in "+30 210 123 4567" and at the end of "+44 20 7946 0123". Thessaloniki
        // Tiles has it only in its second phone and is not expected, so this field searches the
        // first phone alone.
        QTest::newRow("three phone digits anywhere")
            << "phone"
            << "123" << 0 << QStringList{"Athens Bakery", "London Lamps"};
        // The number holds "555 010". With the outer blanks kept, the text would match nothing, so
        // they must not count.
        QTest::newRow("phone substring with blanks") << "phone"
                                                     << "  555 0 " << 0 << QStringList{"Thessaloniki Tiles"};
        QTest::newRow("phone2") << "phone2"
                                << "694" << 0 << QStringList{"Thessaloniki Tiles"};
        QTest::newRow("company, any case") << "company"
                                           << "lamps" << 0 << QStringList{"London Lamps"};
        QTest::newRow("website") << "website"
                                 << "paris" << 0 << QStringList{"Paris Paints"};
        // Thessaloniki Tiles and Paris Paints have no e-mail and drop out.
        QTest::newRow("email") << "email"
                               << ".test" << 0
                               << QStringList{"Athens Bakery", "London Lamps", "Berlin Bikes"};
        QTest::newRow("done") << ""
                              << "" << 1 << QStringList{"Athens Bakery", "Berlin Bikes"};
        // Deep ones ("2") only ever show under "all".
        QTest::newRow("pending") << ""
                                 << "" << 2 << QStringList{"Thessaloniki Tiles", "Paris Paints"};
        // Both conditions must hold. Athens Bakery and Thessaloniki Tiles have "+30", but only the
        // first is Done. Berlin Bikes is Done and has "30" after "+49", so its absence shows that
        // the plus sign counts.
        QTest::newRow("phone and done") << "phone"
                                        << "+30" << 1 << QStringList{"Athens Bakery"};
        // No match is a normal result: the table becomes empty and the notice says "0 leads
        // match".
        QTest::newRow("no match") << "phone"
                                  << "999999" << 0 << QStringList{};
    }

    void filters()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(QStringList, expected);
        FilterDialog f(m_window.get());
        f.show();
        if (!field.isEmpty())
            f.findChild<QLineEdit*>("input_" + field)->setText(text);
        f.findChild<QComboBox*>(QStringLiteral("select_zt"))->setCurrentIndex(status);
        run(f, f.findChild<QPushButton*>(QStringLiteral("button_filter")));
        QCOMPARE(shownCompanies(), expected);
        // The label shows the number with a blank on each side, for example " 2 ".
        QCOMPARE(label(*m_window, "label_data_total_num")->text(),
                 QStringLiteral(" %1 ").arg(expected.size()));
        QVERIFY(f.isVisible());      // stays open for further filtering
        QCOMPARE(m_asked.size(), 1); // the end says how many match, and goes by itself
        QCOMPARE(int(m_asked.at(0).kind), int(DialogRequest::Kind::Notice));
        QCOMPARE(m_asked.at(0).text, QString("%1 leads match").arg(expected.size()));
    }

    // Records mining failed are found by their status, to be retried.
    void failedRecordsFound()
    {
        // The status changes in the store after the window has loaded its leads, so the filter can
        // find it only by reading the store again. Paris Paints was Pending before.
        QVERIFY(LeadStore::SetLeadsStatus({4}, LeadStatus::Failed)); // Paris Paints
        FilterDialog f(m_window.get());
        f.show();
        f.findChild<QComboBox*>(QStringLiteral("select_zt"))->setCurrentIndex(3);
        run(f, f.findChild<QPushButton*>(QStringLiteral("button_filter")));
        QCOMPARE(shownCompanies(), QStringList{"Paris Paints"});
    }

    // Picks the same day twice. Athens Bakery, one second before that day, and Berlin Bikes, one
    // second after it, must stay out, while the leads at 00:00:00 and 23:59:59 are in.
    void oneDayRangeCoversTheWholeDay()
    {
        FilterDialog f(m_window.get());
        f.show();
        f.findChild<DateRangePicker*>(QStringLiteral("datePickerRange_Createdon"))
            ->SetRange(QDate(2026, 3, 1), QDate(2026, 3, 1));
        // Gives the conditions as the fields stand now, without running a filter. Start and end
        // are optional and may be read only when a range is set.
        const FilterDialog::SearchArgs a = f.CurrentSearchArgs();
        QCOMPARE(a.start->toString("yyyy-MM-dd HH:mm:ss"), QString("2026-03-01 00:00:00"));
        QCOMPARE(a.end->toString("yyyy-MM-dd HH:mm:ss"), QString("2026-03-01 23:59:59"));
        run(f, f.findChild<QPushButton*>(QStringLiteral("button_filter")));
        QCOMPARE(shownCompanies(), QStringList({"Thessaloniki Tiles", "London Lamps", "Paris Paints"}));

        // Dates given the other way round are the same range; one date alone is no range.
        f.findChild<DateRangePicker*>(QStringLiteral("datePickerRange_Createdon"))
            ->SetRange(QDate(2026, 3, 2), QDate(2026, 2, 28));
        run(f, f.findChild<QPushButton*>(QStringLiteral("button_filter")));
        // The swapped dates span 2026-02-28 00:00:00 to 2026-03-02 23:59:59, which takes in all
        // five seeds.
        QCOMPARE(shownCompanies().size(), 5);
        f.findChild<DateRangePicker*>(QStringLiteral("datePickerRange_Createdon"))
            ->SetRange(QDate(2026, 3, 2), QDate());
        QVERIFY(!f.CurrentSearchArgs().start);
    }

    // Sets four conditions that Athens Bakery meets together, checks that they select it, and then
    // expects one reset to clear them all.
    void resetClearsEveryFieldAndShowsAll()
    {
        FilterDialog f(m_window.get());
        f.show();
        f.findChild<QLineEdit*>(QStringLiteral("input_company"))->setText("Athens");
        f.findChild<QLineEdit*>(QStringLiteral("input_email"))->setText("info");
        f.findChild<QComboBox*>(QStringLiteral("select_zt"))->setCurrentIndex(1);
        f.findChild<DateRangePicker*>(QStringLiteral("datePickerRange_Createdon"))
            ->SetRange(QDate(2026, 2, 28), QDate(2026, 2, 28));
        run(f, f.findChild<QPushButton*>(QStringLiteral("button_filter")));
        QCOMPARE(shownCompanies(), QStringList({"Athens Bakery"}));

        // Reset ends with filterFinished just as a filter does, so run() can wait for it too.
        run(f, f.findChild<QPushButton*>(QStringLiteral("button_reset")));
        QCOMPARE(shownCompanies().size(), 5);
        QCOMPARE(f.findChild<QLineEdit*>(QStringLiteral("input_company"))->text(), QString());
        QCOMPARE(f.findChild<QLineEdit*>(QStringLiteral("input_email"))->text(), QString());
        QCOMPARE(f.findChild<QComboBox*>(QStringLiteral("select_zt"))->currentIndex(), 0);
        QVERIFY(!f.findChild<DateRangePicker*>(QStringLiteral("datePickerRange_Createdon"))->Range());
        // Two of the five seeds, Athens Bakery and Berlin Bikes, are Done.
        QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("label_website_progress_num"))->text(),
                 QString("2/5"));
    }

    // The filter's panel sits over the filter window, which holds the input; its Cancel leaves the
    // table as it was, and says so.
    void cancelledFilterKeepsTheTable()
    {
        FilterDialog f(m_window.get());
        f.show();
        f.findChild<QLineEdit*>("input_company")->setText("Athens");
        // run() does not fit here, because the test has to act between the click and the end of
        // the filter.
        QSignalSpy done(&f, &FilterDialog::filterFinished);
        f.findChild<QPushButton*>(QStringLiteral("button_filter"))->click();
        // Looked up straight after the click, with no turn of the event loop in between, so the
        // click itself must put the panel up.
        auto* panel = f.findChild<LoadingOverlay*>();
        QVERIFY(panel && panel->isVisible() && panel->isJobShown());
        QVERIFY(m_window->isLoadingShown());
        panel->cancelButton()->click();
        QVERIFY(done.count() == 1 || done.wait(10000));
        QCOMPARE(shownCompanies().size(), 5);
        // Exactly one request is allowed: a cancelled filter must not report a number of matches
        // as well.
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked.at(0).text, QString("Filter cancelled: the table is as it was."));
        QVERIFY(!m_window->isLoadingShown());
        // The panel may still exist for a moment after filterFinished, so this polls until it is
        // gone.
        QTRY_VERIFY(!f.findChild<LoadingOverlay*>()); // the panel goes with the filter
        QVERIFY(f.findChild<QPushButton*>(QStringLiteral("button_filter"))->isEnabled());
    }

    void placeDetailFilters()
    {
        {
            // A connection of its own, used to write the place details by SQL. The enclosing block
            // destroys it before the dialog runs its filters.
            SqlCipherConnection db;
            QVERIFY(db.open(DataPaths::leadDatabase(), DatabaseKey::hex()));
            // The window's start-up checks of the schema may still hold the write lock.
            QVERIFY(db.exec("PRAGMA busy_timeout=5000;"));
            // Paris Paints gets no update in this block. It stands for a lead without place
            // details in the checks below.
            QVERIFY(
                db.exec("UPDATE shangjiainfo SET rating=4.8, reviewcount=300 WHERE company='Athens Bakery'"));
            // Two different values of closed are used, 2 here and 1 for London Lamps. The
            // hide-closed box has to leave out both.
            QVERIFY(db.exec("UPDATE shangjiainfo SET rating=4.2, reviewcount=20, closed=2 "
                            "WHERE company='Thessaloniki Tiles'"));
            QVERIFY(db.exec("UPDATE shangjiainfo SET rating=4.6, reviewcount=50, closed=1, unclaimed=1 "
                            "WHERE company='London Lamps'"));
            QVERIFY(
                db.exec("UPDATE shangjiainfo SET rating=3.9, reviewcount=500 WHERE company='Berlin Bikes'"));
        }
        FilterDialog f(m_window.get());
        f.show();
        auto* rating = f.findChild<QDoubleSpinBox*>(QStringLiteral("input_min_rating"));
        auto* reviews = f.findChild<QSpinBox*>(QStringLiteral("input_min_reviews"));
        auto* hideClosed = f.findChild<QCheckBox*>(QStringLiteral("check_hide_closed"));
        auto* unclaimed = f.findChild<QCheckBox*>(QStringLiteral("check_unclaimed_only"));
        auto* hasEmail = f.findChild<QCheckBox*>(QStringLiteral("check_has_email"));
        // Checked together before first use, since a name that is not found gives a null pointer
        // and the next line would crash.
        QVERIFY(rating && reviews && hideClosed && unclaimed && hasEmail);
        QCOMPARE(rating->text(), QString("Any")); // 0 selects every rating, also none
        auto* filter = f.findChild<QPushButton*>(QStringLiteral("button_filter"));

        rating->setValue(4.5);
        run(f, filter);
        // 4.8 and 4.6 reach 4.5, while 4.2 and 3.9 do not. Paris Paints has no rating and is left
        // out as soon as a minimum is set.
        QCOMPARE(shownCompanies(), QStringList({"Athens Bakery", "London Lamps"}));
        hideClosed->setChecked(true);
        run(f, filter);
        QCOMPARE(shownCompanies(), QStringList({"Athens Bakery"}));
        // Records without details are no closed places.
        rating->setValue(0);
        run(f, filter);
        QCOMPARE(shownCompanies(), QStringList({"Athens Bakery", "Paris Paints", "Berlin Bikes"}));
        // The only unclaimed lead, London Lamps, is also closed, so with this box still checked
        // the next result would be empty.
        hideClosed->setChecked(false);
        unclaimed->setChecked(true);
        run(f, filter);
        QCOMPARE(shownCompanies(), QStringList({"London Lamps"}));
        unclaimed->setChecked(false);
        reviews->setValue(100);
        hasEmail->setChecked(true);
        run(f, filter);
        // Their 300 and 500 reviews reach 100, and both have an e-mail. London Lamps has an e-mail
        // too but only 50 reviews.
        QCOMPARE(shownCompanies(), QStringList({"Athens Bakery", "Berlin Bikes"}));

        run(f, f.findChild<QPushButton*>(QStringLiteral("button_reset")));
        QCOMPARE(shownCompanies().size(), 5);
        QCOMPARE(rating->value(), 0.0);
        QCOMPARE(reviews->value(), 0);
        QVERIFY(!hasEmail->isChecked() && !hideClosed->isChecked());
    }

    void placeDetailLabelsInBothLanguages()
    {
        for (const char* culture : {"en-US", "zh-CN"}) {
            // Load returns an error text, so an empty string means that the table was loaded. The
            // dialog is created after it and takes its texts from that language.
            QCOMPARE(Lang::Load(culture), QString());
            FilterDialog f(m_window.get());
            const QString label = f.findChild<QLabel*>(QStringLiteral("label_min_rating"))->text();
            QCOMPARE(label, Lang::T("FormFilter_min_rating"));
            QCOMPARE(f.findChild<QCheckBox*>(QStringLiteral("check_hide_closed"))->text(),
                     Lang::T("FormFilter_hide_closed"));
            // Comparing with Lang::T alone would not show which language is loaded, so the label
            // is also held against fixed words. With a QString on one side, the comparison is of
            // the text and not of pointers.
            QCOMPARE(label, QString(culture == QString("zh-CN") ? "最低评分" : "Minimum rating"));
        }
        QCOMPARE(Lang::Load("en-US"), QString());
    }

    // A blank date field starts from today: its calendar opens on today's month (each time) and
    // the first arrow step gives today, not a day of January 1900.
    void blankDateFieldsStartFromToday()
    {
        DateRangePicker picker;
        picker.show();
        // The clicks below are aimed by the field's size, so the picker must be on the screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        const QDate today = QDate::currentDate();
        QDateEdit* from = picker.fromEdit();
        for (int opening = 0; opening < 2; ++opening) {
            // Six pixels from the right edge at half height is on the drop-down arrow, which opens
            // the calendar.
            QTest::mouseClick(from, Qt::LeftButton, {}, QPoint(from->width() - 6, from->height() / 2));
            QCalendarWidget* calendar = from->calendarWidget();
            QTRY_VERIFY(calendar->isVisible());
            QCOMPARE(calendar->yearShown(), today.year());
            QCOMPARE(calendar->monthShown(), today.month());
            // The calendar lies inside a popup, and window() gives that popup. Closing it picks no
            // date, as the check of Range() after the loop confirms.
            calendar->window()->close();
            QTRY_VERIFY(!calendar->isVisible());
            calendar->setCurrentPage(2001, 5); // a page turned away before the next opening
        }
        QVERIFY(!picker.Range());

        QTest::keyClick(from, Qt::Key_Up);
        QCOMPARE(from->date(), today);
        QTest::keyClick(from, Qt::Key_Up);
        // Which part of the date moves depends on the section the cursor is in, so only "later
        // than today" is checked.
        QVERIFY(from->date() > today); // from a date, the arrows step as usual
        // The down arrow also gives today on a blank field, not the day before.
        QTest::keyClick(picker.toEdit(), Qt::Key_Down);
        QCOMPARE(picker.toEdit()->date(), today);
        // The first date is now later than the second, and the two still count as a range.
        QVERIFY(picker.Range());
        picker.Clear();
        QVERIFY(!picker.Range());
    }

    // The filter in words, for the line over the main window's table.
    void describesTheFilterInWords_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("status"); // -1: every status
        // When true, the test sets 2 March to 1 March, the wrong way round. The expected words
        // name the earlier date first.
        QTest::addColumn<bool>("dates");
        QTest::addColumn<QString>("words");
        QTest::newRow("nothing") << "en-US"
                                 << ""
                                 << "" << -1 << false << "";
        QTest::newRow("company") << "en-US"
                                 << "Acme"
                                 << "" << -1 << false << "Company contains “Acme”";
        QTest::newRow("all")
            << "en-US"
            << "Acme"
            << "info@" << int(LeadStatus::Done) << true
            << "Created from 2026-03-01 to 2026-03-02, Company contains “Acme”, E-mail contains "
               "“info@”, Status is Done";
        QTest::newRow("Chinese") << "zh-CN"
                                 << "Acme"
                                 << "" << int(LeadStatus::Pending) << false
                                 << "公司名称包含“Acme”，状态为待处理";
    }

    void describesTheFilterInWords()
    {
        QFETCH(QString, language);
        QFETCH(QString, company);
        QFETCH(QString, email);
        QFETCH(int, status);
        QFETCH(bool, dates);
        QFETCH(QString, words);
        QCOMPARE(Lang::Load(language), QString());
        // Runs on every way out, also when a failing QCOMPARE returns early, so the Chinese table
        // does not stay loaded for later rows and tests.
        auto restore = qScopeGuard([] { Lang::Load(QStringLiteral("en-US")); });
        FilterDialog f(m_window.get());
        f.findChild<QLineEdit*>(QStringLiteral("input_company"))->setText(company);
        f.findChild<QLineEdit*>(QStringLiteral("input_email"))->setText(email);
        auto* select = f.findChild<QComboBox*>(QStringLiteral("select_zt"));
        // Finds the item by its data, because the status column holds LeadStatus values and not
        // indexes. Pending selects item 2, and -1 selects the item without data.
        for (int i = 0; i < select->count(); ++i)
            if ((status < 0 && !select->itemData(i).isValid()) ||
                (select->itemData(i).isValid() && int(select->itemData(i).value<LeadStatus>()) == status))
                select->setCurrentIndex(i);
        if (dates)
            f.findChild<DateRangePicker*>(QStringLiteral("datePickerRange_Createdon"))
                ->SetRange(QDate(2026, 3, 2), QDate(2026, 3, 1));
        // The words are made from the conditions alone, so no filter has to run first.
        QCOMPARE(FilterDialog::Describe(f.CurrentSearchArgs()), words);
    }

    void openedFromTheToolBarButNotDuringARun()
    {
        bool opened = false;
        // Armed before the trigger, because the modal dialog holds up the code after it. The timer
        // fires inside the dialog's own event loop, and reject() lets the trigger return.
        QTimer::singleShot(0, this, [&] {
            if (auto* d = qobject_cast<FilterDialog*>(QApplication::activeModalWidget())) {
                opened = true;
                d->reject();
            }
        });
        action(*m_window, "toolStripButton_Filter")->trigger();
        QVERIFY(opened);

        m_window->setRunState(MainWindow::UiState::MapSearchRunning);
        opened = false;
        QTimer::singleShot(0, this, [&] {
            if (auto* d = qobject_cast<FilterDialog*>(QApplication::activeModalWidget())) {
                opened = true;
                d->reject();
            }
        });
        // Called directly, so that the refusal is shown to lie in openFilter() itself and not only
        // in the state of the tool bar action.
        m_window->openFilter();
        // Lets the timer fire even though no dialog runs a loop. Its lambda refers to the local
        // variable opened, so it has to run before this function ends.
        QApplication::processEvents();
        QVERIFY(!opened);
        m_window->setRunState(MainWindow::UiState::MapSearchIdle);
    }
};

QTEST_MAIN(tst_FilterDialog)
#include "tst_FilterDialog.moc"
