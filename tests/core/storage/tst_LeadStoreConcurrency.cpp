/*
 * Runs the lead store under overlapping writers and checks that no row, status or count gets lost.
 * Leads and tasks are seeded first; then nine threads insert batches, update leads and count task
 * errors while a tenth keeps reading the whole table. The checks wait until the threads are
 * joined: no failure lines, the exact number of new rows, each seeded row with its worker's
 * values, and the task counters read through a separate connection. Workers divide the seeded rows
 * and tasks between them, so the expected values do not depend on timing.
 */
#include "config/DataPaths.h"
#include "DiagCapture.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "storage/SqlCipherConnection.h"
#include "TestSupport.h"

#include <atomic>
#include <QHash>
#include <QTest>
#include <thread>
#include <vector>

namespace {

LeadPtr merchant(const QString& company)
{
    // The unique id depends on the company alone, so two calls with the same name give two leads
    // with the same key. The overlapping batches rely on that to produce duplicates.
    auto m = std::make_shared<Lead>();
    m->setCompany(company);
    m->setWebsite("http://" + company + ".example");
    m->setUniqueId(company + "-http://" + company + ".example");
    m->setStatus(LeadStatus::Pending);
    m->setCreatedon("2024-01-01 00:00:00");
    return m;
}

} // namespace

// The program's real pattern: the response consumer inserts batches while mining workers store their
// results and the search driver counts keyword errors, each call on its own connection.
class tst_LeadStoreConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void writersWaitForEachOther()
    {
        std::unique_ptr<QTemporaryDir> dir;
        QVERIFY(TestSupport::useTemporaryDatabase(dir));

        constexpr int Workers = 6;
        constexpr int PerWorker = 60;
        constexpr int Batches = 30;
        constexpr int BatchSize = 100;
        constexpr int Tasks = 24;

        LeadList seed;
        for (int i = 0; i < Workers * PerWorker; ++i)
            seed << merchant(QString("seed%1").arg(i));
        QCOMPARE(LeadStore::InsertNewLeads(seed).size(), Workers * PerWorker);
        const LeadList stored = LeadStore::SearchLeadRows();
        KeywordTaskList tasks;
        for (int i = 0; i < Tasks; ++i) {
            auto t = std::make_shared<KeywordTask>();
            t->setKeyword(QString("kw%1").arg(i));
            t->setCountry("Greece");
            t->setStatus(TaskStatus::Pending);
            tasks << t;
        }
        LeadStore::AddKeywordTasks(tasks);
        const KeywordTaskList storedTasks = LeadStore::SearchKeywordTaskRows();
        QCOMPARE(storedTasks.size(), Tasks);

        DiagCapture diag;
        std::atomic<int> insertedTotal{0};
        std::atomic<bool> writing{true};
        std::vector<std::thread> threads;

        // Each batch repeats half of the one before, as overlapping result pages do.
        threads.emplace_back([&] {
            for (int b = 0; b < Batches; ++b) {
                LeadList batch;
                for (int i = 0; i < BatchSize; ++i)
                    batch << merchant(QString("new%1").arg(b * BatchSize / 2 + i));
                // result() blocks until the batch is stored, so the next batch meets its repeated
                // half as rows that already exist.
                insertedTotal += int(LeadStore::InsertLeadsAsync(batch).result().size());
            }
        });
        for (int w = 0; w < Workers; ++w) {
            threads.emplace_back([&, w] {
                for (int i = 0; i < PerWorker; ++i) {
                    // Worker w owns the 60 rows from w * 60 on: w = 2, i = 5 updates stored[125],
                    // and no two workers write the same row.
                    const auto& row = stored[w * PerWorker + i];
                    Lead mined;
                    mined.setId(row->Id());
                    mined.setEmail(QString("w%1@%2.example").arg(w).arg(row->Id()));
                    mined.setStatus(i % 2 ? LeadStatus::Done : LeadStatus::DeepAnalysis);
                    mined.setUpdatedon("2024-02-02 02:02:02");
                    LeadStore::UpdateLead(mined);
                }
            });
        }
        for (int k = 0; k < 2; ++k) {
            threads.emplace_back([&, k] {
                // k = 0 takes the even tasks and k = 1 the odd ones. Each task is counted twice,
                // hence errcount = 2 for all 24 in the last query.
                for (int i = k; i < Tasks; i += 2) {
                    LeadStore::CountKeywordTaskError(storedTasks[i]->Id());
                    LeadStore::CountKeywordTaskError(storedTasks[i]->Id());
                    LeadStore::SetKeywordTaskStatus(storedTasks[i]->Id(), TaskStatus::Done);
                }
                LeadStore::FlushAndClose();
            });
        }
        std::atomic<int> reads{0};
        std::thread reader([&] {
            while (writing) {
                if (LeadStore::SearchLeadRows().size() >= Workers * PerWorker)
                    ++reads;
            }
        });
        for (auto& t : threads)
            t.join();
        // Cleared only after the writers are joined, so the reader overlaps all of their work, and
        // before reader.join(), which would otherwise never return.
        writing = false;
        reader.join();

        QStringList failures;
        for (const QString& line : diag.lines())
            if (line != QStringLiteral("缓存合并完成"))
                failures << line;
        QCOMPARE(failures, QStringList());
        QVERIFY(reads > 0);

        // Batches start 50 names apart, so the 30 of them cover new0 to new1549: 100 + 29 * 50 =
        // 1550 distinct leads.
        const int expectedNew = BatchSize + (Batches - 1) * BatchSize / 2;
        QCOMPARE(insertedTotal.load(), expectedNew);
        const LeadList after = LeadStore::SearchLeadRows();
        QCOMPARE(after.size(), Workers * PerWorker + expectedNew);
        for (int w = 0; w < Workers; ++w) {
            for (int i = 0; i < PerWorker; ++i) {
                // Relies on the seeded rows still coming first and in seed order, with the 1550
                // new ones behind them.
                const auto& row = after[w * PerWorker + i];
                QCOMPARE(row->Email(), QString("w%1@%2.example").arg(w).arg(row->Id()));
                QCOMPARE(row->status(), i % 2 ? LeadStatus::Done : LeadStatus::DeepAnalysis);
            }
        }
        SqlCipherConnection db;
        QVERIFY(db.open(DataPaths::leadDatabase(), DatabaseKey::hex()));
        SqlCipherStatement st =
            db.prepare("SELECT count(*) FROM keywordlist WHERE errcount = 2 AND isdo = '1'");
        QVERIFY(st.step() == SqlCipherStatement::StepResult::Row);
        QCOMPARE(st.columnInt(0), Tasks);
    }
};

// The Q_OBJECT class lives in this .cpp, so the moc output has to be included after it or the
// program does not link.
QTEST_GUILESS_MAIN(tst_LeadStoreConcurrency)
#include "tst_LeadStoreConcurrency.moc"
