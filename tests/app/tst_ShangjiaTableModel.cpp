/*
 * Checks a table model bound to a shared record list: what its cells, headers and tick boxes give
 * back, how appends and a second Bind reach attached views, and how edits from worker threads
 * arrive as dataChanged. The list is held by shared pointer, so a test alters a record directly
 * and reads the result through the model. An append is announced at once, while edits to records
 * wait for a flush on the UI thread, so the threaded test has to return to the event loop before
 * it can see them.
 */
#include "ShangjiaTableModel.h"
#include "StatusBadgeDelegate.h"
#include "common/Lang.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The other texts derive from the company, so a test can predict a cell from the name alone: "c2"
// gives the TikTok text "tt-c2".
ShangjiaInfoPtr record(int id, const QString& isdo, const QString& company)
{
    auto r = std::make_shared<ShangjiaInfoModel>();
    r->setId(id);
    r->setIsDo(isdo);
    r->setCompany(company);
    r->setWebsite("https://" + company + ".test");
    r->setTiktok("tt-" + company);
    r->setCreatedon("2026-01-02 03:04:05");
    return r;
}

// Ids count from 1 but companies and rows from 0: row 2 holds id 3, company "c2" and code "2".
// Codes repeat after four records, so records(4) has each of 0 to 3 once.
ShangjiaInfoList records(int n)
{
    ShangjiaInfoList out;
    for (int i = 0; i < n; ++i)
        out.append(record(i + 1, QString::number(i % 4), QStringLiteral("c%1").arg(i)));
    return out;
}

} // namespace

class tst_ShangjiaTableModel : public QObject
{
    Q_OBJECT
private slots:
    // The headers and status texts compared below are the English ones, so the language has to be
    // loaded before any test. An empty string is the result expected of a good load.
    void initTestCase() { QCOMPARE(Lang::Load("en-US"), QString()); }

