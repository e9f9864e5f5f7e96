/*
 * Keeps fifty threads inserting and updating until a shared deadline, then compares the database
 * with what each thread noted down. In each round a thread inserts a batch that half repeats its
 * previous one and updates one of its own seeded rows, recording results in a tally no other
 * thread touches. After the joins the tallies are summed and checked against the stored rows,
 * their keys and their emails, and the database file gets an integrity check. Names carry the
 * thread number, so threads compete for the database but never for a row.
 */
#include "config/DataPaths.h"
#include "DiagCapture.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "storage/SqlCipherConnection.h"
#include "TestSupport.h"

#include <atomic>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTest>
#include <thread>
#include <vector>

namespace {

LeadPtr merchant(const QString& company)
{
    auto m = std::make_shared<Lead>();
    m->setCompany(company);
    m->setWebsite("http://" + company + ".example");
    m->setUniqueId(company + "-http://" + company + ".example");
    m->setCreatedon("2024-01-01 00:00:00");
    return m;
}

int soakSeconds()
{
    // ok stays false when the variable is unset or not a number; that case, zero and negative
    // values all give 60 seconds.
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("TREVASKO_SOAK_SECONDS", &ok);
    return ok && s > 0 ? s : 60;
}

} // namespace

// Fifty threads insert and update for a minute (TREVASKO_SOAK_SECONDS for shorter local runs), each
// call on its own connection as the program makes them. Nothing may fail, nothing may be lost, and
// every row ends with the last values its owner wrote.
class tst_LeadStoreSoak : public QObject
{
    Q_OBJECT

private slots:
    void fiftyWritersForAMinute()
    {
        std::unique_ptr<QTemporaryDir> dir;
        QVERIFY(TestSupport::useTemporaryDatabase(dir));

        constexpr int Threads = 50;
        constexpr int OwnRows = 20;
        constexpr int BatchNew = 5;

        LeadList seed;
        for (int t = 0; t < Threads; ++t)
            for (int i = 0; i < OwnRows; ++i)
                seed << merchant(QString("t%1-own%2").arg(t).arg(i));
        QCOMPARE(LeadStore::InsertNewLeads(seed).size(), Threads * OwnRows);
        // Filled before the threads start and only read by them, so it needs no lock.
        QHash<QString, int> idOf;
        for (const LeadPtr& r : LeadStore::SearchLeadRows())
            idOf.insert(r->Company(), r->Id());
        QCOMPARE(idOf.size(), Threads * OwnRows);

        struct Tally
        {
            int inserted = 0;
            int batches = 0;
            int updates = 0;
            // Counts every mismatch with the expected number, so a batch that reported too many
            // new rows is caught as well.
            int shortBatches = 0; // a batch that reported fewer new rows than it had
            qint64 slowestMs = 0;
            QHash<int, QString> lastEmail;
        };
        // Sized before any thread starts, because the threads keep references to their elements
        // and a reallocation would leave those dangling.
        std::vector<Tally> tallies(Threads);
        const QDeadlineTimer deadline{std::chrono::seconds{soakSeconds()}};
        DiagCapture diag;
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&, t] {
                Tally& tally = tallies[size_t(t)];
                int n = 0;
                // The deadline is looked at between rounds only; a round already begun still does
                // both its insert and its update.
                while (!deadline.hasExpired()) {
                    // Half of each batch repeats the batch before, as overlapping result pages do.
                    LeadList batch;
                    // Round 0 sends new0 to new9, round 1 new5 to new14, round 2 new10 to new19.
                    // So the first batch has 10 fresh rows and each later one 5.
                    for (int i = 0; i < 2 * BatchNew; ++i)
                        batch << merchant(QString("t%1-new%2").arg(t).arg(n * BatchNew + i));
                    const int fresh = n == 0 ? 2 * BatchNew : BatchNew;
                    QElapsedTimer op;
                    op.start();
                    const int got = int(LeadStore::InsertNewLeads(batch).size());
                    tally.slowestMs = std::max(tally.slowestMs, op.elapsed());
                    tally.inserted += got;
                    tally.shortBatches += got == fresh ? 0 : 1;
                    ++tally.batches;

                    // Walks the thread's 20 rows in a circle: round 23 updates own3 again. The
                    // round number in the email makes the newer value differ from the older one.
                    const int id = idOf.value(QString("t%1-own%2").arg(t).arg(n % OwnRows));
                    Lead mined;
                    mined.setId(id);
                    mined.setEmail(QString("u%1@t%2.example").arg(n).arg(t));
                    mined.setStatus(n % 2 ? LeadStatus::Done : LeadStatus::DeepAnalysis);
                    mined.setUpdatedon("2024-02-02 02:02:02");
                    op.restart();
                    LeadStore::UpdateLead(mined);
                    tally.slowestMs = std::max(tally.slowestMs, op.elapsed());
                    tally.lastEmail.insert(id, mined.Email());
                    ++tally.updates;
                    ++n;
                }
            });
        }
        for (auto& th : threads)
            th.join();
        QStringList failures;
        for (const QString& line : diag.lines())
            if (line != QStringLiteral("缓存合并完成"))
                failures << line;
        diag.stop();

        int inserted = 0, batches = 0, updates = 0, shortBatches = 0;
        qint64 slowestMs = 0;
        QHash<int, QString> lastEmail;
        for (const Tally& t : tallies) {
            inserted += t.inserted;
            batches += t.batches;
            updates += t.updates;
            shortBatches += t.shortBatches;
            slowestMs = std::max(slowestMs, t.slowestMs);
            // No entry overwrites another here, since each id belongs to one thread's rows.
            lastEmail.insert(t.lastEmail);
        }
        qInfo("%d threads, %d s: %d batches (%d rows new), %d updates; slowest call %lld ms", Threads,
              soakSeconds(), batches, inserted, updates, static_cast<long long>(slowestMs));
        qInfo("%lld failed calls", static_cast<long long>(failures.size()));
        // Shows at most five lines on failure, yet is empty only when there were no failures at
        // all.
        QCOMPARE(failures.mid(0, 5), QStringList());
        QCOMPARE(shortBatches, 0);
        QVERIFY(batches >= Threads);

        const LeadList after = LeadStore::SearchLeadRows();
        QCOMPARE(after.size(), Threads * OwnRows + inserted);
        QSet<QString> keys;
        for (const LeadPtr& r : after) {
            keys.insert(r->UniqueId());
            // New rows, and own rows the thread did not reach in fewer than 20 rounds, have no
            // entry and are skipped.
            if (lastEmail.contains(r->Id()))
                QCOMPARE(r->Email(), lastEmail.value(r->Id()));
        }
        QCOMPARE(keys.size(), after.size());
        for (int t = 0; t < Threads; ++t) {
            // The names of a thread's new rows run without gaps from 0, so the count alone gives
            // them: three batches make 20 rows, new0 to new19.
            const int newRows = tallies[size_t(t)].inserted;
            for (int i = 0; i < newRows; ++i) {
                const QString company = QString("t%1-new%2").arg(t).arg(i);
                QVERIFY2(keys.contains(company + "-http://" + company + ".example"), qPrintable(company));
            }
        }

        SqlCipherConnection db;
        QVERIFY(db.open(DataPaths::leadDatabase(), DatabaseKey::hex()));
        // SQLite answers with a single row "ok" when it finds no damage, and with descriptions of
        // the problems otherwise.
        SqlCipherStatement st = db.prepare("PRAGMA integrity_check");
        QVERIFY(st.step() == SqlCipherStatement::StepResult::Row);
        QCOMPARE(st.columnText(0), QString("ok"));
    }
};

QTEST_GUILESS_MAIN(tst_LeadStoreSoak)
#include "tst_LeadStoreSoak.moc"
