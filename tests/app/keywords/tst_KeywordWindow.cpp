/*
 * Drives the keyword window through its own widgets and checks the outcome in the table model, in
 * the keywordlist rows of the lead database and in the dialogs the window asked for. One temporary
 * data folder serves the whole run, while the task table is rebuilt before each test. A hook
 * records the dialogs and answers them, so nothing blocks on a user. The window works in the
 * background: the helpers at the end of the class click a button and then wait until it is no
 * longer busy, and the checks rely on that wait.
 */
#include "common/Lang.h"
#include "config/DataPaths.h"
#include "Dialogs.h"
#include "keywords/DateRangePicker.h"
#include "keywords/KeywordIcons.h"
#include "keywords/KeywordTableModel.h"
#include "keywords/KeywordWindow.h"
#include "keywords/LocationTreeModel.h"
#include "model/ShownKeywordTasks.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "storage/LocationCatalogue.h"
#include "storage/SqlCipherConnection.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <thread>

namespace {

// Every text key answers with itself, so a test can tell which message was shown.
void installKeyTable()
{
    Lang::Table t;
    for (const char* k :
         {"MesageTip_info",          "MesageText_Enter_keywords",    "MesageText_check_country",
          "MesageText_2000_once",    "MesageText_check_the_rows",    "MesageText_Reset_ok",
          "MesageText_Delete_ok",    "MesageText_sure_delete",       "MesageText_items",
          "MesageButton_OK",         "MesageButton_Cancel",          "Keyword_IsDoText_0",
          "Keyword_IsDoText_1",      "Keyword_IsDoText_2",           "Keyword_IsDoText_3",
          "FormKeyWords.Text",       "FormKeyWords.button_add_list", "MesageText_Delete_failed",
          "MesageText_Reset_failed", "MesageText_Read_failed",       "MesageText_Add_keywords_failed"})
        t.insert(QLatin1String(k), QLatin1String(k));
    // These texts carry placeholders, because a key that answers with itself could not show the
    // numbers. One task added and one skipped reads "added 1 skipped 1".
    t.insert(QStringLiteral("MesageText_tasks_added"), QStringLiteral("added %1"));
    // The text for exactly one task added with nothing skipped; it has no number to fill in.
    t.insert(QStringLiteral("MesageText_task_added_one"), QStringLiteral("added one"));
    t.insert(QStringLiteral("MesageText_tasks_added_skipped"), QStringLiteral("added %1 skipped %2"));
    Lang::SetTables({{QStringLiteral("en-US"), t}}, QStringLiteral("en-US"));
}

// Works on the lead database directly, without LeadStore, so a test can drop, fill or block the
// table behind the window's back. False when the database does not open or the SQL fails.
bool execSql(const QString& sql)
{
    SqlCipherConnection db;
    return db.open(DataPaths::leadDatabase(), DatabaseKey::hex()) && db.exec(sql);
}

// The stored status, error count and update time of one task, in that order. The list is empty
// when the database does not open or the id is unknown, so callers that use at() need an id that
// exists.
QStringList rowOf(int id)
{
    SqlCipherConnection db;
    if (!db.open(DataPaths::leadDatabase(), DatabaseKey::hex()))
        return {};
    auto st = db.prepare(QStringLiteral("SELECT isdo, errcount, updatedon FROM keywordlist WHERE id = @id"));
    st.bind("@id", static_cast<std::int64_t>(id));
    if (st.step() != SqlCipherStatement::StepResult::Row)
        return {};
    return {st.columnText(0), st.columnText(1), st.columnText(2)};
}

// Reads from the store, not from the window's table, with the other filters left empty. Without a
// status it returns the tasks of every status.
KeywordTaskList storedTasks(const std::optional<TaskStatus>& status = std::nullopt)
{
    return LeadStore::SearchKeywordTaskRows(std::nullopt, std::nullopt, {}, {}, status);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init and cleanup around each
// test and around each row of a data-driven one. The catalogue test comes first because it needs a
// folder in which no window has been opened yet.
class tst_KeywordWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The folder is set before anything below asks for a path or a key, so the run stays out
        // of the user's own data.
        m_dir = TestSupport::useTemporaryDataFolder();
        QVERIFY(DatabaseKey::EnsureLoaded());
        installKeyTable();
        // m_confirmAnswer is read when a dialog is asked for, not when the hook is set, so a test
        // can refuse one question and accept the next.
        Dialogs::SetTestHook([this](const DialogRequest& r) {
            m_requests.append(r);
            return DialogAnswer{m_confirmAnswer, {}};
        });
    }

