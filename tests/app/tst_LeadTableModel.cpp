#include "common/Lang.h"
#include "common/RunLog.h"
#include "config/Settings.h"
#include "FixtureSiteServer.h"
#include "LeadTableModel.h"
#include "StatusBadgeDelegate.h"
#include "webmine/EmailFilter.h"
#include "webmine/MinedHandover.h"
#include "webmine/WebsiteMiner.h"

#include <atomic>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>
#include <thread>
#include <vector>

namespace {

LeadPtr record(int id, LeadStatus status, const QString& company)
{
    auto r = std::make_shared<Lead>();
    r->setId(id);
    r->setStatus(status);
    r->setCompany(company);
    r->setWebsite("https://" + company + ".test");
    r->setTiktok("tt-" + company);
    r->setCreatedon("2026-01-02 03:04:05");
    return r;
}

LeadList records(int n)
{
    LeadList out;
    for (int i = 0; i < n; ++i)
        out.append(record(i + 1, static_cast<LeadStatus>(i % 4), QStringLiteral("c%1").arg(i)));
    return out;
}

// A store of records by id that counts its reads: what the table reads a page at a time.
struct CountingStore
{
    QHash<int, LeadPtr> byId;
    // A sort of a long list reads from several threads at once.
    std::atomic<int> reads{0};
    std::atomic<qsizetype> largestRead{0};

    explicit CountingStore(int n)
    {
        for (int i = 1; i <= n; ++i)
            byId.insert(i * 10, record(i * 10, i % 3 ? LeadStatus::Pending : LeadStatus::Done,
                                       QStringLiteral("s%1").arg(n - i, 5, 10, QLatin1Char('0'))));
    }
    // The table's list over every stored id, in id order; records come as fresh copies, as the
    // store reads them.
    std::shared_ptr<ShownLeads::List> list()
    {
        std::vector<std::pair<int, LeadStatus>> rows;
        for (int i = 1; i <= byId.size(); ++i)
            rows.emplace_back(i * 10, byId.value(i * 10)->status());
        return std::make_shared<ShownLeads::List>(std::move(rows), [this](const QList<int>& ids) {
            ++reads;
            for (qsizetype seen = largestRead;
                 seen < ids.size() && !largestRead.compare_exchange_weak(seen, ids.size());) {
            }
            LeadList out;
            for (int id : ids)
                if (const LeadPtr r = byId.value(id)) {
                    auto copy = record(r->Id(), r->status(), r->Company());
                    out.append(copy);
                }
            return out;
        });
    }
};

} // namespace

