/*
 * Drives a real main window through its actions, menus, table and timers, and checks what it shows
 * against the lead store, the log queue and the settings files. A typical test stores rows with
 * storeMerchants, opens the window, queues answers in m_confirmAnswers, triggers a command and
 * waits until the table is no longer busy. Rows are stored before openWindow because the window
 * reads them when it opens. The dialog hook set in init stands in for the user: it takes one
 * queued answer per confirmation, and the tests read the requests back through asked. Language,
 * log queue, database key and lead queue are state of the whole process, so tests that change them
 * put them back or start from a cleared state.
 */
#include "common/Lang.h"
#include "common/OrnUtils.h"
#include "common/RunLog.h"
#include "config/ConfigManager.h"
#include "config/DataPaths.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"
#include "Dialogs.h"
#include "FilterDialog.h"
#include "HelpWindow.h"
#include "LangUi.h"
#include "LeadTableModel.h"
#include "LoadingOverlay.h"
#include "MainStatusBar.h"
#include "MainWindow.h"
#include "mapsearch/NewLeadQueue.h"
#include "mapsearch/ResponseQueue.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "storage/SqlCipherConnection.h"
#include "webmine/WebsiteMiner.h"
#include "WindowTestFixture.h"

#include <atomic>
#include <deque>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <thread>

namespace {

LeadPtr merchant(const QString& name)
{
    auto r = std::make_shared<Lead>();
    r->setCompany(name);
    r->setWebsite("https://" + name + ".test/");
    r->setPhone("+3021000000");
    r->setUniqueId(name + "-https://" + name + ".test/");
    r->setStatus(LeadStatus::Pending);
    r->setCreatedon("2026-03-01 10:00:00");
    return r;
}

// Stores n merchants c0..c(n-1); the first `done` of them get status "1".
void storeMerchants(int n, int done)
{
    // Inserts first and changes the status afterwards, because the ids needed by SetLeadsStatus
    // come from the stored rows. storeMerchants(10, 4) leaves c0 to c3 done and c4 to c9 pending.
    // A failing QCOMPARE returns from this helper, not from the test that called it.
    LeadList list;
    for (int i = 0; i < n; ++i)
        list.append(merchant(QStringLiteral("c%1").arg(i)));
    const LeadList stored = LeadStore::InsertNewLeads(list);
    QCOMPARE(stored.size(), n);
    const LeadList all = LeadStore::SearchLeadRows();
    QList<int> ids;
    for (int i = 0; i < done; ++i)
        ids.append(all.at(i)->Id());
    // With done = 0 there is no id to change, so the store is not asked to update an empty list.
    if (!ids.isEmpty())
        LeadStore::SetLeadsStatus(ids, LeadStatus::Done);
}

// Waits for a writer of the window (its start-up checks of the schema) as the store itself does.
bool execRaw(const QString& sql)
{
    // Opens a connection of its own beside the store's, with the same key. The && chain keeps the
    // order: the timeout of 5000 ms is in force before the statement runs, and a step that fails
    // makes the result false without trying the next.
    SqlCipherConnection db;
    return db.open(DataPaths::leadDatabase(), DatabaseKey::hex()) &&
           db.exec(QStringLiteral("PRAGMA busy_timeout=5000;")) && db.exec(sql);
}

QStringList actionNames(const QMenu* menu)
{
    // Separators are left out, so tests compare the commands and their order without depending on
    // how a menu is grouped.
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            out << a->objectName();
    return out;
}

// A command's name as the user reads it: "文件(&F)" and "&File" read "文件" and "File".
QString withoutMnemonic(QString text)
{
    // The bracketed form has to go first. Removing the ampersand beforehand would turn "文件(&F)"
    // into "文件(F)", which the pattern no longer matches. The $ limits it to the end of the text.
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
    return text.remove(QLatin1Char('&'));
}

// The company names down the table as the view shows them.
QStringList shownCompanies(const QTableView* view)
{
    // Reads column 1 through the view's own model, so the list follows sorting. The same rows read
    // from tableModel() would come in that model's order instead.
    QStringList out;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        out << view->model()->index(r, 1).data().toString();
    return out;
}

// Finds a command by its "tag" property, which does not change with the language as the caption
// does. An unknown tag gives nullptr, and the tests trigger the result without looking, so a tag
// renamed in the window must be renamed here too.
QAction* menuItem(MainWindow& w, const QString& tag)
{
    for (QAction* a : part<QMenu>(w, "menulist_shangjiainfo")->actions())
        if (a->property("tag").toString() == tag)
            return a;
    return nullptr;
}

} // namespace

// The answers in m_confirmAnswers are used front to back, one for each confirmation asked. A test
// sets them just before the command that will ask: {false, true} refuses the first question and
// accepts the second.
class tst_MainWindow : public QObject, protected WindowTestFixture
{
    Q_OBJECT

    std::deque<bool> m_confirmAnswers;

private slots:
    void init()
    {
        // Runs before every test function and again for every data row. Answers left over from a
        // test that asked fewer questions than expected would otherwise be given to the next one.
        m_confirmAnswers.clear();
        // The hook captures this and reads the deque at the moment a dialog is requested, so tests
        // may set the answers after this point. Notices, messages and confirmations without a
        // queued answer get a default DialogAnswer.
        QVERIFY(setUpWindowTest([this](const DialogRequest& r) {
            DialogAnswer a;
            if (r.kind == DialogRequest::Kind::Confirm && !m_confirmAnswers.empty()) {
                a.accepted = m_confirmAnswers.front();
                m_confirmAnswers.pop_front();
            }
            return a;
        }));
        // The expected texts in most tests are English. Tests that need the other language set it
        // themselves before or after opening the window.
        Settings::setLanguage("en-US");
        RunLog::Clear();
    }

    // Qt Test calls this after a failed test as well, so the window and the dialog hook do not
    // leak into the next one.
    void cleanup() { tearDownWindowTest(); }