    void init()
    {
        // Dropping the table also removes the triggers a test put on it, and InitializeDatabase
        // then makes it anew and empty. IF EXISTS covers the first test, when there is no table
        // yet.
        QVERIFY(execSql(QStringLiteral("DROP TABLE IF EXISTS keywordlist;")));
        LeadStore::InitializeDatabase();
        // This set is static and outlives both the window and the table, so ids left by one test
        // would still count as pending in the next.
        ShownKeywordTasks::pendingSet.clear();
        m_requests.clear();
        m_confirmAnswer = true;
    }

    // Qt Test calls this after a failed test too, so the window is gone before the next init drops
    // the table it reads from.
    void cleanup() { m_form.reset(); }

    // The first window builds Country.db from the delivered data and fills the tree from it.
    void firstShowingBuildsTheCatalogueAndFillsTheTree()
    {
        // Holds only while no window has been opened in this data folder; a test placed before
        // this one that opens a window would make it fail.
        QVERIFY(!QFileInfo::exists(DataPaths::catalogueDatabase()));
        open();
        QVERIFY(QFileInfo::exists(DataPaths::catalogueDatabase()));
        QCOMPARE(m_form->locationModel()->rowCount(), 250);
        QCOMPARE(m_form->windowTitle(), QStringLiteral("FormKeyWords.Text"));
        QCOMPARE(button("button_add_list")->text(), QStringLiteral("FormKeyWords.button_add_list"));
        auto* zt = m_form->findChild<QComboBox*>(QStringLiteral("select_zt"));
        QCOMPARE(zt->count(), 4);
        QCOMPARE(zt->currentData().value<TaskStatus>(), TaskStatus::Pending);
        // The fourth entry carries no status, which makes it the choice for all tasks. Other tests
        // select index 3 to lift the status filter.
        QVERIFY(!zt->itemData(3).isValid());
        QCOMPARE(zt->itemText(3), QStringLiteral("Keyword_IsDoText_3"));
        QCOMPARE(m_form->taskModel()->columnCount(), 9);

        // The pictures come from the program's SVG resources.
        QVERIFY(!button("button_search")->icon().pixmap(16, 16).isNull());
        // Separators are skipped, and the rest are compared by object name, so both the commands
        // and their order are fixed here.
        auto* menu = m_form->findChild<QMenu*>(QStringLiteral("menu_table"));
        QVERIFY(menu);
        QStringList items;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) {
                items << a->objectName();
                QVERIFY2(!a->icon().pixmap(16, 16).isNull(), qPrintable(a->objectName()));
            }
        QCOMPARE(items,
                 QStringList({"Table_keyword_R_Reset", "Table_keyword_R_Delete", "Table_keyword_R_Export"}));
        // A missing frame would give a null pixmap of size 0 x 0, so comparing the size also shows
        // that the picture exists.
        QCOMPARE(KeywordIcons::SpinnerFrame(3).pixmap(16, 16).size(), QSize(16, 16));
    }

    void treeViewOpensCountriesOnce()
    {
        open();
        auto* view = m_form->findChild<QTreeView*>(QStringLiteral("tree_location"));
        auto* model = m_form->locationModel();
        const QModelIndex deu = model->findCountry(QStringLiteral("DEU"));
        // Ticked before it is expanded, when its states are not loaded yet: the tick has to reach
        // the rows that are created later.
        model->setData(deu, Qt::Checked, Qt::CheckStateRole);
        view->expand(deu);
        QCOMPARE(model->rowCount(deu), 16);
        // Row 3 stands for the 16 states, rows 0 to 15, that came in after the country was ticked.
        QCOMPARE(static_cast<Qt::CheckState>(model->index(3, 0, deu).data(Qt::CheckStateRole).toInt()),
                 Qt::Checked);
        view->collapse(deu);
        view->expand(deu);
        // Expanding again must reuse the loaded rows; appending them a second time would give 32.
        QCOMPARE(model->rowCount(deu), 16);

        // The search box: a country by its code in any case (places named like it show as paths),
        // then cleared back to all.
        auto* box = m_form->findChild<QLineEdit*>(QStringLiteral("input_search"));
        box->setText(QStringLiteral("DEU"));
        QTest::mouseClick(button("button_search"), Qt::LeftButton);
        QStringList countries;
        for (int r = 0; r < model->rowCount(); ++r)
            if (!model->isPath(model->index(r, 0)))
                countries << model->index(r, 0).data().toString();
        QCOMPARE(countries, QStringList({"Germany --DEU"}));
        // No click on the search button follows: emptying the box has to restore the full list by
        // itself.
        box->clear();
        QCOMPARE(model->rowCount(), 250);
    }

    void sameKeywordTwiceGivesOneTaskAndPendingRefusesIt()
    {
        open();
        // This country counts as a single place, so the number of tasks equals the number of
        // different keywords.
        tick(QStringLiteral("VAT"));
        // The text splits into "pizza", "   pizza  " and two empty lines. Trimming makes the
        // second equal to the first, so one is added and one skipped; the empty lines count as
        // neither.
        add(QStringLiteral("pizza\n   pizza  \n\n"));
        // The addition says what it did.
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().kind, DialogRequest::Kind::Notice);
        QCOMPARE(m_requests.first().text, QStringLiteral("added 1 skipped 1"));
        auto tasks = storedTasks();
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks.first()->Keyword(), QStringLiteral("pizza"));
        QCOMPARE(tasks.first()->status(), TaskStatus::Pending);
        QCOMPARE(m_form->taskModel()->rowCount(), 1);
        QVERIFY(ShownKeywordTasks::pendingSet.contains(tasks.first()->Uniqueid()));
        // The keyword box keeps its text.
        QVERIFY(m_form->findChild<QPlainTextEdit*>(QStringLiteral("input_Searchtext_list"))
                    ->toPlainText()
                    .contains("pizza"));

        // The first task is still pending, so the same keyword for the same place is skipped and
        // the store keeps one row.
        add(QStringLiteral("pizza"));
        QCOMPARE(storedTasks().size(), 1);
        QCOMPARE(m_requests.last().text, QStringLiteral("added 0 skipped 1"));

        // Once the task is done and the window opened again, it can be added again.
        LeadStore::SetKeywordTaskStatus(tasks.first()->Id(), TaskStatus::Done);
        open();
        tick(QStringLiteral("VAT"));
        add(QStringLiteral("pizza"));
        // The finished task stays stored beside the new one: two rows in all, of which one is
        // pending.
        QCOMPARE(storedTasks().size(), 2);
        QCOMPARE(storedTasks(TaskStatus::Pending).size(), 1);
        QCOMPARE(m_requests.last().text, QStringLiteral("added one"));
    }

    void sameKeywordForTheSameCityTwiceGivesOneTask()
    {
        open();
        auto* model = m_form->locationModel();
        const QModelIndex deu = model->findCountry(QStringLiteral("DEU"));
        // States and cities are loaded country by country, so this has to come before the index
        // calls below, which would otherwise find no rows.
        model->EnsureCountryLoaded(deu);
        const QModelIndex state = model->index(0, 0, deu);
        const QModelIndex city = model->index(0, 0, state);
        model->setData(city, Qt::Checked, Qt::CheckStateRole);
        add(QStringLiteral("dentist"));
        add(QStringLiteral("dentist"));
        const auto tasks = storedTasks();
        QCOMPARE(tasks.size(), 1);
        // City and state are compared with what the tree shows, so the test depends on no
        // particular place. The country is written out because the tree shows it with its code, as
        // in "Germany --DEU".
        QCOMPARE(tasks.first()->City(), city.data().toString());
        QCOMPARE(tasks.first()->State(), state.data().toString());
        QCOMPARE(tasks.first()->Country(), QStringLiteral("Germany"));
    }

    // A ticked country that was never opened gives its own task and one per state and city.
    void tickedCountryNeverOpenedGivesEveryPlace()
    {
        open();
        auto* model = m_form->locationModel();
        const QModelIndex lie = tick(QStringLiteral("LIE"));
        // Ticking alone loads nothing. The addition has to load the country itself, or the tasks
        // for its states and cities would be missing.
        QVERIFY(!model->isLoaded(lie));
        add(QStringLiteral("cafe"));
        QVERIFY(model->isLoaded(lie));
        const auto tasks = storedTasks();
        // With one keyword there is one task per ticked place. The lower bound on the next line is
        // needed because two equal counts could still both be too small.
        QCOMPARE(tasks.size(), model->CheckedCount());
        QVERIFY(tasks.size() > 11);
        // The id is keyword, then place: with no city or state, "cafe" and "Liechtenstein" join to
        // "cafeLiechtenstein". It also shows that the country's own task comes first.
        QCOMPARE(tasks.first()->Uniqueid(), QStringLiteral("cafeLiechtenstein"));
        for (const auto& t : tasks)
            QCOMPARE(t->Country(), QStringLiteral("Liechtenstein"));
    }

    // The box finds a city by name: its country and state open on the way to it, and ticking it
    // adds a task for that city only.
    void searchBoxFindsACityAndAddsOnlyIt()
    {
        open();
        auto* model = m_form->locationModel();
        auto* view = m_form->findChild<QTreeView*>(QStringLiteral("tree_location"));
        auto* box = m_form->findChild<QLineEdit*>(QStringLiteral("input_search"));
        const QModelIndex deu = model->findCountry(QStringLiteral("DEU"));
        model->EnsureCountryLoaded(deu);
        const QModelIndex state = model->index(0, 0, deu);
        // The name is kept as text because the search below changes the rows, and model indexes
        // taken before it must not be used afterwards.
        const QString city = model->index(model->rowCount(state) - 1, 0, state).data().toString();
        QVERIFY(city.size() >= 4);

        box->setText(city);
        // The Return key has to start the search just as the button does.
        QTest::keyClick(box, Qt::Key_Return);
        QModelIndex found;
        // Finds the city anew in the tree as the search left it, going through country, state and
        // city. The two outer loops stop once there is a match.
        for (int c = 0; c < model->rowCount() && !found.isValid(); ++c) {
            const QModelIndex country = model->index(c, 0);
            for (int s = 0; s < model->rowCount(country) && !found.isValid(); ++s)
                for (int r = 0; r < model->rowCount(model->index(s, 0, country)); ++r)
                    if (model->index(r, 0, model->index(s, 0, country)).data().toString() == city)
                        found = model->index(r, 0, model->index(s, 0, country));
        }
        QVERIFY2(found.isValid(), qPrintable(city));
        // The city's parent is its state and the parent of that its country; both must be open for
        // the city to be visible.
        QVERIFY(view->isExpanded(found.parent()) && view->isExpanded(found.parent().parent()));
        model->setData(found, Qt::Checked, Qt::CheckStateRole);
        add(QStringLiteral("bakery"));
        const auto tasks = storedTasks();
        // The country and state that were opened on the way are not ticked, so they give no tasks
        // of their own.
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks.first()->City(), city);

        // Emptying the box brings every country back.
        box->clear();
        QCOMPARE(model->rowCount(), 250);
    }

    // Each refused row breaks one rule and keeps the other, so the message can have only one
    // cause. The last two rows sit on both sides of the limit: 2000 places pass, 2001 are refused.
    // An empty message marks the row that must succeed.
    void refusals_data()
    {
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("message");
        QTest::newRow("no keyword") << "  \n \n" << 1 << "MesageText_Enter_keywords";
        QTest::newRow("no place") << "pizza" << 0 << "MesageText_check_country";
        QTest::newRow("2001 places") << "pizza" << 2001 << "MesageText_2000_once";
        QTest::newRow("2000 places") << "pizza" << 2000 << "";
    }

    void refusals()
    {
        QFETCH(QString, keywords);
        QFETCH(int, places);
        QFETCH(QString, message);
        open();
        tickCities(places);
        add(keywords);
        if (message.isEmpty()) {
            QCOMPARE(m_requests.size(), 1);
            QCOMPARE(m_requests.first().kind, DialogRequest::Kind::Notice);
            // One keyword for 2000 new places with nothing skipped gives "added 2000", the text
            // without a skipped count.
            QCOMPARE(m_requests.first().text, QStringLiteral("added %1").arg(places));
            QCOMPARE(storedTasks().size(), places);
            QCOMPARE(m_form->taskModel()->rowCount(), places);
        } else {
            QCOMPARE(m_requests.size(), 1);
            // A refusal comes as a message with a title, a success as a notice, so the kind is
            // checked as well as the text.
            QCOMPARE(m_requests.first().kind, DialogRequest::Kind::Message);
            QCOMPARE(m_requests.first().title, QStringLiteral("MesageTip_info"));
            QCOMPARE(m_requests.first().text, message);
            QCOMPARE(storedTasks().size(), 0);
        }
        // Every way out leaves the controls usable and the search bar cleared.
        QVERIFY(button("button_add_list")->isEnabled());
        QVERIFY(button("button_key_search")->isEnabled());
        QVERIFY(button("button_search")->isEnabled());
    }

    // Adding locks all the controls, while searching locks only its own button. The "country"
    // column covers both the place search button and its input box.
    void controlStates_data()
    {
        QTest::addColumn<KeywordWindow::ControlState>("state");
        QTest::addColumn<bool>("add");
        QTest::addColumn<bool>("search");
        QTest::addColumn<bool>("country");
        QTest::newRow("adding") << KeywordWindow::ControlState::Adding << false << false << false;
        QTest::newRow("adding ended") << KeywordWindow::ControlState::AddingEnded << true << true << true;
        QTest::newRow("searching") << KeywordWindow::ControlState::Searching << true << false << true;
        QTest::newRow("searching ended")
            << KeywordWindow::ControlState::SearchingEnded << true << true << true;
    }

    void controlStates()
    {
        QFETCH(KeywordWindow::ControlState, state);
        QFETCH(bool, add);
        QFETCH(bool, search);
        QFETCH(bool, country);
        open();
        // Starting with everything enabled means that a control found disabled was disabled by the
        // state under test, and one found enabled was left alone by it.
        m_form->setControlState(KeywordWindow::ControlState::AddingEnded);
        m_form->setControlState(state);
        QCOMPARE(button("button_add_list")->isEnabled(), add);
        QCOMPARE(button("button_key_search")->isEnabled(), search);
        QCOMPARE(button("button_search")->isEnabled(), country);
        QCOMPARE(m_form->findChild<QLineEdit*>(QStringLiteral("input_search"))->isEnabled(), country);
    }

    void searchByStatusKeywordCountryAndWholeDays()
    {
        seedTasks();
        open();
        auto* zt = m_form->findChild<QComboBox*>(QStringLiteral("select_zt"));
        QCOMPARE(m_form->taskModel()->rowCount(), 2); // pending ones first

        // Entry 3 lifts the status filter, so all six seeded tasks appear; entries 1 and 2 then
        // give the two tasks of one status each.
        zt->setCurrentIndex(3);
        search();
        QCOMPARE(m_form->taskModel()->rowCount(), 6);
        zt->setCurrentIndex(1);
        search();
        QCOMPARE(m_form->taskModel()->rowCount(), 2);
        zt->setCurrentIndex(2);
        search();
        QCOMPARE(m_form->taskModel()->rowCount(), 2);

        zt->setCurrentIndex(3);
        // The filter is trimmed and matches part of a name: "rman" is found in "Germany" but not
        // in "France" or "Spain", which leaves three rows.
        m_form->findChild<QLineEdit*>(QStringLiteral("input_country"))->setText(QStringLiteral(" rman "));
        search();
        QCOMPARE(m_form->taskModel()->rowCount(), 3);
        m_form->findChild<QLineEdit*>(QStringLiteral("input_country"))->clear();
        // The country filter was cleared first because filters add up. Ignoring case, "PIZ"
        // matches two "pizza" and one "pizzeria"; with Germany still set it would be two rows.
        m_form->findChild<QLineEdit*>(QStringLiteral("input_keyword"))->setText(QStringLiteral("PIZ"));
        search();
        QCOMPARE(m_form->taskModel()->rowCount(), 3);
        m_form->findChild<QLineEdit*>(QStringLiteral("input_keyword"))->clear();

        // One day from start to end, both of its edges included, the neighbours not.
        auto* range = m_form->findChild<DateRangePicker*>(QStringLiteral("datePickerRange_date"));
        range->SetRange(QDate(2026, 3, 10), QDate(2026, 3, 10));
        search();
        QStringList days;
        for (int r = 0; r < m_form->taskModel()->rowCount(); ++r)
            days << m_form->taskModel()->RecordAt(r)->Createdon();
        // The seeded tasks at 2026-03-09 23:59:59 and 2026-03-11 00:00:00 lie one second outside
        // the day and must be missing.
        QCOMPARE(days, QStringList({"2026-03-10 00:00:00", "2026-03-10 23:59:59"}));
        const auto args = m_form->CurrentSearchArgs();
        QCOMPARE(args.start->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 QStringLiteral("2026-03-10 00:00:00"));
        // The picker holds dates only, so the end has to be moved to the last second of its day;
        // at midnight the 23:59:59 task would be lost.
        QCOMPARE(args.end->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 QStringLiteral("2026-03-10 23:59:59"));
        range->Clear();
        QVERIFY(!m_form->CurrentSearchArgs().start);
    }

    void resetClearsErrorCountAndUpdateTime()
    {
        seedTasks();
        open();
        const int id = storedTasks(TaskStatus::Pending).first()->Id();
        for (int i = 0; i < 3; ++i)
            LeadStore::CountKeywordTaskError(id);
        // After three counted errors the pending task is stored as failed, status "2", and carries
        // an update time. That gives the reset something to undo.
        QCOMPARE(rowOf(id).at(0), QStringLiteral("2"));
        QVERIFY(!rowOf(id).at(2).isEmpty());

        // Nothing ticked: a warning notice, nothing changed.
        m_form->runTableCommand(QStringLiteral("Reset"));
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().kind, DialogRequest::Kind::Notice);
        QCOMPARE(m_requests.first().text, QStringLiteral("MesageText_check_the_rows"));
        QCOMPARE(rowOf(id).at(0), QStringLiteral("2"));

        m_requests.clear();
        // The table was read while the task was pending, and it has failed since. Searching all
        // statuses makes sure its row is shown, as tickRow can only tick rows in the table.
        m_form->findChild<QComboBox*>(QStringLiteral("select_zt"))->setCurrentIndex(3);
        search();
        tickRow(id);
        m_form->runTableCommand(QStringLiteral("Reset"));
        QTRY_VERIFY(!m_form->isBusy());
        // Status back to pending, no errors and an empty update time.
        QCOMPARE(rowOf(id), QStringList({"0", "0", ""}));
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().kind, DialogRequest::Kind::Notice);
        QCOMPARE(m_requests.first().text, QStringLiteral("MesageText_Reset_ok"));
        // The current search ran again: every status still shown, the reset row now pending.
        QCOMPARE(m_form->taskModel()->rowCount(), 6);
    }

    void deleteAsksWithTheCount()
    {
        seedTasks();
        open();
        m_form->runTableCommand(QStringLiteral("Delete"));
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().text, QStringLiteral("MesageText_check_the_rows"));

        const auto pending = storedTasks(TaskStatus::Pending);
        for (const auto& t : pending)
            tickRow(t->Id());
        m_requests.clear();
        // The refused run comes first. It must leave the ticks in place too, because the second
        // run below uses them without ticking again.
        m_confirmAnswer = false;
        m_form->runTableCommand(QStringLiteral("Delete"));
        QTRY_VERIFY(!m_form->isBusy());
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().kind, DialogRequest::Kind::Confirm);
        QCOMPARE(m_requests.first().text, QStringLiteral("MesageText_sure_delete 2 MesageText_items"));
        QCOMPARE(m_requests.first().okText, QStringLiteral("MesageButton_OK"));
        QCOMPARE(m_requests.first().cancelText, QStringLiteral("MesageButton_Cancel"));
        // Cancel is the default, so pressing Enter without reading deletes nothing.
        QCOMPARE(m_requests.first().defaultButton, DialogRequest::Button::Cancel);
        QCOMPARE(storedTasks().size(), 6);

        m_requests.clear();
        m_confirmAnswer = true;
        m_form->runTableCommand(QStringLiteral("Delete"));
        QTRY_VERIFY(!m_form->isBusy());
        QCOMPARE(storedTasks().size(), 4);
        QCOMPARE(storedTasks(TaskStatus::Pending).size(), 0);
        // The question comes first and the notice after it, so the outcome is the last request.
        QCOMPARE(m_requests.last().text, QStringLiteral("MesageText_Delete_ok"));
        // The window still shows pending tasks only, and both of those are gone; the four that
        // remain have other statuses.
        QCOMPARE(m_form->taskModel()->rowCount(), 0);
    }

    // Each command whose store operation is refused says so and leaves the table as it was.
    void failedCommandsSayWhyAndKeepTheTable()
    {
        seedTasks();
        open();
        auto* model = m_form->taskModel();
        QCOMPARE(model->rowCount(), 2);
        // The triggers make SQLite abort every delete, update and insert on this table with a
        // known text. They are created after seedTasks, whose own insert they would refuse.
        QVERIFY(execSql(QStringLiteral("CREATE TRIGGER keepTasks BEFORE DELETE ON keywordlist "
                                       "BEGIN SELECT RAISE(ABORT, 'kept by trigger'); END;"
                                       "CREATE TRIGGER keepStatus BEFORE UPDATE ON keywordlist "
                                       "BEGIN SELECT RAISE(ABORT, 'kept by trigger'); END;"
                                       "CREATE TRIGGER keepOut BEFORE INSERT ON keywordlist "
                                       "BEGIN SELECT RAISE(ABORT, 'kept by trigger'); END;")));
        const auto pending = storedTasks(TaskStatus::Pending);
        for (const auto& t : pending)
            tickRow(t->Id());
        // Empty unless the latest dialog is an error, so a success notice cannot pass for the
        // expected failure.
        auto lastFailure = [this] {
            return m_requests.isEmpty() || m_requests.last().icon != DialogRequest::Icon::Error
                       ? QString()
                       : m_requests.last().text;
        };
        // Ids in the order shown, so comparing two lists catches rows that were lost, added or
        // moved.
        auto shownIds = [model] {
            QList<int> ids;
            for (int r = 0; r < model->rowCount(); ++r)
                ids << model->RecordAt(r)->Id();
            return ids;
        };
        const QList<int> before = shownIds();

        m_requests.clear();
        m_form->runTableCommand(QStringLiteral("Delete"));
        QTRY_VERIFY(!m_form->isBusy());
        // The database's own reason follows the message text directly, with nothing between them.
        QCOMPARE(lastFailure(), QStringLiteral("MesageText_Delete_failedkept by trigger"));
        QCOMPARE(shownIds(), before);
        QCOMPARE(storedTasks().size(), 6);

        // The rows are still ticked from the refused delete. The requests are not cleared here, so
        // the loop below looks for a false success from both commands.
        m_form->runTableCommand(QStringLiteral("Reset"));
        QTRY_VERIFY(!m_form->isBusy());
        QCOMPARE(lastFailure(), QStringLiteral("MesageText_Reset_failedkept by trigger"));
        QCOMPARE(shownIds(), before);
        for (const auto& r : m_requests)
            QVERIFY(r.kind != DialogRequest::Kind::Notice); // no success claimed

        // Adding: refused, the typed keywords stay for another try.
        tick(QStringLiteral("VAT"));
        add(QStringLiteral("gelato"));
        QCOMPARE(lastFailure(), QStringLiteral("MesageText_Add_keywords_failedkept by trigger"));
        QCOMPARE(m_form->findChild<QPlainTextEdit*>(QStringLiteral("input_Searchtext_list"))->toPlainText(),
                 QStringLiteral("gelato"));
        QCOMPARE(shownIds(), before);
        QVERIFY(button("button_add_list")->isEnabled());

        // A read the key no longer opens: the table keeps its rows.
        m_form->findChild<QComboBox*>(QStringLiteral("select_zt"))->setCurrentIndex(3);
        // The right key goes back before the first check, since a failing check leaves the test at
        // once and later tests would run with the wrong key. search() waits for the read to end,
        // so the key does not change under it.
        const QString key = DatabaseKey::hex();
        DatabaseKey::setHex(QString(64, QLatin1Char('b')));
        search();
        DatabaseKey::setHex(key);
        QVERIFY2(lastFailure().startsWith(QStringLiteral("MesageText_Read_failed")),
                 qPrintable(lastFailure()));
        // Longer than the bare message, so a cause must follow it; the wording of the cause is
        // left open.
        QVERIFY(lastFailure().size() > int(strlen("MesageText_Read_failed")));
        QCOMPARE(shownIds(), before);
        QCOMPARE(button("button_key_search")->isEnabled(), true);
        // With the key back, the same window reads again and shows all six tasks, as the status
        // filter is still lifted.
        search();
        QCOMPARE(model->rowCount(), 6);
    }

    // The window's first read fails on a lead database that is no database: it says so, the tree still loads.
    void unreadableStoreAtOpeningSaysSo()
    {
        seedTasks();
        // The store is closed first, so that the copy taken below is complete and no open
        // connection holds the file while it is replaced.
        LeadStore::FlushAndClose();
        const QString lead = DataPaths::leadDatabase();
        const QByteArray kept = TestSupport::readFile(lead);
        // The write-ahead log and its index belong to the old file; left in place, they could be
        // applied to the new contents.
        QFile::remove(lead + "-wal");
        QFile::remove(lead + "-shm");
        TestSupport::writeFile(lead, QByteArray(4096, '\x5a'));
        open();
        // open() returns once the first read has ended, so the good file can go back now. Doing it
        // before the checks keeps a failure here from spoiling the next test.
        TestSupport::writeFile(lead, kept);
        QCOMPARE(m_form->taskModel()->rowCount(), 0);
        QVERIFY(!m_requests.isEmpty());
        QCOMPARE(m_requests.last().icon, DialogRequest::Icon::Error);
        QVERIFY2(m_requests.last().text.startsWith(QStringLiteral("MesageText_Read_failed")),
                 qPrintable(m_requests.last().text));
        // The places come from Country.db, a separate file that the damage does not touch.
        QCOMPARE(m_form->locationModel()->rowCount(), 250);
        search();
        QCOMPARE(m_form->taskModel()->rowCount(), 2);
    }

    // The search driver changes records from its own thread; the table follows on the UI thread.
    void recordChangedAndAnnouncedUpdatesItsRow()
    {
        seedTasks();
        open();
        auto* model = m_form->taskModel();
        QCOMPARE(model->rowCount(), 2);
        const QModelIndex status = model->index(1, KeywordTableModel::StatusColumn);
        QCOMPARE(status.data().toString(), QStringLiteral("Keyword_IsDoText_0"));
        QCOMPARE(status.data(KeywordTableModel::BadgeStateRole).toInt(),
                 static_cast<int>(BadgeState::Processing));
        // The spy has to exist before the change, as it records only the signals sent after it was
        // made.
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        const auto record = model->RecordAt(1);
        // Records change on the UI thread only, and the list announces the changed rows.
        record->setStatus(TaskStatus::Failed);
        ShownKeywordTasks::Current()->NotifyChanged(1, 1);
        // One signal for one changed row: the status change and the announcement together must not
        // notify the view twice.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(status.data().toString(), QStringLiteral("Keyword_IsDoText_2"));
        QCOMPARE(status.data(KeywordTableModel::BadgeStateRole).toInt(), static_cast<int>(BadgeState::Error));

        // The header of the tick column ticks every row, and clears them again.
        auto* table = m_form->findChild<QTableView*>(QStringLiteral("table_keyword"));
        // Sends the header's signal directly instead of clicking at a position, so the test does
        // not depend on column widths.
        emit table->horizontalHeader()->sectionClicked(KeywordTableModel::CheckColumn);
        QCOMPARE(model->CheckedRecords().size(), 2);
        emit table->horizontalHeader()->sectionClicked(KeywordTableModel::CheckColumn);
        QCOMPARE(model->CheckedRecords().size(), 0);
    }

