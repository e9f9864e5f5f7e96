// Merchant export to XLSX: seconds and resident memory for 10,000 and 100,000 records, all columns.
#include "BenchMemory.h"
#include "config/Settings.h"
#include "export/ExcelExporter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using BenchMemory::resetPeak;
using BenchMemory::statusMb;

namespace {

// Builds synthetic leads in memory, exports them to a workbook in a temporary folder and reports
// the time, the peak memory and the file size. The leads are made before the timed loop, so their
// memory belongs to the level held before and not to the growth. The peak is reset right before
// the export, so an earlier and higher peak does not hide what the export itself needs. Each size
// runs once.
LeadList makeMerchants(int n)
{
    LeadList list;
    list.reserve(n);
    for (int i = 0; i < n; ++i) {
        auto m = std::make_shared<Lead>();
        const QString k = QString::number(i);
        m->setCompany(QStringLiteral("Company number %1 Trading Ltd").arg(k));
        m->setWebsite(QStringLiteral("https://www.company%1.example/").arg(k));
        m->setPhone(QStringLiteral("+4420%1").arg(i, 7, 10, QLatin1Char('0')));
        m->setAddress(QStringLiteral("%1 High Street, London, United Kingdom").arg(k));
        m->setCategories(QStringLiteral("Restaurant , Bar , Caterer"));
        m->setLongitude(QStringLiteral("-0.1275%1").arg(i % 100));
        m->setLatitude(QStringLiteral("51.5072%1").arg(i % 100));
        m->setGoogleMapsUrl(QStringLiteral("https://www.google.com/maps?cid=1234567890%1").arg(k));
        // arg() replaces both %1 marks with the same number, so each record carries two addresses
        // of one company, separated by a semicolon.
        m->setEmail(QStringLiteral("info@company%1.example;sales@company%1.example").arg(k));
        m->setPhone2(QStringLiteral("+4420555%1").arg(i % 10000));
        m->setWhatsapp(QStringLiteral("https://wa.me/4477%1").arg(k));
        m->setFacebook(QStringLiteral("https://facebook.com/company%1").arg(k));
        m->setLinkedin(QStringLiteral("https://linkedin.com/company/company%1").arg(k));
        m->setTwitter(QStringLiteral("https://x.com/company%1").arg(k));
        m->setInstagram(QStringLiteral("https://instagram.com/company%1").arg(k));
        m->setTiktok(QStringLiteral("https://tiktok.com/@company%1").arg(k));
        m->setUniqueId(m->Company() + QLatin1Char('-') + m->Website());
        m->setCreatedon(QStringLiteral("2026-01-01 10:00:00"));
        m->setUpdatedon(QStringLiteral("2026-01-02 11:00:00"));
        m->setStatus(LeadStatus::Done);
        list.append(m);
    }
    return list;
}

void BM_ExportMerchants(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // All 20 columns are named here, so the export does not depend on saved settings; the printed
    // line states the same number and has to change with this list.
    Settings::setVisibleColumns(
        QStringLiteral("Company;Website;Phone;Address;Categories;Longitude;Latitude;GoogleMapsUrl;Email;"
                       "Phone2;Whatsapp;Facebook;"
                       "Linkedin;Twitter;Instagram;TikTok;UniqueId;Createdon;Updatedon;Status"));
    const LeadList list = makeMerchants(n);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    double rssBefore = 0;
    double peak = 0;
    for (auto _ : state) {
        // The current size is read first and the peak reset next, so both start from nearly the
        // same level. If the reset cannot be written, the peak still includes the building of the
        // list.
        rssBefore = statusMb("VmRSS:");
        resetPeak();
        QString error;
        if (!ExcelExporter::ExportBindingListToXlsx(list, path, &error))
            state.SkipWithError(error.toUtf8().constData());
        peak = statusMb("VmHWM:");
    }
    state.counters["rows"] = n;
    state.counters["rss_before_MB"] = rssBefore;
    state.counters["peak_rss_MB"] = peak;
    // With 200 MB held before and a peak of 260 MB, the growth is 60 MB.
    state.counters["export_growth_MB"] = peak - rssBefore;
    state.counters["file_MB"] = QFileInfo(path).size() / 1048576.0;
    std::printf("export %d merchants, 20 columns: peak RSS %.1f MB, %.1f MB above the %.1f MB held before\n",
                n, peak, peak - rssBefore, rssBefore);
}

} // namespace

// Two sizes, ten times apart, show whether time and memory grow in step with the rows.
BENCHMARK(BM_ExportMerchants)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_MAIN();