    void showsStoredRecordsAndCounters()
    {
        // Ten rows with four done give every expected number below: a total of 10, website
        // progress 4/10, c0 shown as done and the last row as pending. No keyword task is stored,
        // hence 0/0.
        storeMerchants(10, 4);
        MainWindow& w = openWindow();
        QCOMPARE(w.windowTitle(), QString("Trevasko 5.0.1"));
        QCOMPARE(w.tableModel()->rowCount(), 10);
        // Column 1 is the company and column 5 the status as the user reads it. The tests here
        // rely on these two positions in many places.
        QCOMPARE(leadTable(w)->model()->index(0, 1).data().toString(), QString("c0"));
        QCOMPARE(leadTable(w)->model()->index(0, 5).data().toString(), QString("Done"));
        QCOMPARE(leadTable(w)->model()->index(9, 5).data().toString(), QString("Pending"));
        QCOMPARE(label(w, "label_data_total_num")->text(), QString(" 10 "));
        QCOMPARE(label(w, "label_website_progress_num")->text(), QString("4/10"));
        QCOMPARE(label(w, "label_key_progress_num")->text(), QString("0/0"));
        QVERIFY(!w.isLoadingShown());
        QVERIFY(!action(w, "toolStripButton_Search_Stop")->isEnabled());
        QVERIFY(!part<QSplitter>(w, "splitter_deep")->isVisible());
        QCOMPARE(leadTable(w)->horizontalHeader()->count(), 37);
        // The default column settings show rating and reviews, not the other place details.
        using C = LeadTableModel::Column;
        QVERIFY(!leadTable(w)->isColumnHidden(LeadTableModel::columnIndex(C::Rating)));
        QVERIFY(!leadTable(w)->isColumnHidden(LeadTableModel::columnIndex(C::ReviewCount)));
        QVERIFY(leadTable(w)->isColumnHidden(LeadTableModel::columnIndex(C::PlaceId)));
        QVERIFY(!leadTable(w)->isColumnHidden(LeadTableModel::columnIndex(C::Email)));
        QCOMPARE(leadTable(w)->columnWidth(4), 80);
        QVERIFY(leadTable(w)->columnWidth(14) >= 130); // at least as laid out, wider where its text needs it
        QCOMPARE(leadTable(w)->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        QCOMPARE(leadTable(w)->rowHeight(3), 30);

        // Layout rules: the log line starts where the right side does; the address box leaves 300.
        const int rightLeft = widget(w, "panel_view2")->mapTo(&w, QPoint(0, 0)).x();
        // Both positions are mapped into the window's coordinates first, since the label and the
        // panel have different parents and their own x values could not be compared.
        QCOMPARE(label(w, "label_log_cef")->mapTo(&w, QPoint(0, 0)).x(), rightLeft);
        QCOMPARE(part<QLineEdit>(w, "urlTextBox")->width(),
                 part<QToolBar>(w, "toolStripMainBrowser")->width() - 300);
        // The divider is moved to 500 to check that both rules hold again after a change, not just
        // for the sizes the window starts with. The events have to be processed before the
        // positions are read, as layouts are recalculated there.
        part<QSplitter>(w, "splitter1")->setSizes({500, part<QSplitter>(w, "splitter1")->width() - 500});
        QApplication::processEvents();
        QCOMPARE(label(w, "label_log_cef")->mapTo(&w, QPoint(0, 0)).x(),
                 widget(w, "panel_view2")->mapTo(&w, QPoint(0, 0)).x());
        QCOMPARE(part<QLineEdit>(w, "urlTextBox")->width(),
                 part<QToolBar>(w, "toolStripMainBrowser")->width() - 300);
    }

    // The counters are laid out, not placed: a long text pushes the log line on instead of being covered.
    void statusBarCountersNeverClip()
    {
        MainWindow& w = openWindow();
        auto* splitter = part<QSplitter>(w, "splitter1");
        // A left side of 300 pixels is too narrow for the long counters set below. Only so can the
        // check at the end tell a log line pushed on by the counters from one that simply starts
        // where the right panel does.
        splitter->setSizes({300, splitter->width() - 300});
        label(w, "label_key_progress_num")->setText("123456/654321");
        label(w, "label_website_progress_num")->setText("654321/987654");
        // Every counter as wide as its text needs, and the log line after the last one.
        const auto laidOut = [&w] {
            for (const char* name :
                 {"label_data_total", "label_data_total_num", "label_key_progress", "label_key_progress_num",
                  "label_website_progress", "label_website_progress_num"})
                if (label(w, name)->width() < label(w, name)->sizeHint().width())
                    return false;
            QLabel* last = label(w, "label_website_progress_num");
            return label(w, "label_log_cef")->mapTo(&w, QPoint(0, 0)).x() >=
                   last->mapTo(&w, QPoint(0, 0)).x() + last->width();
        };
        // Waits instead of checking once, because a changed label text leads to a new layout only
        // when events are processed.
        QTRY_VERIFY(laidOut());
        // Strictly greater: the counters have pushed the log line beyond the left edge of the
        // right panel, where it would start with short texts.
        QVERIFY(label(w, "label_log_cef")->mapTo(&w, QPoint(0, 0)).x() >
                widget(w, "panel_view2")->mapTo(&w, QPoint(0, 0)).x());

        // The other language's captions as well.
        Settings::setLanguage("zh-CN");
        // InitLang replaces the captions and thereby their widths, so the whole layout condition
        // is tested again with the same long numbers.
        w.InitLang();
        QTRY_VERIFY(laidOut());
        Settings::setLanguage("en-US");
    }

    // A store command runs on the pool; meanwhile it cannot be given again.
    void clearDataIsOffWhileItsWorkRuns()
    {
        storeMerchants(3, 0);
        MainWindow& w = openWindow();
        QAction* clear = action(w, "toolStripButton_Clear_Data");
        QVERIFY(clear->isEnabled());
        m_confirmAnswers = {true};
        clear->trigger();
        // These checks follow the trigger directly, before the test returns to the event loop, to
        // see the window while the work counts as running. The busy table, the disabled command
        // and the loading overlay have to go together.
        QVERIFY(leadTable(w)->isBusy());
        QVERIFY(!clear->isEnabled());
        QVERIFY(w.isLoadingShown());
        // Triggering a disabled QAction does nothing, so the count of confirmations stays at one.
        // Had it been accepted, the hook would have recorded a second request.
        clear->trigger(); // refused: no second question
        QCOMPARE(asked(DialogRequest::Kind::Confirm).size(), 1);
        QTRY_VERIFY(!leadTable(w)->isBusy());
        QVERIFY(clear->isEnabled());
        QCOMPARE(w.tableModel()->rowCount(), 0);
    }

    void queuedRecordsArriveInBatchesAndTheViewFollowsTheBottom()
    {
        MainWindow& w = openWindow();
        auto& queue = NewLeadQueue::queue;
        // The queue is static and outlives the window, so records from an earlier test could still
        // wait in it and would spoil the row counts.
        queue.Clear();
        for (int i = 0; i < 3; ++i)
            queue.Enqueue(merchant(QStringLiteral("q%1").arg(i)));
        // A tick by hand: everything waiting, as one insertion.
        part<QTimer>(w, "timer_UI_mapData")->stop();
        // Counts insertions rather than rows. Three waiting records must come as one rowsInserted
        // signal, and a further call on the empty queue must not add a signal. The timer is
        // stopped for this, otherwise a tick could take records before the call does.
        QSignalSpy inserted(w.tableModel(), &QAbstractItemModel::rowsInserted);
        leadTable(w)->takeQueuedLeads();
        QCOMPARE(w.tableModel()->rowCount(), 3);
        QCOMPARE(inserted.size(), 1);
        leadTable(w)->takeQueuedLeads();
        QCOMPARE(inserted.size(), 1);
        for (int i = 3; i < 30; ++i)
            queue.Enqueue(merchant(QStringLiteral("q%1").arg(i)));
        // The rest through the running 100 ms timer.
        part<QTimer>(w, "timer_UI_mapData")->start();
        // Rows q3 to q29 come in over one or more ticks, so just the final number is waited for.
        // The loop after it proves that batches neither reorder nor lose records.
        QTRY_COMPARE_WITH_TIMEOUT(w.tableModel()->rowCount(), 30, 8000);
        for (int i = 0; i < 30; ++i)
            QCOMPARE(w.tableModel()->data(w.tableModel()->index(i, 1)).toString(),
                     QStringLiteral("q%1").arg(i));
        QCOMPARE(label(w, "label_data_total_num")->text(), QString(" 30 "));
        QCOMPARE(label(w, "label_website_progress_num")->text(), QString("0/30"));
        QScrollBar* bar = leadTable(w)->verticalScrollBar();
        // A precondition of the scroll checks: without a scroll range, value and maximum are both
        // 0 and "at the bottom" would be true of any position.
        QVERIFY2(bar->maximum() > 0, "thirty rows should need a scroll bar");
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(leadTable(w)->isUserAtBottom());

        // Scrolled up: new rows come in, the view stays where the user put it.
        bar->setValue(0);
        // The position is read when records arrive: at the top the view must not move, at the
        // maximum it follows. Both halves are needed, since a view that ignored new rows would
        // pass the first and one that jumped each time would pass the second.
        QVERIFY(!leadTable(w)->isUserAtBottom());
        for (int i = 30; i < 35; ++i)
            queue.Enqueue(merchant(QStringLiteral("q%1").arg(i)));
        QTRY_COMPARE_WITH_TIMEOUT(w.tableModel()->rowCount(), 35, 5000);
        QCOMPARE(bar->value(), 0);

        // Back at the bottom, it follows again.
        bar->setValue(bar->maximum());
        queue.Enqueue(merchant("q35"));
        QTRY_COMPARE_WITH_TIMEOUT(w.tableModel()->rowCount(), 36, 5000);
        // The row count can be right before the scroll range has been brought up to date, so
        // pending events run before the bar is compared.
        QApplication::processEvents();
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(queue.Count(), 0);
    }

    void logMessagesShowInOrderAndTheLastStays()
    {
        MainWindow& w = openWindow();
        // With the timer running, a line could be taken between two calls and the one-by-one
        // comparison would slip. The queue is cleared as well, because the window logs while it
        // starts.
        part<QTimer>(w, "timer_UI_Text")->stop();
        RunLog::Clear();
        for (int i = 0; i < 25; ++i)
            RunLog::AddLog(QStringLiteral("message %1").arg(i));
        for (int i = 0; i < 25; ++i) {
            w.showNextLogLine();
            QCOMPARE(label(w, "label_log_cef")->text(), QStringLiteral("message %1").arg(i));
        }
        // The 26th call finds no line waiting. The label must keep "message 24" rather than go
        // blank.
        w.showNextLogLine();
        QCOMPARE(label(w, "label_log_cef")->text(), QString("message 24"));

        // And through the real timer.
        part<QTimer>(w, "timer_UI_Text")->start();
        for (int i = 0; i < 5; ++i)
            RunLog::AddLog(QStringLiteral("late %1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(label(w, "label_log_cef")->text(), QString("late 4"), 3000);
        // Gives the timer time for more ticks on an empty queue, which must leave the last line
        // standing just as the call by hand did.
        QTest::qWait(300);
        QCOMPARE(label(w, "label_log_cef")->text(), QString("late 4"));
    }

    void contextMenuResetsAndDeletesTickedRows()
    {
        // All six rows start as done, so each reset shows in the counter: two rows set to pending
        // take it from 6/6 to 4/6.
        storeMerchants(6, 6);
        MainWindow& w = openWindow();
        LeadTableModel* m = w.tableModel();
        QCOMPARE(m->rowCount(), 6);

        // Nothing ticked: a warning notice and no change.
        menuItem(w, "Reset_pending")->trigger();
        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        QCOMPARE(asked(DialogRequest::Kind::Notice).size(), 1);
        QCOMPARE(asked(DialogRequest::Kind::Notice).at(0).text, Lang::T("MesageText_check_the_rows"));
        QCOMPARE(asked(DialogRequest::Kind::Notice).at(0).icon, DialogRequest::Icon::Warning);
        QCOMPARE(label(w, "label_website_progress_num")->text(), QString("6/6"));

        // Reset two done rows to pending.
        QVERIFY(m->setData(m->index(1, 0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(m->setData(m->index(2, 0), Qt::Checked, Qt::CheckStateRole));
        // The ids are noted before the command, which may read the table anew. The store is then
        // checked by id and not by row position.
        const int id1 = m->RecordAt(1)->Id(), id2 = m->RecordAt(2)->Id();
        menuItem(w, "Reset_pending")->trigger();
        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        QCOMPARE(asked(DialogRequest::Kind::Notice).last().text, Lang::T("MesageText_Reset_ok"));
        QCOMPARE(asked(DialogRequest::Kind::Notice).last().icon, DialogRequest::Icon::Success);
        QVERIFY(!w.isLoadingShown());
        // Every stored row is checked, not just the two that were reset, so a command that touched
        // unticked rows would fail here. A reset also has to empty the update time.
        for (const auto& r : LeadStore::SearchLeadRows()) {
            const bool reset = r->Id() == id1 || r->Id() == id2;
            QCOMPARE(r->status(), reset ? LeadStatus::Pending : LeadStatus::Done);
            if (reset)
                QVERIFY(r->Updatedon().isEmpty());
        }
        QCOMPARE(m->data(m->index(1, 5)).toString(), QString("Pending"));
        // Ticks are used up by a successful reset. That is why row 0 is ticked again before each
        // of the next two commands.
        for (int i = 0; i < m->rowCount(); ++i)
            QVERIFY(!m->RecordAt(i)->Check());
        QCOMPARE(label(w, "label_website_progress_num")->text(), QString("4/6"));

        // Deep and done work the same way.
        QVERIFY(m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        menuItem(w, "Reset_deep")->trigger();
        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        // The eighth argument of SearchLeadRows filters by status, the seven empty ones before it
        // leave the other fields open. The count goes from 1 to 0 when the same row is then set to
        // done.
        QCOMPARE(LeadStore::SearchLeadRows({}, {}, {}, {}, {}, {}, {}, LeadStatus::DeepAnalysis).size(), 1);
        QVERIFY(m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        menuItem(w, "Reset_ok")->trigger();
        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        QCOMPARE(LeadStore::SearchLeadRows({}, {}, {}, {}, {}, {}, {}, LeadStatus::DeepAnalysis).size(), 0);

        // Delete three: Cancel keeps them, OK removes them from the database and the table.
        for (int row : {0, 3, 5})
            QVERIFY(m->setData(m->index(row, 0), Qt::Checked, Qt::CheckStateRole));
        // The two answers belong to the two Delete commands below. The rows are not ticked again
        // in between, so the second one deletes three rows only if the ticks survived the
        // cancelled question.
        m_confirmAnswers = {false, true};
        menuItem(w, "Delete")->trigger();
        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        QCOMPARE(asked(DialogRequest::Kind::Confirm).size(), 1);
        const DialogRequest ask = asked(DialogRequest::Kind::Confirm).at(0);
        QCOMPARE(ask.text, Lang::T("MesageText_sure_delete") + "3" + Lang::T("MesageText_items"));
        QCOMPARE(ask.title, Lang::T("MesageTip_info"));
        QCOMPARE(ask.icon, DialogRequest::Icon::Warning);
        QCOMPARE(m->rowCount(), 6);
        QCOMPARE(LeadStore::SearchLeadRows().size(), 6);

        menuItem(w, "Delete")->trigger();

        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        QCOMPARE(m->rowCount(), 3);
        QCOMPARE(LeadStore::SearchLeadRows().size(), 3);
        QCOMPARE(label(w, "label_data_total_num")->text(), QString(" 3 "));
        QStringList left;
        for (int i = 0; i < 3; ++i)
            left << m->RecordAt(i)->Company();
        // Ticked were rows 0, 3 and 5, that is c0, c3 and c5. The names left show that the right
        // records went, which the count of three alone would not.
        QCOMPARE(left, QStringList({"c1", "c2", "c4"}));
        QCOMPARE(asked(DialogRequest::Kind::Notice).last().text, Lang::T("MesageText_Delete_ok"));
    }

    void storeThatCannotOpenStopsTheWork_data()
    {
        // The column "damage" chooses what is broken before the window opens, and "named" lists
        // the file names the error message must contain so that the user can find the cause.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("damaged key file") << "key" << QStringList{"db.key"};
        QTest::newRow("key missing beside the database") << "no key" << QStringList{"db.key", "DEvaVere.db"};
        QTest::newRow("lead database is no database") << "lead" << QStringList{"DEvaVere.db"};
        QTest::newRow("catalogue cannot be rebuilt") << "catalogue" << QStringList{"Country.db"};
    }
    // The window stays open, says what is wrong and where, and keeps every command that stores off.
    void storeThatCannotOpenStopsTheWork()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, named);
        storeMerchants(2, 0);
        // The store has to let go of its files before they are overwritten or removed. The rows
        // stored above make sure that there is a real database and key to damage.
        LeadStore::FlushAndClose();
        // Taken while the key is still loaded. It is needed further down to prove that the error
        // message does not print it.
        const QString key = DatabaseKey::hex();
        const QString keyFile = DatabaseKey::KeyFilePath();
        const QString lead = DataPaths::leadDatabase();
        if (damage == "key") {
            TestSupport::writeFile(keyFile, "not a key\n");
        } else if (damage == "no key") {
            QVERIFY(QFile::remove(keyFile));
        } else if (damage == "lead") {
            // The side files go too: SQLite reads a write-ahead log beside the database, and pages
            // from it could stand in for the overwritten content.
            QFile::remove(lead + "-wal");
            QFile::remove(lead + "-shm");
            TestSupport::writeFile(lead, QByteArray(4096, '\x5a'));
        } else {
            // With a folder under that name no file can be created there, which makes the rebuild
            // fail without touching the key or the lead database.
            QVERIFY(QDir().mkpath(DataPaths::catalogueDatabase())); // a folder where the file goes
        }
        // What the program entry does before the window.
        QCOMPARE(DatabaseKey::EnsureLoaded(), damage != "key" && damage != "no key");
        // The bytes as they are before the window sees them. The comparison at the end shows that
        // neither opening nor closing writes to a database that could not be opened.
        const QByteArray leadBefore = TestSupport::readFile(lead);

        MainWindow& w = openWindow();
        QVERIFY(w.isVisible());
        QVERIFY(!w.isStoreOpen());
        const QList<DialogRequest> messages = asked(DialogRequest::Kind::Message);
        QCOMPARE(messages.size(), 1);
        const DialogRequest& m = messages[0];
        QCOMPARE(m.icon, DialogRequest::Icon::Error);
        QCOMPARE(m.title, Lang::T("FormMain_store_closed_title"));
        QVERIFY2(m.text.contains(QDir::toNativeSeparators(QFileInfo(lead).absolutePath())),
                 qPrintable(m.text));
        for (const QString& file : named)
            QVERIFY2(m.text.contains(file), qPrintable(m.text));
        // The dialog and the status line must both carry the text of storeClosedReason, so the
        // user reads the same cause in either place.
        QVERIFY(m.text.contains(w.storeClosedReason()));
        QVERIFY(!m.text.contains(key, Qt::CaseInsensitive));
        QVERIFY(!w.storeClosedReason().isEmpty());
        QVERIFY(label(w, "label_log_cef")->text().contains(w.storeClosedReason()));

        auto storing = {action(w, "toolStripButton_Search"), action(w, "toolStripButton_SearchEmail"),
                        action(w, "toolStripMenuItem_Import")};
        // The commands that would store something are off, while the keyword list and the filter
        // stay usable.
        for (QAction* a : storing)
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(action(w, "toolStripButton_KeywordsList")->isEnabled());
        QVERIFY(action(w, "toolStripButton_Filter")->isEnabled());
        // A run's end switches the commands back on, but not those.
        w.setRunState(MainWindow::UiState::MapSearchRunning);
        w.setRunState(MainWindow::UiState::WebMiningIdle);
        for (QAction* a : storing) {
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
            a->trigger();
        }
        // Called directly, past the disabled menu item, to check that the method itself refuses.
        // The single recorded request is still the message from opening the window.
        w.importWebsites();
        QApplication::processEvents();
        QCOMPARE(m_asked.size(), 1); // no file dialog, no run's messages
        QVERIFY(!w.isRunning());
        QVERIFY(!mining(w)->websiteMiner()->isRunning());
        QCOMPARE(w.tableModel()->rowCount(), 0);

        // Later log lines do not push the reason out of the status line.
        RunLog::AddLog("later");
        // Elsewhere this call replaces the label's text with the next line. Here the reason has to
        // remain, as it explains why the commands are off.
        w.showNextLogLine();
        QVERIFY(label(w, "label_log_cef")->text().contains(w.storeClosedReason()));

        // Map responses captured meanwhile are not parsed at closing only to be dropped.
        std::atomic<int> parsed{0};
        // Puts a counting parser in place of the real one. The lambda refers to the local counter,
        // so the pipeline is emptied again before the counter is read and the test ends.
        ResponseQueue::SetPipeline(
            [&parsed](const QString&) {
                ++parsed;
                return LeadList{};
            },
            {});
        ResponseQueue::Enqueue(QStringLiteral("{\"captured\": true}"));
        w.close();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
        ResponseQueue::SetPipeline({}, {});
        QCOMPARE(parsed.load(), 0);
        // Zero parsed and zero waiting together mean that the response was dropped from the queue
        // without being worked on.
        QCOMPARE(ResponseQueue::Count(), 0);
        QCOMPARE(TestSupport::readFile(lead), leadBefore);
        // A missing key file must not be replaced by a new one. A new key could not open the
        // existing database, and its presence would hide the cause.
        QCOMPARE(QFile::exists(keyFile), damage != "no key");
    }

    // Each command whose store operation is refused says so and leaves the table as it was.
    void failedCommandsSayWhyAndKeepTheTable()
    {
        storeMerchants(3, 0);
        MainWindow& w = openWindow();
        LeadTableModel* m = w.tableModel();
        // The triggers live in the database file, so they act on the store's connections too.
        // RAISE(ABORT) undoes the statement and hands its text on as the error, which makes
        // deleting and updating fail in a way the test can recognise.
        QVERIFY(execRaw("CREATE TRIGGER keepRows BEFORE DELETE ON shangjiainfo "
                        "BEGIN SELECT RAISE(ABORT, 'kept by trigger'); END;"
                        "CREATE TRIGGER keepStatus BEFORE UPDATE ON shangjiainfo "
                        "BEGIN SELECT RAISE(ABORT, 'kept by trigger'); END;"));
        auto companies = [m] {
            QStringList out;
            for (int i = 0; i < m->rowCount(); ++i)
                out << m->RecordAt(i)->Company();
            return out;
        };
        // Gives an empty text when no message was shown or the last one is not an error, so a
        // missing message fails the comparison instead of reading from an empty list.
        auto lastFailure = [this] {
            const QList<DialogRequest> messages = asked(DialogRequest::Kind::Message);
            return messages.isEmpty() || messages.last().icon != DialogRequest::Icon::Error
                       ? QString()
                       : messages.last().text;
        };
        const QStringList shown{"c0", "c1", "c2"};
        // These two ticks serve all the commands below. A failed command must keep them: without a
        // tick the next one would warn with a notice, as contextMenuResetsAndDeletesTickedRows
        // shows, instead of reaching the store.
        QVERIFY(m->setData(m->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(m->setData(m->index(2, 0), Qt::Checked, Qt::CheckStateRole));

        m_confirmAnswers = {true};
        menuItem(w, "Delete")->trigger();
        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        // The message is a translated prefix followed by the database's own words. The prefix
        // differs per command, so the message of the previous failure cannot pass for the current
        // one.
        QCOMPARE(lastFailure(), Lang::T("MesageText_Delete_failed") + "kept by trigger");
        QCOMPARE(companies(), shown);
        QCOMPARE(LeadStore::SearchLeadRows().size(), 3);

        menuItem(w, "Reset_ok")->trigger();

        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        QCOMPARE(lastFailure(), Lang::T("MesageText_Reset_failed") + "kept by trigger");
        QCOMPARE(m->data(m->index(0, 5)).toString(), QString("Pending"));
        QCOMPARE(LeadStore::SearchLeadRows({}, {}, {}, {}, {}, {}, {}, LeadStatus::Done).size(), 0);

        m_confirmAnswers = {true};
        action(w, "toolStripButton_Clear_Data")->trigger();
        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        QCOMPARE(lastFailure(), Lang::T("MesageText_Clear_failed") + "kept by trigger");
        QCOMPARE(companies(), shown);
        QVERIFY(asked(DialogRequest::Kind::Notice).isEmpty()); // no success claimed
        QVERIFY(!w.isLoadingShown());

        // A read the key no longer opens: the table keeps its rows.
        const QString key = DatabaseKey::hex();
        // Sixty-four hex digits, so the form of a key is right and just its value is wrong. The
        // failure then comes from reading the database. The real key goes back directly after the
        // read, because the rest of the test uses the store again.
        DatabaseKey::setHex(QString(64, QLatin1Char('b')));
        QVERIFY(!reloadTable(w));
        DatabaseKey::setHex(key);
        QVERIFY2(lastFailure().startsWith(Lang::T("MesageText_Read_failed")), qPrintable(lastFailure()));
        // The text must be longer than the prefix: some reason has to follow it, whatever its
        // wording.
        QVERIFY(lastFailure().size() > Lang::T("MesageText_Read_failed").size());
        QCOMPARE(companies(), shown);
        QCOMPARE(label(w, "label_data_total_num")->text(), QString(" 3 "));

        // In the other language too.
        QVERIFY(Lang::Load("zh-CN").isEmpty());
        m_confirmAnswers = {true};
        menuItem(w, "Delete")->trigger();
        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        QCOMPARE(lastFailure(), QString("删除失败：kept by trigger"));
        QCOMPARE(companies(), shown);
    }

    void contextMenuIsRefusedDuringARun()
    {
        storeMerchants(2, 0);
        MainWindow& w = openWindow();
        const QPoint inside(20, 20);
        w.setRunState(MainWindow::UiState::MapSearchRunning);
        QVERIFY(w.isRunning());
        // The signal is emitted directly, as the view would do on a right click, so the test does
        // not depend on how a platform delivers mouse events for menus.
        emit leadTable(w)->customContextMenuRequested(inside);
        QVERIFY(!part<QMenu>(w, "menulist_shangjiainfo")->isVisible());
        // Even an item reached some other way does nothing while the run goes on.
        QVERIFY(w.tableModel()->setData(w.tableModel()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        menuItem(w, "Reset_ok")->trigger();
        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        QCOMPARE(LeadStore::SearchLeadRows({}, {}, {}, {}, {}, {}, {}, LeadStatus::Done).size(), 0);
        // The refusal is silent: neither a warning nor a question is recorded during the run.
        QVERIFY(m_asked.isEmpty());

        w.setRunState(MainWindow::UiState::MapSearchIdle);
        QVERIFY(!w.isRunning());
        emit leadTable(w)->customContextMenuRequested(inside);
        QTRY_VERIFY(part<QMenu>(w, "menulist_shangjiainfo")->isVisible());
        // An open popup menu takes the mouse, so it is hidden before the left click is tried. The
        // check after the click then starts from a closed menu.
        part<QMenu>(w, "menulist_shangjiainfo")->hide();
        // A left click never opens it.
        QTest::mouseClick(leadTable(w)->viewport(), Qt::LeftButton, {}, inside);
        QVERIFY(!part<QMenu>(w, "menulist_shangjiainfo")->isVisible());
    }

    void uiStatesSwitchCommands_data()
    {
        // The last three columns are the expected enabled states: the ordinary commands, the stop
        // button, and the address box with its buttons. Stop is the opposite of the commands in
        // every row.
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("commands");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("navigation");
        QTest::newRow("map running") << "map_running" << false << true << false;
        QTest::newRow("map idle") << "map_idle" << true << false << true;
        QTest::newRow("web running") << "web_running" << false << true << true; // navigation unchanged
        QTest::newRow("web idle") << "web_idle" << true << false << true;
    }
    void uiStatesSwitchCommands()
    {
        QFETCH(QString, state);
        QFETCH(bool, commands);
        QFETCH(bool, stop);
        QFETCH(bool, navigation);
        MainWindow& w = openWindow();
        // From a worker thread: the call hands over to the UI thread and waits.
        std::atomic<bool> done{false};
        // Blocks in the worker until the window has changed its state. The wait below keeps the
        // event loop going so that the call can be served. Joining straight away would stop the UI
        // thread and leave both waiting for each other.
        std::thread caller([&w, &done, state] {
            w.setRunState(state);
            done = true;
        });
        QTRY_VERIFY(done.load());
        caller.join();
        for (QAction* a : {action(w, "toolStripButton_Search"), action(w, "toolStripButton_KeywordsList"),
                           action(w, "toolStripButton_SearchEmail"), action(w, "toolStripButton_Setting"),
                           action(w, "toolStripButton_Save"), action(w, "toolStripButton_Clear_Data"),
                           action(w, "toolStripButton_Filter"), action(w, "toolStripButton_Clear_History"),
                           action(w, "toolStripMenuItem_Import"), action(w, "toolStripMenuItem_Exit"),
                           action(w, "toolStripMenuItem_Settings")})
            QVERIFY2(a->isEnabled() == commands, qPrintable(a->objectName()));
        QCOMPARE(action(w, "toolStripButton_Search_Stop")->isEnabled(), stop);
        // Help and About stay usable in every state, so they are checked without regard to the
        // data row.
        QVERIFY(action(w, "toolStripButton_Help")->isEnabled());
        QVERIFY(action(w, "toolStripMenuItem_About")->isEnabled());
        QCOMPARE(action(w, "goButton")->isEnabled(), navigation);
        QCOMPARE(action(w, "backButton")->isEnabled(), navigation);
        QCOMPARE(part<QLineEdit>(w, "urlTextBox")->isEnabled(), navigation);
    }

    void clearDataKeepsKeywordTasks()
    {
        storeMerchants(4, 1);
        // Three tasks go in beside the leads, and their number must still be three after the
        // clear. The unique id joins keyword and country, for example "coffeeGreece".
        KeywordTaskList tasks;
        for (const char* k : {"coffee", "bakery", "florist"}) {
            auto t = std::make_shared<KeywordTask>();
            t->setKeyword(k);
            t->setCountry("Greece");
            t->setUniqueid(QString(k) + "Greece");
            t->setStatus(TaskStatus::Pending);
            t->setCreatedon("2026-03-01 10:00:00");
            tasks.append(t);
        }
        LeadStore::AddKeywordTasks(tasks);
        MainWindow& w = openWindow();

        // Cancel first: all four rows must still be there, and the recorded request is used to
        // check the question's text and both captions.
        m_confirmAnswers = {false};
        action(w, "toolStripButton_Clear_Data")->trigger();
        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        QCOMPARE(w.tableModel()->rowCount(), 4);
        QCOMPARE(asked(DialogRequest::Kind::Confirm).at(0).text, Lang::T("MesageText_sure_clear_all"));
        QCOMPARE(asked(DialogRequest::Kind::Confirm).at(0).okText, QString("OK"));
        QCOMPARE(asked(DialogRequest::Kind::Confirm).at(0).cancelText, QString("Cancel"));

        m_confirmAnswers = {true};
        action(w, "toolStripButton_Clear_Data")->trigger();
        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        QCOMPARE(w.tableModel()->rowCount(), 0);
        QCOMPARE(LeadStore::SearchLeadRows().size(), 0);
        QCOMPARE(LeadStore::SearchKeywordTaskRows().size(), 3);
        QCOMPARE(label(w, "label_data_total_num")->text(), QString(" 0 "));
        QCOMPARE(asked(DialogRequest::Kind::Notice).last().text, Lang::T("MesageText_data_has_been_cleared"));
        QVERIFY(!w.isLoadingShown());

        // On an empty table it still asks.
        m_confirmAnswers = {true};
        action(w, "toolStripButton_Clear_Data")->trigger();
        QTRY_VERIFY(!leadTable(w)->isBusy()); // the store work runs on the pool
        // Three questions in all: the cancelled one, the accepted one, and the one on the table
        // that is already empty.
        QCOMPARE(asked(DialogRequest::Kind::Confirm).size(), 3);
    }

    void clearCacheAsksWritesTheFlagAndCloses()
    {
        MainWindow& w = openWindow();
        m_confirmAnswers = {false};
        action(w, "toolStripButton_Clear_History")->trigger();
        QVERIFY(w.isVisible());
        // The flag is read from the settings file rather than from the window, since it has to
        // outlast the window that closes. It stays 0 after Cancel and is 1 after OK.
        QCOMPARE(ConfigManager::ReadConfig("systemcef", "delcache", "0", 100, DataPaths::settingsFile()),
                 QString("0"));

        m_confirmAnswers = {true};
        action(w, "toolStripButton_Clear_History")->trigger();
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(ConfigManager::ReadConfig("systemcef", "delcache", "0", 100, DataPaths::settingsFile()),
                 QString("1"));
        QCOMPARE(asked(DialogRequest::Kind::Confirm).last().text,
                 Lang::T("MesageText_sure_Clearing_history"));
    }

    // Enter or a hurried click on OK must not wipe data: these ask with Cancel as the default.
    void destructiveConfirmationsDefaultToCancel_data()
    {
        // One row per command that destroys something. "textKey" is the translation key of its
        // question, so the expected text follows the language table.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("textKey");
        QTest::newRow("clear all data") << "clear"
                                        << "MesageText_sure_clear_all";
        QTest::newRow("delete ticked rows") << "delete"
                                            << "MesageText_sure_delete";
        QTest::newRow("clear cache") << "cache"
                                     << "MesageText_sure_Clearing_history";
    }

    void destructiveConfirmationsDefaultToCancel()
    {
        QFETCH(QString, command);
        QFETCH(QString, textKey);
        storeMerchants(2, 0);
        MainWindow& w = openWindow();
        m_confirmAnswers = {false};
        if (command == "clear") {
            action(w, "toolStripButton_Clear_Data")->trigger();
        } else if (command == "delete") {
            // Delete asks its question only when something is ticked. One ticked row also fixes
            // the number in the text: the prefix, "1", then the word for items.
            QVERIFY(w.tableModel()->setData(w.tableModel()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
            menuItem(w, "Delete")->trigger();
        } else {
            action(w, "toolStripButton_Clear_History")->trigger();
        }
        QTRY_VERIFY(!leadTable(w)->isBusy());
        QCOMPARE(asked(DialogRequest::Kind::Confirm).size(), 1);
        const DialogRequest ask = asked(DialogRequest::Kind::Confirm).at(0);
        QCOMPARE(ask.text, command == "delete" ? Lang::T(textKey) + "1" + Lang::T("MesageText_items")
                                               : Lang::T(textKey));
        QCOMPARE(ask.defaultButton, DialogRequest::Button::Cancel);
        QCOMPARE(ask.icon, DialogRequest::Icon::Warning);
        QVERIFY(w.isVisible());
        // Cancelled, every one of the three commands must leave both rows stored and the window
        // open.
        QCOMPARE(LeadStore::SearchLeadRows().size(), 2);
    }

    // The real box: Enter presses whichever button the request names as default.
    void enterPressesTheDefaultButton_data()
    {
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("destructive: Enter cancels") << true << false;
        QTest::newRow("ordinary: Enter confirms") << false << true;
    }

    void enterPressesTheDefaultButton()
    {
        QFETCH(bool, destructive);
        QFETCH(bool, accepted);
        // Takes away the hook set in init, which would answer in place of the box. The next test
        // gets its hook back from init.
        Dialogs::SetTestHook({});
        bool pressed = false;
        QTimer poll;
        poll.setInterval(20);
        // Confirm does not return while its box is open, so the key has to come from a timer
        // served by the box's own event loop. It polls until a modal widget exists, and the flag
        // sees to it that Enter is pressed once.
        connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* box = QApplication::activeModalWidget(); box && !pressed) {
                pressed = true;
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        poll.start();
        const bool answer = destructive
                                ? Dialogs::ConfirmDestructive(nullptr, "t", "gone for good", "OK", "Cancel")
                                : Dialogs::Confirm(nullptr, "t", "go on", "OK", "Cancel");
        poll.stop();
        // Without this check, an answer that came without any box on screen could pass for a key
        // press.
        QVERIFY(pressed);
        QCOMPARE(answer, accepted);
    }

    void firstSizeFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("room");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("desktop screen") << QSize(1440, 819) << QSize(1920, 1040) << QSize(1440, 819);
        // Fitting leaves a margin of 16 in width and 48 in height: 1366 - 16 = 1350 and 728 - 48 =
        // 680. In the next row just the width is cut, 1280 - 16 = 1264, as 819 is below 1024 - 48
        // = 976. A screen of size zero leaves the wanted size alone.
        QTest::newRow("laptop screen") << QSize(1440, 819) << QSize(1366, 728) << QSize(1350, 680);
        QTest::newRow("narrow only") << QSize(1440, 819) << QSize(1280, 1024) << QSize(1264, 819);
        QTest::newRow("no sensible screen") << QSize(1440, 819) << QSize(0, 0) << QSize(1440, 819);
    }
    void firstSizeFitsTheScreen()
    {
        QFETCH(QSize, wanted);
        QFETCH(QSize, room);
        QFETCH(QSize, fitted);
        QCOMPARE(MainWindow::FitToScreen(wanted, room), fitted);
    }

    void windowKeepsItsLaidOutSizeOnALargeScreen()
    {
        MainWindow& w = openWindow();
        // Needs a screen of at least 1456 pixels in width, by the margin of 16 that FitToScreen
        // keeps. On a narrower one the window would be made smaller and this comparison would
        // fail.
        QCOMPARE(w.width(), 1440);
        QVERIFY(w.frameGeometry().width() <= w.screen()->availableGeometry().width());
    }

    void exitClosesAndLayoutIsRemembered()
    {
        int divider = 0;
        {
            MainWindow& w = openWindow();
            w.resize(1300, 700);
            part<QSplitter>(w, "splitter1")->setSizes({600, part<QSplitter>(w, "splitter1")->width() - 600});
            QApplication::processEvents();
            // The position is read back instead of taking 600 for granted. The splitter's handle
            // needs room too, so the parts are adjusted by a few pixels, which the tolerance of 4
            // allows for.
            divider = part<QSplitter>(w, "splitter1")->sizes().at(0);
            QVERIFY(qAbs(divider - 600) <= 4);
            action(w, "toolStripMenuItem_Exit")->trigger();
            QTRY_VERIFY(!w.isVisible());
            // The first window is destroyed before the second opens, so the second must get its
            // layout from what was saved. The reference w is dead from here on, and the inner
            // block ends with it.
            m_window.reset();
        }
        MainWindow& again = openWindow();
        QCOMPARE(again.size(), QSize(1300, 700));
        QCOMPARE(part<QSplitter>(again, "splitter1")->sizes().at(0), divider);
    }

    void switchingLanguageChangesTheWindowAtOnce()
    {
        Settings::setLanguage("zh-CN");
        MainWindow& w = openWindow();
        QCOMPARE(action(w, "toolStripButton_Search")->text(), QString("开始搜索"));
        QCOMPARE(part<QMenu>(w, "toolStripMenuItem_File")->menuAction()->text(), QString("文件(&F)"));
        QCOMPARE(action(w, "toolStripMenuItem_Exit")->text(), QString("退出"));
        QCOMPARE(label(w, "label_data_total")->text(), QString("总数 :"));
        QCOMPARE(part<QMenu>(w, "menulist_shangjiainfo")->actions().at(0)->text(), QString("重置为待处理"));
        QCOMPARE(w.tableModel()->headerData(1, Qt::Horizontal).toString(), QString("公司名称"));

        Settings::setLanguage("en-US");
        // Two calls make the switch complete here: InitLang is the general one, and
        // Init_all_table_forFormsetting sets up the table again, after which the header reads
        // "Company".
        w.InitLang();
        w.Init_all_table_forFormsetting();
        QCOMPARE(action(w, "toolStripButton_Search")->text(), QString("Start search"));
        QCOMPARE(action(w, "toolStripButton_Clear_History")->text(), QString("Clear cache"));
        QCOMPARE(part<QMenu>(w, "toolStripMenuItem_File")->menuAction()->text(), QString("&File"));
        QCOMPARE(action(w, "toolStripMenuItem_About")->text(), QString("About"));
        QCOMPARE(label(w, "label_website_progress")->text(), QString("Website mining progress:"));
        QCOMPARE(part<QMenu>(w, "menulist_shangjiainfo")->actions().at(0)->text(),
                 QString("Reset to pending"));
        QCOMPARE(leadTable(w)->model()->headerData(1, Qt::Horizontal).toString(), QString("Company"));
        QCOMPARE(action(w, "backButton")->text(), QString("Back"));
        QCOMPARE(action(w, "goButton")->text(), QString("Go"));
        // What the log line says stays through the change.
        w.findChild<MainStatusBar*>()->setLogText("Map loaded, ready");
        Settings::setLanguage("zh-CN");
        w.InitLang();
        QCOMPARE(label(w, "label_log_cef")->text(), QString("Map loaded, ready"));
        QCOMPARE(action(w, "backButton")->text(), QString("后退"));
        QCOMPARE(action(w, "forwardButton")->text(), QString("前进"));
        QCOMPARE(action(w, "goButton")->text(), QString("转到"));
        Settings::setLanguage("en-US");
    }

    void positionIsRememberedBesideTheSize()
    {
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        {
            MainWindow& w = openWindow();
            w.resize(900, 500);
            w.move(room.topLeft() + QPoint(40, 30));
            // A window system may carry out a move later, so the position is waited for. Closing
            // earlier could save the old one.
            QTRY_COMPARE(w.pos(), room.topLeft() + QPoint(40, 30));
            action(w, "toolStripMenuItem_Exit")->trigger();
            QTRY_VERIFY(!w.isVisible());
            m_window.reset();
        }
        const QString ini = OrnUtils::GetAppDataFullPathByFileName("window.ini");
        // Looks at the saved value itself, so a failure tells whether saving or restoring went
        // wrong.
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value("FormMain/position").toPoint(),
                 room.topLeft() + QPoint(40, 30));
        {
            MainWindow& again = openWindow();
            QCOMPARE(again.pos(), room.topLeft() + QPoint(40, 30));
            QCOMPARE(again.size(), QSize(900, 500));
            m_window.reset();
        }
        // A screen that has gone since: the window comes back centred on the one there is.
        QSettings(ini, QSettings::IniFormat)
            .setValue("FormMain/position", room.bottomRight() + QPoint(4000, 4000));
        MainWindow& moved = openWindow();
        QCOMPARE(moved.pos(), MainWindow::PlaceOnScreen({}, false, moved.size()));
    }

    void placeOnScreen_data()
    {
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size(400, 300);
        // Half of the free space goes on each side. On an available area of 1920 by 1040 at the
        // origin this is (1920 - 400) / 2 = 760 and (1040 - 300) / 2 = 370.
        const QPoint centred(room.x() + (room.width() - 400) / 2, room.y() + (room.height() - 300) / 2);
        QTest::addColumn<QPoint>("saved");
        QTest::addColumn<bool>("hasSaved");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("none saved") << QPoint() << false << centred;
        QTest::newRow("on screen") << room.topLeft() + QPoint(10, 10) << true
                                   << room.topLeft() + QPoint(10, 10);
        QTest::newRow("partly off, title bar reachable")
            << QPoint(room.right() - 150, room.y() + 5) << true << QPoint(room.right() - 150, room.y() + 5);
        QTest::newRow("right of every screen") << QPoint(room.right() + 10, room.y()) << true << centred;
        // With a height of 300, the lower 100 pixels would still be on the screen, but the title
        // bar would not, and the user could not drag the window back. Some visible part is
        // therefore not enough.
        QTest::newRow("title bar above the screen") << QPoint(room.x(), room.y() - 200) << true << centred;
        QTest::newRow("far away") << QPoint(-30000, -30000) << true << centred;
    }
    void placeOnScreen()
    {
        QFETCH(QPoint, saved);
        QFETCH(bool, hasSaved);
        QFETCH(QPoint, placed);
        QCOMPARE(MainWindow::PlaceOnScreen(saved, hasSaved, QSize(400, 300)), placed);
    }

    // Wide enough for every shown cell's text and its header, with the cell's margins.
    static bool columnFitsItsTexts(LeadTableView* table, int column)
    {
        // Qt's item views leave the style's focus margin plus one pixel on either side of a cell's
        // text. A style margin of 2 gives 2 * (2 + 1) = 6. Qt Test does not run this function as a
        // test, although it stands among the slots, because it takes parameters and returns a
        // value.
        const int margins =
            2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
        // Starts from the header's own need, so the result is right for an empty table and for
        // columns whose texts are shorter than their title.
        int needed = table->horizontalHeader()->sectionSizeHint(column);
        for (int row = 0; row < table->model()->rowCount(); ++row)
            needed = qMax(needed, table->fontMetrics().horizontalAdvance(
                                      table->model()->index(row, column).data().toString()) +
                                      margins);
        return table->columnWidth(column) >= needed;
    }

    void createdColumnShowsItsWholeText()
    {
        storeMerchants(2, 0);
        MainWindow& w = openWindow();
        LeadTableView* table = leadTable(w);
        QCOMPARE(table->model()->rowCount(), 2);
        for (LeadTableModel::Column c :
             {LeadTableModel::Column::Createdon, LeadTableModel::Column::Updatedon})
            QVERIFY(columnFitsItsTexts(table, LeadTableModel::columnIndex(c)));
        // A bigger font widens the column again when the columns are laid out anew.
        QFont big = table->font();
        // The texts grow by more than half, so a column that kept its old width would be too
        // narrow for them and the check below would fail.
        big.setPointSizeF(big.pointSizeF() * 1.6);
        table->setFont(big);
        w.Init_all_table_forFormsetting();
        QVERIFY(columnFitsItsTexts(table, LeadTableModel::columnIndex(LeadTableModel::Column::Createdon)));
    }

    void fallbackTextsShowWithoutATable()
    {
        // The table holds a text for the help button alone. Every other caption has to fall back
        // on what the window was built with.
        Lang::SetTables({{"en-US", {{"FormMain.toolStripButton_Help", "Help me"}}}}, "en-US");
        MainWindow w; // not shown: no loading, so the tables above stay
        // The trailing 1 belongs to the built-in caption and is absent from the Chinese
        // translation "开始搜索", so the comparison shows which of the two is on display.
        QCOMPARE(action(w, "toolStripButton_Search")->text(), QString("开始搜索1"));
        QCOMPARE(action(w, "toolStripMenuItem_Import")->text(), QString("导入官网"));
        QCOMPARE(label(w, "label_log_cef")->text(), QString("等待浏览器加载完成1"));
        QCOMPARE(label(w, "label_website_progress")->text(), QString("官网挖掘进度 :"));
        LangUi::ApplyToForm(&w);
        QCOMPARE(action(w, "toolStripButton_Help")->text(), QString("Help me"));
        // Applying the language again changes just the captions found in the table. A missing key
        // leaves the existing text, neither blanking it nor showing the key.
        QCOMPARE(action(w, "toolStripButton_Search")->text(), QString("开始搜索1"));
        Lang::Unload();
    }

    void loadingOverlayCoversTheTableFromAnyThread()
    {
        MainWindow& w = openWindow();
        LoadingOverlay* overlay = part<LoadingOverlay>(w, "paneldata_Loading_mobile");
        QVERIFY(overlay);
        QVERIFY(!w.isLoadingShown());
        std::atomic<bool> done{false};
        std::thread worker([&] {
            w.ShowLoading_data(true); // waits until the UI thread has shown it
            done = true;
        });
        // As in uiStatesSwitchCommands, the event loop has to run while the worker waits. The join
        // is safe for the test's progress only once the flag is set.
        QTRY_VERIFY(done.load());
        worker.join();
        QVERIFY(w.isLoadingShown());
        leadTable(w)->resize(640, 410);
        QApplication::processEvents();
        QCOMPARE(overlay->geometry(), leadTable(w)->rect());
        // The icon is 32 pixels square, centred across and a little above the middle. For 640 by
        // 410 this gives x = 304 and y = 189 * 0.85 = 160.65, cut to 160.
        QCOMPARE(overlay->icon()->pos(), QPoint((640 - 32) / 2, int(((410 - 32) / 2) * 0.85)));
        w.ShowLoading_data(false);
        QVERIFY(!w.isLoadingShown());
    }

    // Each tool-bar button's tip names its key; the run commands, export and the guide sit in the
    // menus as the same actions; Alt and a menu's letter open the menu, in both languages.
    void commandsAreFoundByTipMenuAndKey_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en-US";
        QTest::newRow("Chinese") << "zh-CN";
    }

    void commandsAreFoundByTipMenuAndKey()
    {
        QFETCH(QString, language);
        Settings::setLanguage(language);
        MainWindow& w = openWindow();
        // A null key means that the command has no shortcut, and its tip must then be the plain
        // text. With one, the key follows in brackets, such as "Start search (F5)" in English.
        const struct
        {
            const char* name;
            const char* key;
        } keyed[] = {
            {"toolStripButton_Search", "F5"},
            {"toolStripButton_SearchEmail", "F6"},
            {"toolStripButton_Search_Stop", "Shift+F5"},
            {"toolStripButton_Save", "Ctrl+E"},
            {"toolStripButton_Setting", "Ctrl+,"},
            {"toolStripButton_Help", "F1"},
            {"toolStripButton_Filter", nullptr},
            {"toolStripButton_KeywordsList", nullptr},
        };
        for (const auto& k : keyed) {
            QString tip = Lang::T(QStringLiteral("FormMain.") + QLatin1String(k.name));
            if (k.key)
                tip += QStringLiteral(" (%1)").arg(QLatin1String(k.key));
            QCOMPARE(action(w, k.name)->toolTip(), tip);
        }
        // Pointing at a button shows the tip.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QWidget* button =
            part<QToolBar>(w, "toolStrip_top")->widgetForAction(action(w, "toolStripButton_Search"));
        // The event that Qt sends when the pointer rests on a widget is made by hand, so the test
        // neither moves the real pointer nor waits for the tip's delay.
        QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(button, &hover);
        QTRY_COMPARE(QToolTip::text(), action(w, "toolStripButton_Search")->toolTip());
        // The tip is a window of its own and is hidden before the keyboard checks that follow.
        QToolTip::hideText();

        QCOMPARE(actionNames(part<QMenu>(w, "toolStripMenuItem_File")),
                 QStringList({"toolStripMenuItem_Import", "toolStripButton_Save", "toolStripMenuItem_Exit"}));
        QCOMPARE(actionNames(part<QMenu>(w, "toolStripMenuItem_Tools")),
                 QStringList({"toolStripButton_Search", "toolStripButton_SearchEmail",
                              "toolStripButton_Search_Stop", "toolStripButton_KeywordsList",
                              "toolStripButton_Filter", "toolStripMenuItem_Settings"}));
        QCOMPARE(actionNames(part<QMenu>(w, "toolStripMenuItem_Help")),
                 QStringList({"toolStripButton_Help", "toolStripMenuItem_About"}));
        // The menu item is the tool-bar command: a run switches both off and on.
        QVERIFY(!action(w, "toolStripButton_Search_Stop")->isEnabled());
        w.setRunState(MainWindow::UiState::MapSearchRunning);
        QVERIFY(action(w, "toolStripButton_Search_Stop")->isEnabled());
        QVERIFY(!action(w, "toolStripButton_Save")->isEnabled());
        w.setRunState(MainWindow::UiState::MapSearchIdle);

        const struct
        {
            const char* menu;
            Qt::Key letter;
        } menus[] = {{"toolStripMenuItem_File", Qt::Key_F},
                     {"toolStripMenuItem_Tools", Qt::Key_T},
                     {"toolStripMenuItem_Help", Qt::Key_H}};
        for (const auto& m : menus) {
            QMenu* menu = part<QMenu>(w, m.menu);
            // The same letters are used for both languages, since the Chinese captions carry them
            // in brackets, as in "文件(&F)".
            QTest::keyClick(&w, m.letter, Qt::AltModifier);
            QTRY_VERIFY2(menu->isVisible(), m.menu);
            menu->close();
            // The menu has to be gone before the next round. An open one would receive the
            // following key press in place of the window.
            QTRY_VERIFY(!menu->isVisible());
        }
    }

    // With a desktop handler the guide opens there; without one it shows in a window of the
    // program (F1 as well), in the user's language, one window however often it is asked for.
    void guideOpensOnTheDesktopOrInTheProgram()
    {
        MainWindow& w = openWindow();
        QList<QUrl> opened;
        bool desktopOpens = true;
        // Replaces the static function that hands a link to the desktop, so no browser starts. It
        // records each address and answers with the flag, which the test turns to false later to
        // play a desktop without a handler.
        MainWindow::OpenWithDesktop = [&](const QUrl& url) {
            opened << url;
            return desktopOpens;
        };
        // A failed check returns from the test at once. The guard still takes the lambda out,
        // which refers to locals that end with the test.
        auto restore = qScopeGuard([] { MainWindow::OpenWithDesktop = {}; });

        action(w, "toolStripButton_Help")->trigger();
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened.first().isLocalFile());
        QVERIFY(opened.first().toLocalFile().endsWith("guide_en.html"));
        QVERIFY(!w.findChild<HelpWindow*>());

        desktopOpens = false;
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_F1);
        // The count goes to two because the desktop is tried first each time. The program's own
        // window opens after that attempt was refused.
        QCOMPARE(opened.size(), 2);
        auto* help = w.findChild<HelpWindow*>(QStringLiteral("FormHelp"));
        QVERIFY(help);
        QTRY_VERIFY(help->isVisible());
        QCOMPARE(help->windowTitle(), QString("User guide"));
        QVERIFY(help->browser()->toPlainText().contains("Start search"));
        action(w, "toolStripButton_Help")->trigger();
        QCOMPARE(w.findChildren<HelpWindow*>().size(), 1);

        help->close();
        Settings::setLanguage("zh-CN");
        w.InitLang();
        action(w, "toolStripButton_Help")->trigger();
        QVERIFY(opened.last().toLocalFile().endsWith("guide_zh.html"));
        // The pointer from before is used again, so closing the help window must hide it and not
        // delete it. The next request brings the same window back, now with the guide of the new
        // language.
        QTRY_VERIFY(help->isVisible());
        QCOMPARE(help->windowTitle(), QString("使用说明"));
        QVERIFY(help->browser()->toPlainText().contains("开始搜索"));
    }

    // Every command the guide names in bold is a text of the interface in that language (a menu
    // path "File > Import websites" part by part) or a key of the window, and every key of the
    // tool bar is in the guide.
    void guideNamesCommandsAsTheInterfaceDoes_data()
    {
        QTest::addColumn<QString>("culture");
        QTest::newRow("English") << "en-US";
        QTest::newRow("Chinese") << "zh-CN";
    }

    void guideNamesCommandsAsTheInterfaceDoes()
    {
        QFETCH(QString, culture);
        QString error;
        const Lang::Table table = Lang::BuiltInTable(culture, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Both sides are compared without the letter marks: the guide writes "File", the table
        // "&File".
        QSet<QString> texts;
        for (const QString& t : table)
            texts.insert(withoutMnemonic(t));
        MainWindow w; // not shown: only its actions are read
        // Collected as the texts the user sees on this platform. A set keeps a shortcut once even
        // if several actions have it, so the count of eight below is of different keys.
        QSet<QString> keys;
        for (QAction* a : w.findChildren<QAction*>())
            if (!a->shortcut().isEmpty())
                keys.insert(a->shortcut().toString(QKeySequence::NativeText));
        QCOMPARE(keys.size(), 8); // F1, F5, F6, Shift+F5, Ctrl+O, Ctrl+E, Ctrl+, and Ctrl+Q

        HelpWindow help; // registers the guide's resources
        QFile file(HelpWindow::GuideResource(culture));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        QSet<QString> named;
        // The question mark makes the match as short as possible. Otherwise two bold terms in one
        // line would be taken as one, with the text between them.
        const QRegularExpression bold(QStringLiteral("<b>(.*?)</b>"));
        for (auto it = bold.globalMatch(html); it.hasNext();) {
            const QString term = it.next().captured(1).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
            // The guide's HTML writes the path sign as an entity, which is turned back first.
            // "File &gt; Import websites" then becomes "File" and "Import websites", each looked
            // up by itself.
            for (const QString& part : term.split(QRegularExpression(QStringLiteral("\\s*[>→]\\s*")))) {
                named.insert(part);
                QVERIFY2(texts.contains(part) || keys.contains(part), qPrintable(culture + ": " + part));
            }
        }
        // The opposite direction: the loop above catches terms the interface does not know, this
        // one catches keys the guide leaves out.
        for (const QString& key : keys)
            QVERIFY2(named.contains(key), qPrintable(culture + ": " + key));
    }

    // A header click sorts (again: the other way); ticks, the context menu and arriving records
    // keep to their records in the sorted table.
    void headerClickSortsAndCommandsKeepToTheirRecords()
    {
        const struct
        {
            const char* name;
            const char* created;
        } rows[] = {
            {"c9", "2026-03-01 10:00:00"},
            {"C2", "2025-12-31 23:00:00"},
            {"c10", "2026-01-15 08:00:00"},
        };
        LeadList list;
        for (const auto& r : rows) {
            auto m = merchant(QString::fromLatin1(r.name));
            m->setCreatedon(QString::fromLatin1(r.created));
            list.append(m);
        }
        QCOMPARE(LeadStore::InsertNewLeads(list).size(), 3);
        MainWindow& w = openWindow();
        LeadTableView* view = leadTable(w);
        QHeaderView* header = view->horizontalHeader();
        QCOMPARE(shownCompanies(view), QStringList({"c9", "C2", "c10"})); // stored order at first

        auto click = [header](int section) {
            // Clicks ten pixels inside the section, away from its edge, where a press would take
            // hold of the divider and resize the column.
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
        };
        click(1);
        // Upper and lower case count as equal and digits are compared by value, so 2 < 9 < 10.
        // Plain text order would put c10 before c9.
        QCOMPARE(shownCompanies(view), QStringList({"C2", "c9", "c10"})); // numbers in names as numbers
        click(1);
        QCOMPARE(shownCompanies(view), QStringList({"c10", "c9", "C2"}));
        // Sets the order by date directly instead of clicking: 2025-12-31 for C2, 2026-01-15 for
        // c10, 2026-03-01 for c9.
        header->setSortIndicator(LeadTableModel::columnIndex(LeadTableModel::Column::Createdon),
                                 Qt::AscendingOrder);
        QCOMPARE(shownCompanies(view), QStringList({"C2", "c10", "c9"}));

        // The tick on the second row shown belongs to c10, and Delete removes c10.
        QVERIFY(view->model()->setData(view->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(w.tableModel()->CheckedRecords().size(), 1);
        QCOMPARE(w.tableModel()->CheckedRecords().first()->Company(), QString("c10"));
        m_confirmAnswers = {true};
        menuItem(w, "Delete")->trigger();
        QTRY_VERIFY(!view->isBusy());
        QStringList stored;
        for (const auto& r : LeadStore::SearchLeadRows())
            stored << r->Company();
        // The store still answers in its own order, c9 before C2. Sorting concerns the view and
        // does not reach the database.
        QCOMPARE(stored, QStringList({"c9", "C2"}));
        QCOMPARE(shownCompanies(view), QStringList({"C2", "c9"})); // still by date after the read

        // A record arriving from the map takes its place in the order.
        auto early = merchant(QStringLiteral("early"));
        early->setCreatedon(QStringLiteral("2025-01-01 00:00:00"));
        NewLeadQueue::queue.Enqueue(early);
        // The record comes in through the window's running timer. Its date is the earliest of all,
        // so it must appear at the top although it was added last.
        QTRY_COMPARE(shownCompanies(view), QStringList({"early", "C2", "c9"}));
        // A third click on the header gives the stored order back.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        QCOMPARE(shownCompanies(view), QStringList({"c9", "C2", "early"}));
    }

    // A filter in force shows over the table in words, in the current language, until Clear
    // shows every record again.
    void filterInForceShowsUntilCleared()
    {
        storeMerchants(5, 0);
        MainWindow& w = openWindow();
        QWidget* banner = widget(w, "panel_filter_banner");
        QVERIFY(!banner->isVisible());
        bool filtered = false;
        // openFilter does not return before the dialog is closed, so the work is queued beforehand
        // and runs inside the dialog's event loop. The flag stays false if the dialog was not
        // found or the filter did not finish.
        QTimer::singleShot(0, &w, [&] {
            auto* f = w.findChild<FilterDialog*>(QStringLiteral("FormFilter"));
            if (!f)
                return;
            f->findChild<QLineEdit*>(QStringLiteral("input_company"))->setText("c3");
            // The spy is set up before the click so that a filter finishing at once is not missed.
            QSignalSpy done(f, &FilterDialog::filterFinished);
            f->button_filter_Click();
            filtered = QTest::qWaitFor([&done] { return done.size() == 1; }, 10000);
            // Closes the dialog so that openFilter can return. Rejecting it must not undo the
            // filter: the one remaining row and the banner are checked afterwards.
            f->reject();
        });
        w.openFilter();
        QVERIFY(filtered);
        QCOMPARE(w.tableModel()->rowCount(), 1);
        QVERIFY(banner->isVisible());
        QCOMPARE(label(w, "label_filter_banner")->text(), QString("Filter: Company contains “c3”"));
        QCOMPARE(part<QPushButton>(w, "button_filter_clear")->text(), QString("Clear"));

        Settings::setLanguage("zh-CN");
        w.InitLang();
        w.Init_all_table_forFormsetting();
        // The sentence has to be built again from the filter in force. A text stored when the
        // filter was set would stay in English.
        QCOMPARE(label(w, "label_filter_banner")->text(), QString("筛选：公司名称包含“c3”"));
        QCOMPARE(part<QPushButton>(w, "button_filter_clear")->text(), QString("清除筛选"));

        QTest::mouseClick(part<QPushButton>(w, "button_filter_clear"), Qt::LeftButton);
        QTRY_COMPARE(w.tableModel()->rowCount(), 5);
        QVERIFY(!banner->isVisible());
    }

    void setControlTextFromAWorkerIsPosted()
    {
        MainWindow& w = openWindow();
        std::thread t([&w] { MainWindow::SetControlText(label(w, "label_key_progress_num"), "3/7"); });
        // Joining without running events is possible here because SetControlText posts its work
        // and does not wait for it, unlike setRunState. For the same reason the label still reads
        // 0/0 on the next line.
        t.join();
        QCOMPARE(label(w, "label_key_progress_num")->text(), QString("0/0")); // posted, not yet run
        QTRY_COMPARE(label(w, "label_key_progress_num")->text(), QString("3/7"));
        // A null target is accepted and ignored. On the UI thread the text is set at once, as the
        // action shows without any wait, and the target may be an action as well as a label.
        MainWindow::SetControlText(nullptr, "ignored");
        MainWindow::SetControlText(action(w, "toolStripButton_Save"), "Save it");
        QCOMPARE(action(w, "toolStripButton_Save")->text(), QString("Save it"));
    }
};

// Makes the application object and runs the private slots in the order they are declared. The
// class is declared in a source file and not in a header, so the moc file has to be included after
// it.
QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
