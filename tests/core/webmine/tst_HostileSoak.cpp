// A mining run over a large local farm where one site in twenty breaks the transfer on purpose.
// Local only: skipped unless TREVASKO_SOAK=1 (TREVASKO_SOAK_SITES sets the farm size, 2000 by default).
#include "common/Lang.h"
#include "common/RunLog.h"
#include "config/Settings.h"
#include "FixtureSiteServer.h"
#include "model/ShownLeads.h"
#include "QuietStdout.h"
#include "webmine/EmailFilter.h"
#include "webmine/HttpClient.h"
#include "webmine/UrlRules.h"
#include "webmine/WebsiteMiner.h"

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <unistd.h>

namespace {

// The order carries meaning. The kinds from Reset up to Count must stay together, because kindOf()
// reaches them by adding an offset to Reset, and kindName() uses the value as an index into its
// table.
enum class Kind
{
    Mail,     // home and pages fine, an address on the contact page
    NoMail,   // fine, but no address anywhere
    Reset,    // home: connection reset mid-body
    Endless,  // home: body that never ends
    Huge,     // home: 50 MB page
    BadBytes, // home: invalid UTF-8 around a readable address
    Nested,   // home: markup nested 200,000 deep
    Loop,     // home: redirect loop
    Tls,      // https to a server that answers the handshake with garbage
    Count
};

// The table must follow the order of the enum. Count has no name and must not be passed in.
const char* kindName(Kind k)
{
    static const char* names[] = {"mail",     "nomail", "reset", "endless", "huge50MB",
                                  "badbytes", "nested", "loop",  "tls"};
    return names[static_cast<int>(k)];
}

// Reset is 2 and Count is 9, so there are 7. A kind added between them is counted without a change
// here.
constexpr int HostileKinds = static_cast<int>(Kind::Count) - static_cast<int>(Kind::Reset);

// Depends on the index alone, so the server, the record list and the final check agree on a site
// without sharing a table. Multiples of 20 take the hostile kinds in turn: 20 gives Endless, 120
// gives Tls, 140 starts again with Reset. This test comes first, so 80 is Nested although 80 % 7
// is 3. Of the rest, 3 and 10 have no mail.
Kind kindOf(int i)
{
    if (i % 20 == 0)
        return static_cast<Kind>(static_cast<int>(Kind::Reset) + (i / 20) % HostileKinds);
    return i % 7 == 3 ? Kind::NoMail : Kind::Mail;
}

// Sites a failed fetch of the home page leaves without anything to read: mined as done, no contacts.
bool unreachable(Kind k)
{
    return k == Kind::Reset || k == Kind::Endless || k == Kind::Huge || k == Kind::Loop || k == Kind::Tls;
}

int siteIndex(const QByteArray& host)
{
    // "site123.farm.test"
    if (!host.startsWith("site"))
        return -1;
    // toInt() returns 0 for text that is no number, so the flag is needed to tell a failure from a
    // real 0. For site123.farm.test the dot is at 7, and three characters from position 4 give
    // 123.
    bool ok = false;
    const int i = host.mid(4, host.indexOf('.') - 4).toInt(&ok);
    return ok ? i : -1;
}

// The line is 78 bytes long and counted as 80, so the result is slightly under the size asked for:
// filler(20) repeats it 256 times, which makes 19,968 bytes.
QByteArray filler(int kb)
{
    return QByteArray("<p>Quality walking boots and outdoor gear for every season, made to last.</p>\n")
        .repeated(kb * 1024 / 80);
}

// Both in megabytes. The first is the resident memory at the moment of reading, the second the
// highest value the kernel has seen for this process.
struct Mem
{
    double rssMb = 0, hwmMb = 0;
};

// Reads the process figures that Linux offers under /proc. If the file cannot be opened, both
// values stay 0.
Mem readMem()
{
    Mem m;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Both labels are six characters long, so one cut serves for either. The kernel writes kB:
        // a line with 204800 kB becomes 200.
        const auto kb = [&] { return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0; };
        if (line.startsWith("VmRSS:"))
            m.rssMb = kb();
        else if (line.startsWith("VmHWM:"))
            m.hwmMb = kb();
    }
    return m;
}