    void showsColumnsHeadersAndBadges()
    {
        ShangjiaTableModel model;
        auto list = std::make_shared<ShangjiainfoDataManager::List>(records(4));
        model.Bind(list);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.columnCount(), 16);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString());
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Company"));
        QCOMPARE(model.headerData(5, Qt::Horizontal).toString(), QString("Status"));
        QCOMPARE(model.headerData(13, Qt::Horizontal).toString(), QString("TikTok"));
        QCOMPARE(ShangjiaTableModel::Columns().at(4).width, 80);
        QCOMPARE(ShangjiaTableModel::Columns().at(14).width, 130);

        QCOMPARE(model.data(model.index(2, 1)).toString(), QString("c2"));
        QCOMPARE(model.data(model.index(2, 13)).toString(), QString("tt-c2"));
        QCOMPARE(model.data(model.index(2, 14)).toString(), QString("2026-01-02 03:04:05"));
        // Codes 0..3 -> pending, done, deep, failed.
        const struct { int row; BadgeState state; const char* text; } badges[] = {
            {0, BadgeState::Processing, "Pending"},
            {1, BadgeState::Success, "Done"},
            {2, BadgeState::Default, "Deep analysis"},
            {3, BadgeState::Error, "Failed"},
        };
        for (const auto& b : badges) {
            const QModelIndex idx = model.index(b.row, ShangjiaTableModel::StatusColumn);
            QCOMPARE(model.data(idx).toString(), QString(b.text));
            QCOMPARE(model.data(idx, StatusBadgeDelegate::BadgeStateRole).toInt(), static_cast<int>(b.state));
        }
        // Code 9 lies outside the four known ones and must give the fallback text. No Bind or
        // flush comes between the edit and the read, so data() has to look at the record itself.
        list->At(0)->setIsDo("9");
        QCOMPARE(model.data(model.index(0, 5)).toString(), ShangjiaInfoModel::FallbackStatusText());

        const QModelIndex tick = model.index(1, 0);
        QVERIFY(model.flags(tick) & Qt::ItemIsUserCheckable);
        QCOMPARE(model.data(tick, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // Ticking writes through to the shared record, not to a copy in the model. Column 1
        // refuses the edit, so setData returns false there.
        QVERIFY(model.setData(tick, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(list->At(1)->Check());
        QVERIFY(!model.setData(model.index(1, 1), "x", Qt::EditRole));
    }

    void followsAppendsAndRebinds()
    {
        ShangjiaTableModel model;
        auto list = std::make_shared<ShangjiainfoDataManager::List>(records(2));
        model.Bind(list);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        list->Append(record(10, "0", "new"));
        QCOMPARE(inserted.count(), 1);
        // Argument 1 of rowsInserted is the first new row: with rows 0 and 1 present, the append
        // lands at 2.
        QCOMPARE(inserted.at(0).at(1).toInt(), 2);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(2, 1)).toString(), QString("new"));

        // A second Bind must be told to views as one reset, since every old row is replaced.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        auto replacement = std::make_shared<ShangjiainfoDataManager::List>(records(5));
        model.Bind(replacement);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 5);

        // The old list no longer reaches the model.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        list->At(0)->setCompany("old");
        list->Append(record(11, "0", "old2"));
        // Forces out whatever is waiting, so a count of zero means that nothing was recorded, not
        // that the timer has yet to fire.
        model.FlushPendingChanges();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.rowCount(), 5);
    }

    // Fifty workers changing records at once reach the view as a few range updates on the UI thread.
    void workerChangesAreBatchedOntoTheUiThread()
    {
        ShangjiaTableModel model;
        auto list = std::make_shared<ShangjiainfoDataManager::List>(records(200));
        model.Bind(list);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        std::atomic<bool> offThread{false};
        // A direct connection runs the lambda in the thread that emits. A queued one would run on
        // the UI thread whatever the source and could not show a wrong thread.
        connect(&model, &QAbstractItemModel::dataChanged, this, [&] {
            if (QThread::currentThread() != qApp->thread())
                offThread = true;
        }, Qt::DirectConnection);

        std::vector<std::thread> workers;
        for (int w = 0; w < 50; ++w)
            workers.emplace_back([&list, w] {
                // Worker w touches rows 100 + w, many times over.
                const auto r = list->At(100 + w);
                for (int i = 0; i < 200; ++i) {
                    r->setEmail(QStringLiteral("m%1@example.test").arg(i));
                    r->setPhone2(QString::number(i));
                }
                // Each worker makes 2 * 200 + 1 = 401 edits, 20,050 in all, and leaves its record
                // with email m199 and code 1, the values read back for row 120 below.
                r->setIsDo("1");
            });
        for (auto& t : workers)
            t.join();
        // Starting and joining the workers never returns to the event loop, so no timer could fire
        // so far.
        QCOMPARE(changed.count(), 0); // nothing until the UI thread's tick
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 10000);
        // Two more intervals let a late flush show itself before the upper limit is checked.
        QTest::qWait(2 * ShangjiaTableModel::FlushIntervalMs);
        QVERIFY2(changed.count() <= 2, qPrintable(QString::number(changed.count())));
        QVERIFY(!offThread);
        const auto args = changed.first();
        const QModelIndex from = args.at(0).value<QModelIndex>();
        const QModelIndex to = args.at(1).value<QModelIndex>();
        // The first update must already span the whole touched block, rows 100 to 149, up to the
        // last of the 16 columns.
        QCOMPARE(from.row(), 100);
        QCOMPARE(to.row(), 149);
        QCOMPARE(to.column(), 15);
        QCOMPARE(model.data(model.index(120, 6)).toString(), QString("m199@example.test"));
        QCOMPARE(model.data(model.index(120, 5)).toString(), QString("Done"));
    }

    // A worker may still be raising a change while the model goes away.
    void modelCanGoWhileWorkersWrite()
    {
        auto list = std::make_shared<ShangjiainfoDataManager::List>(records(20));
        std::atomic<bool> stop{false};
        // The worker uses list and stop by reference, so it must be joined before either goes out
        // of scope.
        std::thread worker([&] {
            int i = 0;
            while (!stop)
                list->At(i++ % 20)->setEmail("x");
        });
        // Each round binds a new model to the same busy list, lets the event loop run for 5 ms and
        // deletes the model in the middle of the writes. There is nothing to compare; the test
        // passes by getting through all twenty rounds.
        for (int round = 0; round < 20; ++round) {
            auto* model = new ShangjiaTableModel;
            model->Bind(list);
            QTest::qWait(5);
            delete model;
        }
        // Lets anything still queued from the deleted models be handled while the worker is still
        // writing.
        QCoreApplication::processEvents();
        stop = true;
        worker.join();
    }
};

QTEST_MAIN(tst_ShangjiaTableModel)
#include "tst_ShangjiaTableModel.moc"
