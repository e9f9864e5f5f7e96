// Cost of loading the settings at start-up and of one settings write (new file, sync, rename).
#include "config/ConfigManager.h"
#include "config/Settings.h"
#include "config/SettingsLoader.h"

#include <benchmark/benchmark.h>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Writes one settings file into a temporary folder, then times repeated loads of it and repeated
// writes of a single value into it. Each benchmark makes its own folder and file, so the values
// written by one never change what the other loads. The file is closed when the helper returns,
// before the timed loop opens it, and the path comes back empty if it could not be created.
QString makeSettings(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("settings.ini");
    QByteArray keys;
    for (int i = 0; i < 100; ++i)
        keys += "blocked" + QByteArray::number(i) + "@example.com;";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("[FormSetting]\r\ngmaptimeout=10\r\ndelay_min_searchbtn=3\r\ndelay_max_searchbtn=5\r\n"
            "linke2count=10\r\nhttptimeout=10\r\nworker_count=5\r\nlangselectvalue=en-US\r\n"
            "forbidden_email_keys=" +
            keys + "\r\nvisible_columns=" + Settings::allColumns().toUtf8() +
            "\r\nis_smart_mode=1\r\n[systemcef]\r\ndelcache=0\r\n");
    return path;
}

void BM_LoadSettings(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = makeSettings(dir);
    for (auto _ : state)
        SettingsLoader::Load(path);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

void BM_WriteConfig(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = makeSettings(dir);
    int i = 0;
    // The values run 1, 2 and so on to 9, then 0 and 1 again, so each pass writes a number
    // different from the one before; the first, 1, also differs from the 5 in the file.
    for (auto _ : state)
        ConfigManager::WriteConfig("FormSetting", "worker_count", QString::number(++i % 10), path);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteConfig)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