private:
    // Replaces the current window with a new one and returns when both the place tree and the
    // first task read are finished.
    void open()
    {
        // The old window is destroyed first; the assignment alone would create the new one while
        // the old one still existed.
        m_form.reset();
        m_form = std::make_unique<KeywordWindow>();
        m_form->show();
        // The long limit leaves time for the first window to build the catalogue. A failed check
        // returns only from this helper, not from the calling test.
        QTRY_VERIFY_WITH_TIMEOUT(m_form->isTreeReady() && !m_form->isBusy(), 30000);
    }

    QPushButton* button(const char* name) const
    {
        return m_form->findChild<QPushButton*>(QLatin1String(name));
    }

    // Ticks a whole country by its code without loading its states, and returns its index so that
    // a test can ask whether it was loaded.
    QModelIndex tick(const QString& code)
    {
        auto* model = m_form->locationModel();
        const QModelIndex i = model->findCountry(code);
        model->setData(i, Qt::Checked, Qt::CheckStateRole);
        return i;
    }

    // Ticks single cities of the United States, never a whole state.
    void tickCities(int n)
    {
        auto* model = m_form->locationModel();
        const QModelIndex usa = model->findCountry(QStringLiteral("USA"));
        model->EnsureCountryLoaded(usa);
        int ticked = 0;
        for (int s = 0; s < model->rowCount(usa) && ticked < n; ++s) {
            const QModelIndex state = model->index(s, 0, usa);
            // Starts at the second city, so each state keeps one unticked city and cannot become
            // ticked as a whole, which would upset the count of places.
            for (int c = 1; c < model->rowCount(state) && ticked < n; ++c, ++ticked)
                model->setData(model->index(c, 0, state), Qt::Checked, Qt::CheckStateRole);
        }
        // Fails when there were too few cities to reach n, or when something other than the single
        // cities counts as ticked.
        QCOMPARE(model->CheckedCount(), n);
    }

    // Replaces the text in the keyword box, so keywords from an earlier call do not stay. The long
    // limit is there for the row that adds 2000 tasks.
    void add(const QString& keywords)
    {
        m_form->findChild<QPlainTextEdit*>(QStringLiteral("input_Searchtext_list"))->setPlainText(keywords);
        QTest::mouseClick(button("button_add_list"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isBusy(), 30000);
    }

    void search()
    {
        QTest::mouseClick(button("button_key_search"), Qt::LeftButton);
        QTRY_VERIFY(!m_form->isBusy());
    }

    // Looks only through the rows the table shows now; for an id that is not among them nothing is
    // ticked, so search for it first.
    void tickRow(int id)
    {
        auto* model = m_form->taskModel();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->RecordAt(r)->Id() == id)
                QVERIFY(model->setData(model->index(r, KeywordTableModel::CheckColumn), Qt::Checked,
                                       Qt::CheckStateRole));
    }

    // Six tasks: two of each status, three in Germany, on days around 2026-03-10.
    void seedTasks()
    {
        // The ids follow the window's own pattern of keyword and country. Four creation times sit
        // on the edges of 2026-03-10, one second apart at each midnight, for the whole-day search.
        // Status '0' is pending, '1' done and '2' failed, the last with three errors.
        QVERIFY(execSql(
            QStringLiteral("INSERT INTO keywordlist (keyword, city, state, country, uniqueid, isdo, "
                           "errcount, createdon, updatedon) VALUES "
                           "('pizza', '', '', 'Germany', 'pizzaGermany', '0', 0, '2026-03-09 23:59:59', ''),"
                           "('pizza', '', '', 'France', 'pizzaFrance', '0', 0, '2026-03-10 00:00:00', ''),"
                           "('bakery', '', '', 'Germany', 'bakeryGermany', '1', 0, '2026-03-10 23:59:59', "
                           "'2026-03-11 08:00:00'),"
                           "('bakery', '', '', 'France', 'bakeryFrance', '1', 0, '2026-03-11 00:00:00', "
                           "'2026-03-11 09:00:00'),"
                           "('pizzeria', '', '', 'Germany', 'pizzeriaGermany', '2', 3, '2026-03-12 "
                           "10:00:00', '2026-03-12 11:00:00'),"
                           "('cafe', '', '', 'Spain', 'cafeSpain', '2', 3, '2026-03-12 10:00:00', "
                           "'2026-03-12 11:00:00');")));
    }

    // Declared before the window and therefore destroyed after it, so the folder still exists
    // while the window goes away.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KeywordWindow> m_form;
    // The dialogs asked for since the last clear, oldest first.
    QList<DialogRequest> m_requests;
    bool m_confirmAnswer = true;
};

// Creates the QApplication that widgets need and runs the test class. The include after it brings
// in the moc output, needed because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(tst_KeywordWindow)
#include "tst_KeywordWindow.moc"