class tst_LeadTableModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(Lang::Load("en-US"), QString()); }

    void showsColumnsHeadersAndBadges()
    {
        LeadTableModel model;
        auto list = std::make_shared<ShownLeads::List>(records(4));
        model.Bind(list);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.columnCount(), 37);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString());
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Company"));
        QCOMPARE(model.headerData(5, Qt::Horizontal).toString(), QString("Status"));
        QCOMPARE(model.headerData(13, Qt::Horizontal).toString(), QString("TikTok"));
        QCOMPARE(LeadTableModel::columnWidth(LeadTableModel::Column::Categories), 80);
        QCOMPARE(LeadTableModel::columnWidth(LeadTableModel::Column::Createdon), 130);

        QCOMPARE(model.data(model.index(2, 1)).toString(), QString("c2"));
        QCOMPARE(model.data(model.index(2, 13)).toString(), QString("tt-c2"));
        QCOMPARE(model.data(model.index(2, 14)).toString(), QString("2026-01-02 03:04:05"));
        // Codes 0..3 -> pending, done, deep, failed.
        const struct
        {
            int row;
            BadgeState state;
            const char* text;
        } badges[] = {
            {0, BadgeState::Processing, "Pending"},
            {1, BadgeState::Success, "Done"},
            {2, BadgeState::Default, "Deep analysis"},
            {3, BadgeState::Error, "Failed"},
        };
        for (const auto& b : badges) {
            const QModelIndex idx = model.index(b.row, LeadTableModel::StatusColumn);
            QCOMPARE(model.data(idx).toString(), QString(b.text));
            QCOMPARE(model.data(idx, StatusBadgeDelegate::BadgeStateRole).toInt(), static_cast<int>(b.state));
        }
        list->At(0)->setStatus(LeadStatus::Unknown);
        QCOMPARE(model.data(model.index(0, 5)).toString(), StatusBadge::UnknownText());

        const QModelIndex tick = model.index(1, 0);
        QVERIFY(model.flags(tick) & Qt::ItemIsUserCheckable);
        QCOMPARE(model.data(tick, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(model.setData(tick, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(list->At(1)->Check());
        QVERIFY(!model.setData(model.index(1, 1), "x", Qt::EditRole));
    }

    void placeDetailColumns()
    {
        using C = LeadTableModel::Column;
        auto r = std::make_shared<Lead>();
        r->setCompany("Cafe");
        r->setRating("4.8");
        r->setReviewCount("396");
        r->setStatus(LeadStatus::Done);
        r->setClosure(PlaceClosure::Permanently);
        r->setUnclaimed(true);
        r->setSource({"coffee", "Greece", {}, "Athens"});
        auto open = std::make_shared<Lead>();
        open->setStatus(LeadStatus::Pending);
        LeadTableModel model;
        model.Bind(std::make_shared<ShownLeads::List>(LeadList{r, open}));
        const auto cell = [&model](int row, C c) {
            return model.data(model.index(row, LeadTableModel::columnIndex(c))).toString();
        };
        QCOMPARE(cell(0, C::Rating), QString("4.8"));
        QCOMPARE(cell(0, C::ReviewCount), QString("396"));
        QCOMPARE(cell(0, C::Unclaimed), QString("Unclaimed"));
        QCOMPARE(cell(0, C::SourceKeyword), QString("coffee"));
        QCOMPARE(cell(0, C::SourceCity), QString("Athens"));
        QCOMPARE(model.headerData(LeadTableModel::columnIndex(C::ReviewCount), Qt::Horizontal).toString(),
                 QString("Reviews"));
        // A closed place is marked in the status column; its badge stays that of its mining state.
        QCOMPARE(cell(0, C::Status), QString("Done · Permanently closed"));
        QCOMPARE(cell(1, C::Status), QString("Pending"));
        QCOMPARE(cell(1, C::Rating), QString());

        // Numbers and dates say so, for sorting; the rest is text.
        QCOMPARE(LeadTableModel::spec(C::Rating).kind, LeadTableModel::Kind::Number);
        QCOMPARE(LeadTableModel::spec(C::ReviewCount).kind, LeadTableModel::Kind::Number);
        QCOMPARE(LeadTableModel::spec(C::Createdon).kind, LeadTableModel::Kind::Date);
        QCOMPARE(LeadTableModel::spec(C::PostalCode).kind, LeadTableModel::Kind::Text);

        // The column settings show the detail columns they name; the first columns always show.
        const QStringList defaults = Settings::allColumns().split(';');
        QVERIFY(LeadTableModel::isShown(C::Rating, defaults));
        QVERIFY(LeadTableModel::isShown(C::ReviewCount, defaults));
        QVERIFY(!LeadTableModel::isShown(C::PlaceId, defaults));
        QVERIFY(LeadTableModel::isShown(C::PlaceId, {"PlaceId"}));
        QVERIFY(LeadTableModel::isShown(C::Email, {}));
        // Every detail column's name is one the settings accept.
        for (const LeadTableModel::ColumnSpec& c : LeadTableModel::columnTable())
            if (c.settingName)
                QVERIFY2(Settings::offeredColumns().split(';').contains(QString::fromLatin1(c.settingName)),
                         c.settingName);
    }

    // Each column kind compares its own way: numbers by value (thousands marks allowed), dates
    // by time, and cells that hold neither sort first.
    void sortKeysFollowTheColumnKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("smaller");
        QTest::addColumn<QString>("larger");
        using K = LeadTableModel::Kind;
        QTest::newRow("9 before 10") << int(K::Number) << "9"
                                     << "10";
        QTest::newRow("decimals") << int(K::Number) << "4.5"
                                  << "4.75";
        QTest::newRow("thousands") << int(K::Number) << "999"
                                   << "1,234";
        QTest::newRow("negative") << int(K::Number) << "-3"
                                  << "2";
        QTest::newRow("empty number first") << int(K::Number) << ""
                                            << "0";
        QTest::newRow("text is no number") << int(K::Number) << "n/a"
                                           << "-100";
        QTest::newRow("date across a year") << int(K::Date) << "2025-12-31 23:59:59"
                                            << "2026-01-01 00:00:00";
        QTest::newRow("date without time") << int(K::Date) << "2026-01-01"
                                           << "2026-01-01 00:00:01";
        QTest::newRow("ISO date with T") << int(K::Date) << "2026-01-01T05:00:00"
                                         << "2026-01-01 06:00:00";
        QTest::newRow("empty date first") << int(K::Date) << ""
                                          << "1990-01-01 00:00:00";
        QTest::newRow("text case-blind") << int(K::Text) << "apple"
                                         << "Banana";
        QTest::newRow("text digits as numbers") << int(K::Text) << "c9"
                                                << "c10";
        QTest::newRow("text accents") << int(K::Text) << "Éclair"
                                      << "Fig";
    }

    void sortKeysFollowTheColumnKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, smaller);
        QFETCH(QString, larger);
        // One column of the given kind, through the proxy's comparison.
        const auto k = static_cast<LeadTableModel::Kind>(kind);
        QStandardItemModel source;
        for (const QString& text : {larger, smaller}) {
            auto* item = new QStandardItem(text);
            item->setData(LeadTableModel::SortKey(k, text), LeadTableModel::SortKeyRole);
            source.appendRow(item);
        }
        LeadSortProxy proxy;
        proxy.setSourceModel(&source);
        proxy.sort(0, Qt::AscendingOrder);
        QCOMPARE(proxy.index(0, 0).data().toString(), smaller);
        proxy.sort(0, Qt::DescendingOrder);
        QCOMPARE(proxy.index(0, 0).data().toString(), larger);
    }

    // Sorted rows map back to their records: a tick, a changed record and an appended one land
    // where they belong, and column -1 is the stored order again.
    void sortedRowsKeepToTheirRecords()
    {
        LeadTableModel model;
        LeadList rows;
        const char* dates[] = {"2026-03-01 00:00:00", "2025-01-01 00:00:00", "2026-01-01 00:00:00"};
        for (int i = 0; i < 3; ++i) {
            rows.append(record(i + 1, LeadStatus::Pending, QStringLiteral("r%1").arg(i)));
            rows.last()->setCreatedon(QString::fromLatin1(dates[i]));
        }
        auto list = std::make_shared<ShownLeads::List>(rows);
        model.Bind(list);
        LeadSortProxy proxy;
        proxy.setSourceModel(&model);
        const int created = LeadTableModel::columnIndex(LeadTableModel::Column::Createdon);
        proxy.sort(created, Qt::AscendingOrder);
        auto order = [&proxy] {
            QStringList out;
            for (int r = 0; r < proxy.rowCount(); ++r)
                out << proxy.index(r, 1).data().toString();
            return out;
        };
        QCOMPARE(order(), QStringList({"r1", "r2", "r0"}));

        QVERIFY(proxy.setData(proxy.index(0, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(model.CheckedRecords().size(), 1);
        QCOMPARE(model.CheckedRecords().first()->Id(), 2);
        QCOMPARE(proxy.index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

        // A record changed in place moves to its new place; an appended one goes in order.
        list->At(1)->setCreatedon(QStringLiteral("2027-01-01 00:00:00"));
        list->NotifyChanged(1, 1);
        QCOMPARE(order(), QStringList({"r2", "r0", "r1"}));
        auto early = record(9, LeadStatus::Pending, QStringLiteral("early"));
        early->setCreatedon(QStringLiteral("2024-06-01 12:00:00"));
        list->Append(early);
        QCOMPARE(order(), QStringList({"early", "r2", "r0", "r1"}));
        proxy.sort(-1);
        QCOMPARE(order(), QStringList({"r0", "r1", "r2", "early"}));
    }

    // Stored rows are read a page at a time as they are shown, and only a few pages stay; a tick,
    // a mined value and a row the store lost behave as they do for rows in memory.
    void storedRowsAreReadByPage()
    {
        constexpr int Rows = 6000;
        CountingStore store(Rows);
        auto list = store.list();
        LeadTableModel model;
        model.Bind(list);
        QCOMPARE(model.rowCount(), Rows);
        QCOMPARE(store.reads.load(), 0); // nothing read before it is shown
        QCOMPARE(model.data(model.index(0, 1)).toString(), QString("s05999"));
        QCOMPARE(model.data(model.index(LeadRows::PageRows - 1, 1)).toString(), QString("s05900"));
        QCOMPARE(store.reads.load(), 1);
        QCOMPARE(store.largestRead.load(), qsizetype(LeadRows::PageRows));

        // A tick on a row not in memory stays through the page leaving the cache.
        QVERIFY(model.setData(model.index(3, 0), Qt::Checked, Qt::CheckStateRole));
        for (int row = 0; row < Rows; row += LeadRows::PageRows / 2)
            model.data(model.index(row, 1));
        QCOMPARE(store.reads.load(), Rows / LeadRows::PageRows);
        model.data(model.index(0, 1));
        QCOMPARE(store.reads.load(), Rows / LeadRows::PageRows + 1); // page 0 had left the cache
        QCOMPARE(model.data(model.index(3, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(list->CheckedIds(), QList<int>{40});
        QCOMPARE(model.CheckedRecords().size(), 1);
        QCOMPARE(model.CheckedRecords().first()->Company(), QString("s05996"));

        // A mined row is kept in memory: its values outlive the page, the others are untouched.
        ShownLeads::Install(list);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        MinedContacts mined;
        mined.id = 4000 * 10;
        mined.fieldsMined = true;
        mined.email = QStringLiteral("found@shop.test");
        mined.status = LeadStatus::Done;
        QCOMPARE(ShownLeads::ApplyMined({mined}), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 3999);
        QCOMPARE(changed.first().at(1).value<QModelIndex>().row(), 3999);
        QVERIFY(list->IsPinned(3999));
        for (int row = 0; row < Rows; row += LeadRows::PageRows)
            model.data(model.index(row, 1));
        QCOMPARE(model.data(model.index(3999, 6)).toString(), QString("found@shop.test"));
        QCOMPARE(model.data(model.index(3998, 6)).toString(), QString());
        QCOMPARE(list->CountStatus(LeadStatus::Done), Rows / 3 + 1);

        // A newer stored value replaces a row's record, keeping its tick.
        auto newer = record(40, LeadStatus::Done, QStringLiteral("renamed"));
        list->Replace(3, newer);
        QCOMPARE(model.data(model.index(3, 1)).toString(), QString("renamed"));
        QCOMPARE(model.data(model.index(3, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(list->StatusAt(3), LeadStatus::Done);
        QCOMPARE(list->CountStatus(LeadStatus::Done), Rows / 3 + 2);
        list->Replace(3, nullptr); // nothing to show: left as it is
        QCOMPARE(list->At(3), newer);

        // A row the store no longer has shows empty once its page is read again.
        store.byId.remove(1051 * 10);
        QCOMPARE(model.data(model.index(1050, 1)).toString(), QString());
        QCOMPARE(model.data(model.index(1051, 1)).toString(), QString("s04948"));
        ShownLeads::Load({});
    }

    // The mining snapshot, the export's sequence and a sort read stored rows in large batches and
    // see rows changed in this run as they are now.
    void wholeListWalksReadInBatches()
    {
        constexpr int Rows = 5000;
        CountingStore store(Rows);
        auto list = store.list();
        auto appended = record(999999, LeadStatus::Pending, QStringLiteral("appended"));
        appended->setCountryCode(QStringLiteral("de"));
        list->Append(appended);
        ShownLeads::Install(list);
        MinedContacts failed;
        failed.id = 10;
        failed.status = LeadStatus::Failed;
        QCOMPARE(ShownLeads::ApplyMined({failed}), 1);
        store.reads = 0;

        const MiningSnapshot snapshot = ShownLeads::TakeSnapshot();
        QCOMPARE(snapshot.total, Rows + 1);
        QCOMPARE(snapshot.done, Rows / 3);
        QCOMPARE(snapshot.tasks.size(),
                 qsizetype(Rows - Rows / 3)); // the failed row and the Done rows wait not
        QCOMPARE(snapshot.tasks.first().id, 20);
        QCOMPARE(snapshot.tasks.first().website, QString("https://s04998.test"));
        QCOMPARE(snapshot.tasks.last().website, QString("https://appended.test"));
        QCOMPARE(snapshot.tasks.last().region, QString("DE")); // its phones are read in its country
        QVERIFY2(store.reads <= 3, qPrintable(QString::number(store.reads.load())));

        store.reads = 0;
        const LeadRows::Sequence sequence = list->TakeSequence();
        const auto at = sequence.Cursor(1000);
        QStringList companies;
        for (qsizetype row = 0; row < sequence.count(); ++row)
            companies << at(row)->Company();
        QCOMPARE(companies.size(), Rows + 1);
        QCOMPARE(companies.first(), QString("s04999"));
        QCOMPARE(companies.last(), QString("appended"));
        QCOMPARE(at(0)->status(), LeadStatus::Failed); // the pinned record, not the stored one
        QCOMPARE(store.reads.load(), 5);

        // A sort makes every key from batches, then orders by them.
        LeadTableModel model;
        model.Bind(list);
        LeadSortProxy proxy;
        proxy.setSourceModel(&model);
        store.reads = 0;
        proxy.sort(LeadTableModel::columnIndex(LeadTableModel::Column::Company), Qt::AscendingOrder);
        QVERIFY2(store.reads <= 3, qPrintable(QString::number(store.reads.load())));
        QCOMPARE(proxy.index(0, 1).data().toString(), QString("appended"));
        QCOMPARE(proxy.index(1, 1).data().toString(), QString("s00000"));
        QCOMPARE(proxy.index(Rows, 1).data().toString(), QString("s04999"));
        // A new list under the sorted table (a reload) is sorted again from batched reads too.
        store.reads = 0;
        model.Bind(store.list());
        QVERIFY2(store.reads <= 3, qPrintable(QString::number(store.reads.load())));
        QCOMPARE(proxy.index(0, 1).data().toString(), QString("s00000"));
        // Ticking every row reads nothing and leaves the company keys: a row arriving then is
        // placed without reading any page.
        store.reads = 0;
        model.SetAllChecked(true);
        model.List()->Append(record(5, LeadStatus::Pending, QStringLiteral("s02500x")));
        QCOMPARE(store.reads.load(), 0);
        QCOMPARE(proxy.index(2501, 1).data().toString(), QString("s02500x"));
        QCOMPARE(proxy.index(2501, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(proxy.index(2500, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        ShownLeads::Load({});
    }

    // A long list's keys are read and made in parts at once; the order is the same as one part's.
    void longListSortsInParts()
    {
        constexpr int Rows = 60000;
        CountingStore store(Rows);
        auto list = store.list();
        LeadTableModel model;
        model.Bind(list);
        QVERIFY(model.setData(model.index(Rows - 1, 0), Qt::Checked, Qt::CheckStateRole));
        LeadSortProxy proxy;
        proxy.setSourceModel(&model);
        proxy.sort(LeadTableModel::columnIndex(LeadTableModel::Column::Company), Qt::DescendingOrder);
        QCOMPARE(proxy.index(0, 1).data().toString(), QString("s59999"));
        QCOMPARE(proxy.index(Rows - 1, 1).data().toString(), QString("s00000"));
        QCOMPARE(proxy.index(Rows - 1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        for (int row = 1; row < Rows; row += 997)
            QVERIFY(proxy.index(row - 1, 1).data().toString() > proxy.index(row, 1).data().toString());
        proxy.sort(0, Qt::DescendingOrder); // the ticked row first
        QCOMPARE(proxy.index(0, 1).data().toString(), QString("s00000"));
    }

    void followsAppendsAndRebinds()
    {
        LeadTableModel model;
        auto list = std::make_shared<ShownLeads::List>(records(2));
        model.Bind(list);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        list->Append(record(10, LeadStatus::Pending, "new"));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 2);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(2, 1)).toString(), QString("new"));

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        auto replacement = std::make_shared<ShownLeads::List>(records(5));
        model.Bind(replacement);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 5);

        // The old list no longer reaches the model.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        list->NotifyChanged(0, 1);
        list->Append(record(11, LeadStatus::Pending, "old2"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.rowCount(), 5);

        // Ticking every box is one repaint of the tick column.
        model.SetAllChecked(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 4);
        QCOMPARE(model.CheckedRecords().size(), 5);
    }

    // Fifty workers handing over values at once reach the view as a batch or two, applied and
    // announced on the UI thread only.
    void workerValuesAreBatchedOntoTheUiThread()
    {
        LeadTableModel model;
        ShownLeads::Load(records(200));
        model.Bind(ShownLeads::Current());
        MinedHandover handover;
        connect(&handover, &MinedHandover::batchReady, this,
                [](const MinedBatch& b) { ShownLeads::ApplyMined(b); });
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        std::atomic<bool> offThread{false};
        connect(
            &model, &QAbstractItemModel::dataChanged, this,
            [&] {
                if (QThread::currentThread() != qApp->thread())
                    offThread = true;
            },
            Qt::DirectConnection);

        std::vector<std::thread> workers;
        for (int w = 0; w < 50; ++w)
            workers.emplace_back([&handover, w] {
                MinedContacts m;
                m.id = 101 + w; // rows 100 + w
                m.fieldsMined = true;
                m.email = QStringLiteral("m%1@example.test").arg(w);
                m.status = LeadStatus::Done;
                handover.Add(m);
            });
        for (auto& t : workers)
            t.join();
        QCOMPARE(changed.count(), 0); // nothing until the UI thread takes the batch
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 10000);
        QTest::qWait(2 * MinedHandover::IntervalMs);
        QVERIFY2(changed.count() <= 2, qPrintable(QString::number(changed.count())));
        QVERIFY(!offThread);
        const QModelIndex from = changed.first().at(0).value<QModelIndex>();
        const QModelIndex to = changed.last().at(1).value<QModelIndex>();
        QVERIFY(from.row() >= 100 && to.row() <= 149);
        QCOMPARE(to.column(), model.columnCount() - 1);
        QCOMPARE(model.data(model.index(120, 6)).toString(), QString("m20@example.test"));
        QCOMPARE(model.data(model.index(120, 5)).toString(), QString("Done"));
        QCOMPARE(model.data(model.index(99, 5)).toString(), QString("Failed")); // not in the batch
    }

    // Values still on their way when the model goes are applied to the list without it.
    void modelCanGoWhileValuesAreOnTheirWay()
    {
        ShownLeads::Load(records(20));
        MinedHandover handover;
        connect(&handover, &MinedHandover::batchReady, this,
                [](const MinedBatch& b) { ShownLeads::ApplyMined(b); });
        auto* model = new LeadTableModel;
        model->Bind(ShownLeads::Current());
        std::thread worker([&handover] {
            for (int i = 1; i <= 20; ++i) {
                MinedContacts m;
                m.id = i;
                m.status = LeadStatus::Done;
                handover.Add(m);
            }
        });
        worker.join();
        delete model;
        handover.FlushNow();
        for (const auto& r : ShownLeads::Current()->Items())
            QCOMPARE(r->status(), LeadStatus::Done);
    }

    // The race the old in-place writes had: a real mining run over a local farm while the UI
    // thread reads every cell of the table the whole time. Under ThreadSanitizer this must be
    // clean; in any build every record ends mined, and the view hears only UI-thread batches.
    void miningWhileTheTableIsRead()
    {
        constexpr int Sites = 120;
        FixtureSiteServer farm;
        FixtureSiteServer::Response home;
        home.body = "<html><body><a href='/contact'>Contact</a><p>Call +49 30 1234 5678</p></body></html>";
        FixtureSiteServer::Response contact;
        contact.body = "<html><body><p>Write to info@farm-site.test</p></body></html>";
        farm.setHandler([home, contact](const QByteArray&, const QByteArray& path) {
            return path == "/" ? home : contact;
        });
        farm.installAsCatchAll();
        EmailFilter::Init();
        Settings::setWorkerCount(8);
        Settings::setSecondLevelLinkCount(5);
        Settings::setHttpTimeoutSeconds(10);
        Settings::setSmartMode(true);

        LeadList list;
        for (int i = 0; i < Sites; ++i) {
            list << record(i + 1, LeadStatus::Pending, QStringLiteral("farm%1").arg(i));
            list.last()->setWebsite(QStringLiteral("farm%1.test").arg(i)); // the farm speaks plain HTTP
        }
        ShownLeads::Load(list);
        LeadTableModel model;
        model.Bind(ShownLeads::Current());
        int changes = 0;
        bool offThread = false;
        connect(&model, &QAbstractItemModel::dataChanged, this, [&] {
            ++changes;
            offThread = offThread || QThread::currentThread() != qApp->thread();
        });

        WebsiteMiner miner;
        std::atomic<int> stored{0};
        miner.setStore([&stored](const MinedContacts&) { ++stored; }, [] {});
        bool finished = false;
        connect(&miner, &WebsiteMiner::runFinished, this, [&] { finished = true; });
        QVERIFY(miner.StartRun());
        QElapsedTimer clock;
        clock.start();
        qint64 reads = 0;
        while (!finished && clock.elapsed() < 60000) {
            for (int row = 0; row < model.rowCount(); ++row)
                for (int col = 0; col < model.columnCount(); ++col)
                    reads += model.data(model.index(row, col)).toString().size();
            QCoreApplication::processEvents();
        }
        QVERIFY(finished);
        QVERIFY(reads > 0);
        QCOMPARE(stored.load(), Sites);
        for (const auto& r : list) {
            QCOMPARE(r->status(), LeadStatus::Done);
            QCOMPARE(r->Email(), QString("info@farm-site.test"));
            QCOMPARE(r->Updatedon().size(), 19);
        }
        QVERIFY(!offThread);
        QVERIFY2(changes >= 1 && changes < Sites, qPrintable(QString::number(changes)));
        FixtureSiteServer::uninstall();
        while (RunLog::TryTake()) {
        }
    }
};

QTEST_MAIN(tst_LeadTableModel)
#include "tst_LeadTableModel.moc"