// A status as the figures name it; empty when nothing was stored.
QString statusName(const std::optional<LeadStatus>& status)
{
    // An empty name is also the key under which the final count collects records that were never
    // stored.
    if (!status)
        return {};
    switch (*status) {
    case LeadStatus::Pending:
        return QStringLiteral("pending");
    case LeadStatus::Done:
        return QStringLiteral("done");
    case LeadStatus::DeepAnalysis:
        return QStringLiteral("deep");
    case LeadStatus::Failed:
        return QStringLiteral("failed");
    case LeadStatus::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace

// One long test that plays server, store and window around a real run. Store results are kept
// under a lock, while signals and timers are handled by an event loop on the test thread, where a
// slow handler shows up as a gap in the heartbeat.
class tst_HostileSoak : public QObject
{
    Q_OBJECT

    struct Stored
    {
        // Empty until the first store call, which keeps a record that was never stored apart from
        // one stored as pending.
        std::optional<LeadStatus> status;
        QString email;
        // Counts the store calls for one record; the final check accepts exactly one.
        int times = 0;
    };

private slots:
    // Builds the farm, mines it with StartRun() while timers watch memory and the event loop, then
    // compares each record with what its kind calls for. The figures are printed before the
    // checks, so a failing run shows them too.
    void hostileFarm()
    {
        if (qEnvironmentVariable("TREVASKO_SOAK") != QLatin1String("1"))
            QSKIP("local soak: set TREVASKO_SOAK=1");
        // A variable that is unset, not a number, zero or negative falls back to 2000.
        const int sites = qEnvironmentVariableIntValue("TREVASKO_SOAK_SITES") > 0
                              ? qEnvironmentVariableIntValue("TREVASKO_SOAK_SITES")
                              : 2000;
        // Resident memory may not pass this in the whole run: ten workers, each at most one 8 MB
        // capped body of the home page and ten pages, plus the farm and the records.
        constexpr double MemoryBoundMb = 1024;
        // The longest pause allowed between two heartbeats. The timer ticks every 15 ms, so this
        // is about 13 missed ticks.
        constexpr int StallBoundMs = 200;
        constexpr int RunLimitMs = 30 * 60 * 1000;

        Lang::Unload();
        EmailFilter::Init();
        Settings::setWorkerCount(10);
        Settings::setSecondLevelLinkCount(5);
        Settings::setHttpTimeoutSeconds(4);
        Settings::setSmartMode(true);
        HttpClient::SetOverallLimitMs(HttpClient::DefaultOverallLimitMs);

        FixtureSiteServer server;
        server.setLatencyMs(20);
        using R = FixtureSiteServer::Response;
        using H = FixtureSiteServer::Hostile;
        R home;
        // Shows no address itself, so the address of a Mail site is found only if the miner goes
        // on to /contact.
        home.body = "<html><body><nav><a href='/contact'>contact</a><a href='/about'>about</a>"
                    "<a href='/team'>team</a></nav>" +
                    filler(20) + "</body></html>";
        R contact;
        contact.body = "<html><body>" + filler(10) + "<p>Write to info@farm-site.test</p></body></html>";
        R plain;
        plain.body = "<html><body>" + filler(10) + "</body></html>";
        R reset;
        reset.hostile = H::ResetMidBody;
        reset.body = home.body;
        R endless;
        endless.hostile = H::EndlessBody;
        endless.body = filler(4);
        R huge;
        huge.hostile = H::StreamBody;
        huge.body = filler(64);
        // 52,428,800 bytes, far above the 8 MB at which a body is capped.
        huge.streamBytes = 50LL * 1024 * 1024;
        R badBytes;
        {
            QByteArray junk(64 * 1024, '\0');
            auto* rng = QRandomGenerator::global();
            // The values run from 0x80 to 0xFF, so no byte is ASCII. The junk cannot form a tag or
            // an @ by chance, and the address between the two blocks stays readable.
            for (char& c : junk)
                c = static_cast<char>(0x80 + rng->bounded(0x80)); // lone continuation and lead bytes
            badBytes.body = "<html><body>" + junk + "<p>Write to bytes@farm-site.test</p>" + junk +
                            "\xC3\x28\xFF\xFE" + "</body></html>";
        }
        R nested;
        // 100,000 pairs of two tags give the 200,000 levels, in about 2.4 MB. The address comes
        // after all of them are closed, so it is found only if the parser gets through the whole
        // nest.
        nested.body = "<html><body>" + QByteArray("<div><span>").repeated(100000) + "deep" +
                      QByteArray("</span></div>").repeated(100000) +
                      "<p>nest@farm-site.test</p></body></html>";
        R loop;
        loop.status = 302;
        loop.location = "/again";

        // Captures the prepared responses by value. A host outside the farm gets no response from
        // here.
        server.setHandler([=](const QByteArray& host, const QByteArray& path) -> std::optional<R> {
            const int i = siteIndex(host);
            if (i < 0)
                return std::nullopt;
            const Kind k = kindOf(i);
            switch (k) {
            case Kind::Reset:
                return reset;
            case Kind::Endless:
                return endless;
            case Kind::Huge:
                return huge;
            case Kind::BadBytes:
                return badBytes;
            case Kind::Nested:
                return nested;
            case Kind::Loop: {
                R r = loop;
                // The home page sends to /again and /again sends back to the home page, so
                // following redirects never reaches a page.
                r.location = path == "/again" ? "/" : "/again";
                return r;
            }
            case Kind::Tls:
                return plain; // never reached over plain HTTP
            case Kind::Mail:
                return path == "/" ? home : path == "/contact" ? contact : plain;
            case Kind::NoMail:
                return path == "/" ? home : plain;
            case Kind::Count:
                break;
            }
            return std::nullopt;
        });
        server.installAsCatchAll();

        LeadList records;
        for (int i = 1; i <= sites; ++i) {
            auto r = std::make_shared<Lead>();
            r->setId(i);
            r->setCompany(QStringLiteral("Company %1").arg(i));
            const QString host = QStringLiteral("site%1.farm.test").arg(i);
            // Only the Tls sites carry a scheme, which takes the miner to the handshake that
            // fails. The others are bare hosts.
            r->setWebsite(kindOf(i) == Kind::Tls ? QStringLiteral("https://") + host : host);
            r->setStatus(LeadStatus::Pending);
            records.append(r);
        }
        ShownLeads::Load(records);

        std::mutex mutex;
        QHash<int, Stored> stored;
        WebsiteMiner miner;
        miner.setStore(
            [&](const MinedContacts& r) {
                std::lock_guard lock(mutex);
                // The first call for an id creates an empty entry; a second one would overwrite
                // the values but still raise the count.
                Stored& s = stored[r.id];
                s.status = r.status;
                s.email = r.email;
                ++s.times;
            },
            [] {});

        // What the window does with the run's signals, on this (the UI) thread.
        int shownProgress = 0, shownStored = 0;
        QString progressText;
        connect(&miner, &WebsiteMiner::progressTextChanged, this, [&](const QString& t) {
            progressText = t;
            ++shownProgress;
        });
        connect(&miner, &WebsiteMiner::recordStored, this, [&](int) {
            ++shownStored;
            // Empties the run log at every stored record, so its lines do not pile up over
            // thousands of sites.
            while (RunLog::TryTake()) {
            }
        });

        QElapsedTimer beat;
        qint64 lastBeat = 0, longestGap = 0, ticks = 0;
        QTimer heartbeat;
        // Coarse timers may be shifted by some percent, which would blur the gaps being measured.
        heartbeat.setTimerType(Qt::PreciseTimer);
        connect(&heartbeat, &QTimer::timeout, this, [&] {
            const qint64 now = beat.elapsed();
            // If a handler holds the event loop for 300 ms, the next tick comes at least that late
            // and the gap exceeds the bound. The first gap is counted from the start of the clock.
            longestGap = std::max(longestGap, now - lastBeat);
            lastBeat = now;
            ++ticks;
        });
        Mem start = readMem(), peak = start, atHalf;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            const Mem m = readMem();
            peak.rssMb = std::max(peak.rssMb, m.rssMb);
            peak.hwmMb = std::max(peak.hwmMb, m.hwmMb);
            // Zero means not taken yet, so only the first sample after half the records were shown
            // is kept. Compared with the figure at the end, it tells whether memory still grows in
            // the second half.
            if (atHalf.rssMb == 0 && shownStored >= sites / 2)
                atHalf = m;
        });

        bool finished = false, cancelled = false;
        QString error;
        QEventLoop loopUntilEnd;
        connect(&miner, &WebsiteMiner::runFinished, this, [&](bool c, const QString& e) {
            finished = true;
            cancelled = c;
            error = e;
            loopUntilEnd.quit();
        });
        QTimer limit;
        limit.setSingleShot(true);
        // The event loop below is left only through runFinished, so at the time limit the run is
        // asked to stop and the loop is not quit directly.
        connect(&limit, &QTimer::timeout, this, [&] { miner.StopMining(); });

        QElapsedTimer clock;
        {
            QuietStdout quiet;
            clock.start();
            beat.start();
            heartbeat.start(15);
            sampler.start(250);
            limit.start(RunLimitMs);
            // When StartRun() refuses, QVERIFY leaves the function here, before exec() would wait
            // for an end that never comes.
            QVERIFY(miner.StartRun());
            loopUntilEnd.exec();
            miner.waitForEnd();
            heartbeat.stop();
            sampler.stop();
            limit.stop();
        }
        const qint64 elapsed = clock.elapsed();
        QCoreApplication::processEvents(); // signals still queued behind the end
        const Mem end = readMem();
        // The sampler reads every 250 ms and may have missed the last rise. The kernel keeps the
        // high-water mark itself, so one more reading covers it.
        peak.hwmMb = std::max(peak.hwmMb, end.hwmMb);
        FixtureSiteServer::uninstall();

        QVERIFY2(finished && !cancelled && error.isEmpty(),
                 qPrintable(QStringLiteral("run did not end by itself: ") + error));

        // Every record settled once, as the mining rules say.
        QHash<QString, int> perStatus;
        QHash<QString, int> perKind;
        QStringList wrong;
        for (int i = 1; i <= sites; ++i) {
            const Kind k = kindOf(i);
            // An id that was never stored yields a default entry with no status and a count of 0,
            // which the comparison below reports as wrong.
            const Stored s = stored.value(i);
            const LeadPtr rec = records.at(i - 1);
            ++perStatus[statusName(s.status)];
            ++perKind[QStringLiteral("%1 -> %2").arg(QLatin1String(kindName(k)), statusName(s.status))];
            LeadStatus expectStatus = LeadStatus::Done;
            QString expectEmail;
            switch (k) {
            case Kind::Mail:
                expectStatus = LeadStatus::Done;
                expectEmail = "info@farm-site.test";
                break;
            case Kind::NoMail:
                // Pages that could be read but show no address leave the record waiting for the
                // browser pass, unlike unreachable sites, which are done.
                expectStatus = LeadStatus::DeepAnalysis;
                break;
            case Kind::BadBytes:
                expectStatus = LeadStatus::Done;
                expectEmail = "bytes@farm-site.test";
                break;
            case Kind::Nested:
                expectStatus = LeadStatus::Done;
                expectEmail = "nest@farm-site.test";
                break;
            default:
                Q_ASSERT(unreachable(k));
                expectStatus = LeadStatus::Done;
                break;
            }
            // An empty status is unequal to every expected one. The list record is compared as
            // well, so the store and the list cannot drift apart unnoticed.
            if (s.times != 1 || s.status != expectStatus || s.email != expectEmail ||
                rec->status() != expectStatus)
                wrong << QStringLiteral("site%1 (%2): stored %3x isdo=%4 email=%5, record isdo=%6")
                             .arg(i)
                             .arg(QLatin1String(kindName(k)))
                             .arg(s.times)
                             .arg(statusName(s.status), s.email, statusName(rec->status()));
        }

        const int hostile = sites / 20;
        std::fprintf(stderr,
                     "HOSTILE SOAK: %d sites (%d hostile), %.1f s, %.1f sites/s\n"
                     "  statuses: done=%d deep=%d pending=%d unstored=%d\n"
                     "  memory: start RSS %.0f MB, at half RSS %.0f MB, end RSS %.0f MB, peak RSS %.0f MB, "
                     "VmHWM %.0f MB (bound %.0f MB)\n"
                     "  UI thread: %lld heartbeats of 15 ms, longest gap %lld ms (bound %d ms); "
                     "%d progress and %d stored signals shown, last progress %s\n"
                     "  server: %d requests, %d TLS handshakes refused\n",
                     sites, hostile, elapsed / 1000.0, sites * 1000.0 / std::max<qint64>(1, elapsed),
                     perStatus.value("done"), perStatus.value("deep"), perStatus.value("pending"),
                     perStatus.value(""), start.rssMb, atHalf.rssMb, end.rssMb, peak.rssMb, peak.hwmMb,
                     MemoryBoundMb, static_cast<long long>(ticks), static_cast<long long>(longestGap),
                     StallBoundMs, shownProgress, shownStored, qPrintable(progressText),
                     server.requestCount(), server.tlsGarbageCount());
        QStringList keys = perKind.keys();
        // A QHash has no fixed order; sorting keeps the output of two runs comparable.
        keys.sort();
        for (const QString& k : keys)
            std::fprintf(stderr, "  %-16s %d\n", qPrintable(k), perKind.value(k));
        for (const QString& w : wrong.mid(0, 20))
            std::fprintf(stderr, "  WRONG %s\n", qPrintable(w));

        QVERIFY2(wrong.isEmpty(),
                 qPrintable(QStringLiteral("%1 records not settled as the rules say").arg(wrong.size())));
        QCOMPARE(shownStored, sites);
        // With 2000 sites there are 100 hostile ones, and 100 / 7 gives at least 14 handshakes.
        // More are accepted, since a client may connect to the same site again.
        QVERIFY(server.tlsGarbageCount() >= sites / 20 / HostileKinds);
        QVERIFY2(peak.hwmMb < MemoryBoundMb, qPrintable(QStringLiteral("VmHWM %1 MB").arg(peak.hwmMb)));
        QVERIFY2(longestGap <= StallBoundMs, qPrintable(QStringLiteral("UI stalled %1 ms").arg(longestGap)));
    }
};

QTEST_GUILESS_MAIN(tst_HostileSoak)
#include "tst_HostileSoak.moc"
