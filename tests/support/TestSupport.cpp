/*
 * Gives tests their input files, a private data folder and database, gzip bytes, ready-made tasks
 * and a way to empty the program's queues. The data folder is set through a process-wide
 * environment variable, so a later call replaces the earlier choice. Both drain functions remove
 * what they return, so a second call yields only newer entries.
 */
#include "TestSupport.h"

#include "common/RunLog.h"
#include "config/DataPaths.h"
#include "mapsearch/NewLeadQueue.h"
#include "storage/DatabaseKey.h"
#include "storage/LeadStore.h"

#include <QFile>
#include <QTest>
#include <zlib.h>

namespace TestSupport {

QString fixture(const QString& relative)
{
    return QStringLiteral(TREVASKO_FIXTURES) + QLatin1Char('/') + relative;
}

QByteArray readFixture(const QString& relative)
{
    QFile f(fixture(relative));
    // A missing fixture aborts the whole test program, not just the current test.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relative));
    return f.readAll();
}

std::unique_ptr<QTemporaryDir> useTemporaryDataFolder()
{
    auto dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", dir->path().toUtf8());
    DataPaths::Init();
    return dir;
}

bool useTemporaryDatabase(std::unique_ptr<QTemporaryDir>& dir)
{
    dir = useTemporaryDataFolder();
    // When this fails, dir already holds the new folder and the one it held before is gone.
    if (!DatabaseKey::EnsureLoaded())
        return false;
    LeadStore::InitializeDatabase();
    return true;
}

QByteArray gzip(const QByteArray& data)
{
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete the
    // stream without a loop.
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 32,
                   Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // On failure the macro returns from this function only; the caller runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

KeywordTaskPtr pendingTask(const QString& keyword, const QString& city)
{
    auto t = std::make_shared<KeywordTask>();
    t->setKeyword(keyword);
    t->setCity(city);
    t->setState(QString());
    t->setCountry(QString());
    // Built from the same keyword, city and empty state and country as set above; keep them in
    // step.
    t->setUniqueid(KeywordTask::MakeUniqueid(keyword, city, {}, {}));
    t->setStatus(TaskStatus::Pending);
    t->setCreatedon(QStringLiteral("2026-01-01 00:00:00"));
    return t;
}

QStringList drainLog()
{
    QStringList out;
    while (auto m = RunLog::TryTake())
        out << *m;
    return out;
}

QStringList drainMapRecords()
{
    QStringList out;
    while (auto r = NewLeadQueue::queue.TryDequeue())
        out << (*r)->Company();
    return out;
}

} // namespace TestSupport
