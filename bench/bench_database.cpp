// Lead database figures: inserts per second of a half-duplicate batch, and the time to read 100,000
// stored merchants back as records.
#include "config/DataPaths.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"
#include "storage/SqlCipherConnection.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Fills a database in a temporary folder with synthetic leads and times a batch insert, a full
// read and a filtered read. The record number fixes each field, so building number n again gives
// the same unique ID, which is how one batch can overlap what is already stored. The full read
// stores the 100,000 rows as its set-up, and the filtered read uses the rows it left, so it has to
// run after it. main sets the data folder and loads the key before the database is initialised.
LeadPtr listing(int n)
{
    auto m = std::make_shared<Lead>();
    m->setCompany(QStringLiteral("Kafeneio Merchant %1").arg(n));
    m->setWebsite(QStringLiteral("https://www.merchant%1.example/").arg(n));
    m->setPhone(QStringLiteral("+30210%1").arg(n, 7, 10, QLatin1Char('0')));
    m->setAddress(QStringLiteral("%1 Ermou Street, 105 63 Athens, Greece").arg(n % 300));
    m->setCategories(QStringLiteral("Coffee shop , Cafe , Breakfast restaurant"));
    m->setLongitude(QStringLiteral("23.73%1").arg(n % 10000));
    m->setLatitude(QStringLiteral("37.97%1").arg(n % 10000));
    m->setGoogleMapsUrl(QStringLiteral("https://www.google.com/maps?cid=%1").arg(1234567890123ULL + n));
    m->setUniqueId(m->Company() + QLatin1Char('-') + m->Website());
    m->setStatus(LeadStatus::Pending);
    m->setCreatedon(QStringLiteral("2024-03-%1 12:00:00").arg(1 + n % 28, 2, 10, QLatin1Char('0')));
    for (auto set : {&Lead::setEmail, &Lead::setPhone2, &Lead::setWhatsapp, &Lead::setFacebook,
                     &Lead::setLinkedin, &Lead::setTwitter, &Lead::setInstagram})
        ((*m).*set)(QStringLiteral(""));
    return m;
}

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second field of statm is the resident size in pages, converted here with a page size of
    // 4096 bytes: 25,600 pages give 100 MB. A file that cannot be read gives 0.
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// 10,000 records, every second one already stored.
void BM_InsertHalfStored(benchmark::State& state)
{
    constexpr int Records = 10000;
    LeadList stored;
    LeadList batch;
    for (int i = 0; i < Records; ++i) {
        auto m = listing(i);
        // Even numbers go into both lists, odd ones only into the batch: 5,000 of the 10,000
        // records are stored beforehand and 5,000 are new.
        if (i % 2 == 0)
            stored << m;
        batch << m;
    }
    qsizetype inserted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass starts again from the same half-filled table; without this the second pass
        // would find the whole batch stored and insert nothing.
        LeadStore::DeleteAllLeads();
        LeadStore::InsertNewLeads(stored);
        state.ResumeTiming();
        // result() blocks until the insert has finished, so the whole batch is timed, and it
        // returns the records that were new.
        inserted = LeadStore::InsertLeadsAsync(batch).result().size();
    }
    // A check on the duplicate detection: any count but 5,000 in the last pass means the figure
    // describes some other mix of work, so it is marked as an error.
    if (inserted != Records / 2)
        state.SkipWithError("unexpected number of new records");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Records);
    // kIsRate divides the total by the measured time. With 4 passes that take 2 s together, 40,000
    // records become 20,000 per second; duplicates count as well.
    state.counters["inserts_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * Records, benchmark::Counter::kIsRate);
    LeadStore::DeleteAllLeads();
}
// Real time, because the calling thread may just be waiting in result(), and its CPU time would
// then miss the insert.
BENCHMARK(BM_InsertHalfStored)->UseRealTime()->Unit(benchmark::kMillisecond);

void fill100k()
{
    LeadStore::DeleteAllLeads();
    // Ten batches of 10,000, so that only one batch of records is held in memory while the table
    // is filled.
    for (int start = 0; start < 100000; start += 10000) {
        LeadList part;
        for (int i = start; i < start + 10000; ++i)
            part << listing(i);
        LeadStore::InsertNewLeads(part);
    }
    // Mined contacts, so that every column carries text as after a mining run.
    SqlCipherConnection db;
    // One statement gives each row its own values by joining the row's id into the text: id 7 gets
    // the phone2 value +30697.
    if (db.open(DataPaths::leadDatabase(), DatabaseKey::hex()))
        db.exec(QStringLiteral(
            "UPDATE shangjiainfo SET email = 'info@merchant' || id || '.example', phone2 = '+3069' || id, "
            "facebook = 'https://www.facebook.com/merchant' || id, instagram = 'https://instagram.com/m' || "
            "id, "
            "linkedin = '', whatsapp = '', twitter = '', tiktok = '', isdo = '1', updatedon = '2024-04-01 "
            "10:00:00';"));
    LeadStore::FlushAndClose();
}

void BM_SearchAll100k(benchmark::State& state)
{
    fill100k();
    qsizetype rows = 0;
    double heldMb = 0;
    for (auto _ : state) {
        // Taken before the list exists, so the difference is what reading and holding it added to
        // the process.
        const double before = residentMb();
        const LeadList list = LeadStore::SearchLeadRows();
        // Freed memory is reused by the next pass, so the first pass shows what the list holds.
        heldMb = std::max(heldMb, residentMb() - before);
        rows = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    // Fewer or more rows would make the time and the memory figure incomparable between runs, so
    // the result is marked as an error.
    if (rows != 100000)
        state.SkipWithError("unexpected number of rows");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["list_resident_MB"] = heldMb;
}
BENCHMARK(BM_SearchAll100k)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SearchFiltered100k(benchmark::State& state)
{
    // Stores nothing itself and works on the rows the full read left in the table. The number of
    // matches is reported but not checked, so an unexpected rows counter is the sign of a
    // different table.
    qsizetype rows = 0;
    for (auto _ : state) {
        const LeadList list =
            LeadStore::SearchLeadRows(QDateTime::fromString(QStringLiteral("2024-03-05 00:00:00"),
                                                            QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                      std::nullopt, QStringLiteral("merchant 1"), {}, {}, {},
                                      QStringLiteral("example"), LeadStatus::Done);
        rows = list.size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SearchFiltered100k)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Declared first in main, so the folder outlives the benchmarks and is deleted on return.
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    DataPaths::Init();
    // Without a key the lead database cannot be opened, so the program ends before any benchmark
    // starts.
    if (!DatabaseKey::EnsureLoaded())
        return 1;
    LeadStore::InitializeDatabase();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
