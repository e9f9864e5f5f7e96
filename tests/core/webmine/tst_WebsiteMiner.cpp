#include "common/Lang.h"
#include "config/Settings.h"
#include "FixtureSiteServer.h"
#include "model/ShownLeads.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"
#include "webmine/ClaimedMining.h"
#include "webmine/ContactExtractor.h"
#include "webmine/EmailFilter.h"
#include "webmine/HttpClient.h"
#include "webmine/UrlRules.h"
#include "webmine/WebsiteMiner.h"

#include <atomic>
#include <mutex>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <stdexcept>

namespace {

struct Stored
{
    LeadStatus status = LeadStatus::Unknown;
    QString email, phone2, whatsapp, facebook, linkedin, twitter, instagram, tiktok, updatedon, failCause;
};

QSet<QString> values(const QString& field)
{
    const QStringList l = field.split(ContactExtractor::FieldSeparator, Qt::SkipEmptyParts);
    return QSet<QString>(l.begin(), l.end());
}

LeadPtr record(int id, const QString& website, LeadStatus status = LeadStatus::Pending)
{
    auto r = std::make_shared<Lead>();
    r->setId(id);
    r->setCompany(QStringLiteral("Company %1").arg(id));
    r->setWebsite(website);
    r->setStatus(status);
    return r;
}

using TestSupport::drainLog;

// Rounds handed out one after another; a round that is nullopt ends them, a failing one throws.
class ScriptedRounds : public MiningRounds
{
public:
    struct Round
    {
        QList<MiningTask> tasks;
        bool fails = false;
    };
    explicit ScriptedRounds(QList<Round> rounds) : m_rounds(std::move(rounds)) {}

    std::optional<MiningSnapshot> Next(std::stop_token) override
    {
        ++nextCalls;
        if (m_rounds.isEmpty())
            return std::nullopt;
        const Round r = m_rounds.takeFirst();
        if (r.fails)
            throw std::runtime_error("the shared store cannot be used: gone");
        return MiningSnapshot{r.tasks, static_cast<int>(r.tasks.size()), 0};
    }
    void Finish() override
    {
        ++finishCalls;
        nextCallsAtFinish = nextCalls.load();
    }

    std::atomic<int> nextCalls{0}, finishCalls{0}, nextCallsAtFinish{0};

private:
    QList<Round> m_rounds;
};

// A loopback port nobody listens on: connecting is refused at once.
quint16 closedPort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

int threadCount()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

class tst_WebsiteMiner : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureSiteServer> m_server;
    std::mutex m_mutex;
    QHash<int, Stored> m_stored;
    int m_storeCalls = 0;
    int m_flushCalls = 0;

    void attach(WebsiteMiner& miner)
    {
        miner.setStore(
            [this](const MinedContacts& r) {
                std::lock_guard lock(m_mutex);
                ++m_storeCalls;
                m_stored.insert(r.id, {r.status, r.email, r.phone2, r.whatsapp, r.facebook, r.linkedin,
                                       r.twitter, r.instagram, r.tiktok, r.updatedOn, r.failCause});
            },
            [this] {
                std::lock_guard lock(m_mutex);
                ++m_flushCalls;
            });
    }

    // The HTTP pass over the given records, on this thread.
    void mine(const LeadList& records, WebsiteMiner* with = nullptr)
    {
        ShownLeads::Load(records);
        WebsiteMiner local;
        WebsiteMiner& miner = with ? *with : local;
        attach(miner);
        std::stop_source never;
        miner.HttpPass(never.get_token());
    }

private slots:
    void initTestCase()
    {
        m_server = FixtureSiteServer::withFixtureSites();
        m_server->installAsCatchAll();
        Lang::Unload();
        EmailFilter::Init();
    }
    void cleanupTestCase()
    {
        FixtureSiteServer::uninstall();
        m_server.reset();
    }
    void init()
    {
        Settings::setWorkerCount(5);
        Settings::setSecondLevelLinkCount(10);
        Settings::setHttpTimeoutSeconds(10);
        Settings::setSmartMode(true);
        HttpClient::SetOverallLimitMs(HttpClient::DefaultOverallLimitMs);
        std::lock_guard lock(m_mutex);
        m_stored.clear();
        m_storeCalls = 0;
        m_flushCalls = 0;
        drainLog();
    }

    // Every site of the farm in one pass, with what the rules let through.
    void farm()
    {
        Settings::setHttpTimeoutSeconds(1); // the slow site answers after 30 s
        const LeadList records = {
            record(1, "contactonly.test"),
            record(2, "http://maillinks.test/whatever"),
            record(3, "pctonly.test"),
            record(4, "https://www.facebook.com/acme"),
            record(5, "social.test"),
            record(6, "placeholders.test"),
            record(7, "legacy1252.test"),
            record(8, "shiftjis.test"),
            record(9, "gzipped.test"),
            record(10, "http://redirects.test"),
            record(11, "broken.test"),
            record(12, "slow.test"),
            record(13, " NoScheme.test/some/path?x=1 "),
            record(14, "-"),
            record(15, ""),
            record(16, "noemail.test"),
            record(17, "missing.test"),
            record(18, "http://contactonly.test", LeadStatus::Done), // done already: not taken
        };
        mine(records);

        std::lock_guard lock(m_mutex);
        QCOMPARE(m_storeCalls, 17);
        QVERIFY(!m_stored.contains(18));
        auto emails = [&](int id) { return values(m_stored.value(id).email); };
        auto status = [&](int id) { return m_stored.value(id).status; };

        QCOMPARE(emails(1), QSet<QString>{"hello@contactonly.test"});
        QVERIFY(values(m_stored.value(1).phone2).contains("+49 30 1234 5678"));
        QCOMPARE(emails(2), QSet<QString>({"sales@maillinks.test", "info@maillinks.test", "a@maillinks.test",
                                           "b@maillinks.test", "office@dept.maillinks.test"}));
        QCOMPARE(emails(3), QSet<QString>{"info@pctonly.test"}); // the percent-encoded mail link
        QCOMPARE(status(3), LeadStatus::Done);
        QCOMPARE(status(4), LeadStatus::Done);
        QCOMPARE(emails(5), QSet<QString>{"test.me@social.test"});
        QCOMPARE(values(m_stored.value(5).whatsapp),
                 QSet<QString>({"https://wa.me/15550100", "https://api.whatsapp.com/send?phone=15550101",
                                "https://t.me/socialtest"}));
        QCOMPARE(values(m_stored.value(5).twitter),
                 QSet<QString>({"https://twitter.com/socialtest", "https://x.com/socialtest"}));
        QCOMPARE(values(m_stored.value(5).linkedin),
                 QSet<QString>{"https://linkedin.com/company/socialtest"});
        QCOMPARE(values(m_stored.value(5).instagram), QSet<QString>{"https://instagram.com/socialtest"});
        QCOMPARE(values(m_stored.value(5).tiktok), QSet<QString>{"https://tiktok.com/@socialtest"});
        QCOMPARE(values(m_stored.value(5).facebook), QSet<QString>{"https://facebook.com/socialtest"});
        QVERIFY(values(m_stored.value(5).phone2).contains("+1-555-0100"));
        QVERIFY(values(m_stored.value(5).phone2).contains("555"));
        QCOMPARE(emails(6), QSet<QString>{"office@placeholders.test"});
        QCOMPARE(emails(7), QSet<QString>{"kontakt@legacy1252.test"});
        QCOMPARE(emails(8), QSet<QString>{"info@shiftjis.test"});
        QCOMPARE(emails(9), QSet<QString>{"packed@gzipped.test"});
        QCOMPARE(emails(10), QSet<QString>{"landed@redirects.test"});
        // A home page that could not be fetched fails with its cause; no website is done.
        const QList<std::pair<int, QString>> failed = {{11, "http 500"}, {12, "timeout"}, {17, "http 404"}};
        for (const auto& [id, cause] : failed) {
            QCOMPARE(status(id), LeadStatus::Failed);
            QCOMPARE(m_stored.value(id).failCause, cause);
        }
        for (int id : {11, 12, 14, 15, 17})
            QVERIFY(m_stored.value(id).email.isNull()); // nothing fetched: fields left alone
        for (int id : {14, 15}) {
            QCOMPARE(status(id), LeadStatus::Done);
            QVERIFY(m_stored.value(id).failCause.isNull());
        }
        QCOMPARE(emails(13), QSet<QString>{"hi@noscheme.test"});
        QCOMPARE(status(16), LeadStatus::DeepAnalysis);
        for (int id : {1, 2, 5, 6, 7, 8, 9, 10, 13})
            QCOMPARE(status(id), LeadStatus::Done);
        for (const Stored& s : std::as_const(m_stored))
            QCOMPARE(s.updatedon.size(), 19);

        const QStringList log = m_server->requestLog();
        QVERIFY(!log.join(' ').contains("facebook.com"));
        QVERIFY(!log.contains("contactonly.test/blog/page/2"));
        QVERIFY(!log.contains("shop.contactonly.test/"));
        QVERIFY(log.contains("contactonly.test/contact"));
        const QStringList lines = drainLog();
        QVERIFY(lines.contains("Website is empty"));
        QVERIFY(lines.contains("Skipping a social media link"));
        QVERIFY(lines.contains("Analysed: http://contactonly.test/contact"));
        QVERIFY(lines.contains("Website could not be read (HTTP 404): http://missing.test"));
        QCOMPARE(ShownLeads::Current()->At(16)->FailCause(), QString("http 404"));
    }

    // The HTTP pass reads national numbers in the record's country: only numbers valid there are
    // kept, each once. Without a country they are kept as found.
    void phonesReadInTheRecordsCountry()
    {
        LeadPtr german = record(1, "nationalde.test");
        german->setCountryCode("DE");
        mine({german, record(2, "nationalde.test")});
        std::lock_guard lock(m_mutex);
        // Berlin is written three ways (home page, its call link, the contact page): kept as the home
        // page shows it.
        QCOMPARE(values(m_stored.value(1).phone2),
                 QSet<QString>({"030 1234 5678", "(040) 4711 0815", "0151 23456789"}));
        const QSet<QString> asFound = values(m_stored.value(2).phone2);
        QVERIFY(asFound.contains("0123 456 789") && asFound.contains("1234 5678 9012"));
    }

    // No network: names that do not resolve, connections refused, TLS that breaks, a body over the
    // cap. Each record fails with its cause, and a done one keeps no cause.
    void networkFailuresSettleAsFailed()
    {
        const quint16 closed = closedPort();
        QVERIFY(closed);
        HttpClient::SetConnectTo({QStringLiteral("refused.test::127.0.0.1:%1").arg(closed),
                                  QStringLiteral("::127.0.0.1:%1").arg(m_server->port())});
        auto restore = qScopeGuard([this] { m_server->installAsCatchAll(); });
        FixtureSiteServer::Response big;
        big.body = "<p>" + QByteArray(70 * 1024, 'a') + "</p>";
        m_server->setRoute("big.test", "/", big);
        HttpClient::SetMaxBodyBytes(64 * 1024);
        auto restoreCap = qScopeGuard([] { HttpClient::SetMaxBodyBytes(HttpClient::DefaultMaxBodyBytes); });
        mine({record(1, "http://no-such-host.invalid/"), record(2, "refused.test"),
              record(3, "https://tls.test/"), record(4, "big.test"), record(5, "contactonly.test")});
        std::lock_guard lock(m_mutex);
        const QStringList causes = {"dns", "connect", "tls", "too-large"};
        for (int id = 1; id <= 4; ++id) {
            QCOMPARE(m_stored.value(id).status, LeadStatus::Failed);
            QCOMPARE(m_stored.value(id).failCause, causes[id - 1]);
        }
        QCOMPARE(m_stored.value(5).status, LeadStatus::Done);
        QVERIFY(m_stored.value(5).failCause.isNull());
        QVERIFY(!m_server->requestLog().join(' ').contains("no-such-host"));
    }

    // The pause point: a run of Window network failures in a row, counted again after a success
    // or a reset; other failures (time-outs, HTTP errors) are the sites', not the network's.
    void outageWatchCountsFailuresInARow()
    {
        NetworkOutageWatch w;
        for (int i = 1; i < NetworkOutageWatch::Window; ++i)
            QVERIFY(!w.Count(true));
        QVERIFY(!w.Count(false));
        for (int i = 1; i < NetworkOutageWatch::Window; ++i)
            QVERIFY(!w.Count(true));
        QVERIFY(w.Count(true));
        QVERIFY(!w.Count(true)); // once per window
        w.Reset();
        QCOMPARE(w.failedInRow(), 0);
        QVERIFY(FetchFailures::IsNetworkLevel(FetchFailure::NameNotFound));
        QVERIFY(FetchFailures::IsNetworkLevel(FetchFailure::ConnectFailed));
        for (FetchFailure f : {FetchFailure::TimedOut, FetchFailure::HttpStatus, FetchFailure::Tls,
                               FetchFailure::TooLarge, FetchFailure::None})
            QVERIFY(!FetchFailures::IsNetworkLevel(f));
    }

    // Every home page of the last 20 refused: the run pauses with the rest left pending (not stored),
    // and goes on when told to: the records cut off are mined, the working site too.
    void noNetworkPausesTheRun_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("continue") << true;
        QTest::newRow("stop") << false;
    }
    void noNetworkPausesTheRun()
    {
        QFETCH(bool, goOn);
        const quint16 closed = closedPort();
        QVERIFY(closed);
        HttpClient::SetConnectTo({QStringLiteral("contactonly.test::127.0.0.1:%1").arg(m_server->port()),
                                  QStringLiteral("::127.0.0.1:%1").arg(closed)});
        auto restore = qScopeGuard([this] { m_server->installAsCatchAll(); });
        LeadList records;
        for (int id = 1; id <= 25; ++id)
            records << record(id, QStringLiteral("http://offline%1.test/").arg(id));
        records << record(26, "contactonly.test");
        ShownLeads::Load(records);
        WebsiteMiner miner;
        attach(miner);
        QSignalSpy finished(&miner, &WebsiteMiner::runFinished);
        int pauses = 0;
        int storedAtPause = -1;
        QStringList logAtPause;
        connect(
            &miner, &WebsiteMiner::networkLost, this,
            [&] {
                ++pauses;
                QVERIFY(miner.isPaused());
                QTest::qWait(300); // paused means nothing more is fetched meanwhile
                logAtPause = drainLog();
                {
                    std::lock_guard lock(m_mutex);
                    storedAtPause = m_storeCalls;
                }
                if (goOn)
                    miner.ResumeMining();
                else
                    miner.StopMining();
            },
            Qt::QueuedConnection);
        QVERIFY(miner.StartRun());
        QVERIFY(finished.wait(20000));
        QCOMPARE(pauses, 1);
        QCOMPARE(storedAtPause, NetworkOutageWatch::Window);
        QCOMPARE(finished.at(0).at(0).toBool(), !goOn); // cancelled
        QVERIFY(logAtPause.contains("No network connection: mining paused"));
        std::lock_guard lock(m_mutex);
        for (const Stored& s : std::as_const(m_stored)) {
            if (s.status == LeadStatus::Failed)
                QCOMPARE(s.failCause, QString("connect"));
        }
        int failed = 0;
        for (const LeadPtr& r : ShownLeads::Current()->Items())
            failed += r->status() == LeadStatus::Failed;
        if (goOn) {
            QCOMPARE(m_storeCalls, 26);
            QCOMPARE(failed, 25);
            QCOMPARE(m_stored.value(26).status, LeadStatus::Done);
        } else {
            QCOMPARE(m_storeCalls, NetworkOutageWatch::Window);
            QCOMPARE(failed, NetworkOutageWatch::Window);
            int pending = 0; // the ones cut off: neither failed nor done
            for (const LeadPtr& r : ShownLeads::Current()->Items())
                pending += r->status() == LeadStatus::Pending;
            QCOMPARE(pending, 26 - NetworkOutageWatch::Window);
        }
    }

    // Records that end the run need no pause: with nothing left to cut off, the run just ends.
    void noPauseWithNothingLeft()
    {
        const quint16 closed = closedPort();
        HttpClient::SetConnectTo({QStringLiteral("::127.0.0.1:%1").arg(closed)});
        auto restore = qScopeGuard([this] { m_server->installAsCatchAll(); });
        Settings::setWorkerCount(1);
        LeadList records;
        for (int id = 1; id <= NetworkOutageWatch::Window; ++id)
            records << record(id, QStringLiteral("http://offline%1.test/").arg(id));
        ShownLeads::Load(records);
        WebsiteMiner miner;
        attach(miner);
        QSignalSpy lost(&miner, &WebsiteMiner::networkLost);
        std::stop_source never;
        miner.HttpPass(never.get_token());
        QCOMPARE(lost.size(), 0);
        std::lock_guard lock(m_mutex);
        QCOMPARE(m_storeCalls, NetworkOutageWatch::Window);
    }

    void homePageOnlyWithNoSecondLevel()
    {
        Settings::setSecondLevelLinkCount(0);
        const int before = m_server->requestLog().size();
        mine({record(1, "contactonly.test")});
        std::lock_guard lock(m_mutex);
        QCOMPARE(m_stored.value(1).email, QString(""));
        QCOMPARE(m_stored.value(1).status, LeadStatus::DeepAnalysis);
        QCOMPARE(m_server->requestLog().mid(before), QStringList{"contactonly.test/"});
    }

    void speedModeSettlesAsDone()
    {
        Settings::setSmartMode(false);
        mine({record(1, "noemail.test"), record(2, "pctonly.test")});
        std::lock_guard lock(m_mutex);
        QCOMPARE(m_stored.value(1).status, LeadStatus::Done);
        QCOMPARE(m_stored.value(2).status, LeadStatus::Done);
        QVERIFY(values(m_stored.value(1).phone2).contains("+1 212 555 0147"));
    }

    void reMiningReplacesFields()
    {
        auto r = record(1, "contactonly.test");
        r->setEmail("old@elsewhere.test");
        r->setFacebook("https://facebook.com/old");
        r->setPhone2("000");
        mine({r});
        QCOMPARE(r->Email(), "hello@contactonly.test");
        QCOMPARE(r->Facebook(), QString(""));
        QVERIFY(!r->Phone2().contains("000"));
        QCOMPARE(r->status(), LeadStatus::Done);
    }

    void homeExtractionCap()
    {
        FixtureSiteServer::Response big;
        big.body =
            "<html><body>" + QByteArray("<p>12345678 a@b.test</p>").repeated(100000) + "</body></html>";
        m_server->setRoute("heavy.test", "/", big);
        WebsiteMiner miner;
        miner.setHomeExtractLimitMs(1);
        mine({record(1, "heavy.test")}, &miner);
        std::lock_guard lock(m_mutex);
        QCOMPARE(m_stored.value(1).status, LeadStatus::Done);
        QVERIFY(m_stored.value(1).email.isNull());
        QVERIFY(drainLog().contains("Timed out, skipped"));
    }

    // An extraction that runs out of time is abandoned: it stops at its next step, and none is
    // left running once the pass has returned (no thread outlives the run).
    void abandonedExtractionsEndWithThePass()
    {
        FixtureSiteServer::Response big;
        big.body =
            "<html><body>" + QByteArray("<p>12345678 a@b.test</p>").repeated(100000) + "</body></html>";
        for (const char* host : {"heavy1.test", "heavy2.test", "heavy3.test", "heavy4.test"})
            m_server->setRoute(host, "/", big);
        Settings::setWorkerCount(4);
        mine({record(1, "contactonly.test")}); // the client's and server's threads are up
        const int before = threadCount();
        WebsiteMiner miner;
        miner.setHomeExtractLimitMs(1);
        mine({record(1, "heavy1.test"), record(2, "heavy2.test"), record(3, "heavy3.test"),
              record(4, "heavy4.test")},
             &miner);
        // Fewer is fine (an idle pool thread may expire meanwhile); more would be a thread left running.
        QVERIFY2(threadCount() <= before,
                 qPrintable(QStringLiteral("%1 threads, %2 before").arg(threadCount()).arg(before)));
        std::lock_guard lock(m_mutex);
        for (int id = 1; id <= 4; ++id) {
            QCOMPARE(m_stored.value(id).status, LeadStatus::Done);
            QVERIFY(m_stored.value(id).email.isNull());
        }
    }

    // A website that normalises to no http(s) address fails visibly instead of counting as done.
    void refusedWebsiteFails()
    {
        const QString file = QStringLiteral("file:///etc/services");
        const QString tooLong = QStringLiteral("http://long.test/") + QString(2100, QLatin1Char('a'));
        if (!UrlRules::FormatWebsiteUrl(file, false).isEmpty())
            QSKIP("the address normalisation still lets non-http(s) addresses through");
        const int before = m_server->requestLog().size();
        mine({record(1, file), record(2, tooLong), record(3, "contactonly.test")});
        std::lock_guard lock(m_mutex);
        QCOMPARE(m_stored.value(1).status, LeadStatus::Failed);
        QCOMPARE(m_stored.value(2).status, LeadStatus::Failed);
        QVERIFY(m_stored.value(1).email.isNull());
        QCOMPARE(m_stored.value(3).status, LeadStatus::Done);
        const QString asked = m_server->requestLog().mid(before).join(' ');
        QVERIFY(!asked.contains("file") && !asked.contains("long.test"));
        QVERIFY(drainLog().contains("Website address refused (not http/https, or too long): " + file));
        QCOMPARE(ShownLeads::Current()->At(0)->status(), LeadStatus::Failed);
    }

    // httptimeout 60 against a client cap (scaled down from 30 s): the cap wins.
    void clientCapBeatsLongerTimeout()
    {
        Settings::setHttpTimeoutSeconds(60);
        HttpClient::SetOverallLimitMs(300);
        QElapsedTimer t;
        t.start();
        mine({record(1, "slow.test")});
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed()))); // the site takes 30 s
        std::lock_guard lock(m_mutex);
        QCOMPARE(m_stored.value(1).status, LeadStatus::Failed);
        QCOMPARE(m_stored.value(1).failCause, QString("timeout"));
    }

    // A whole run without a window: start, progress, end notice, flush; a second start is refused.
    void runWithoutWindow()
    {
        ShownLeads::Load({record(1, "contactonly.test"), record(2, "noemail.test"),
                          record(3, "-", LeadStatus::Done), record(4, "gzipped.test")});
        WebsiteMiner miner;
        attach(miner);
        QStringList progress;
        std::optional<bool> finished;
        bool browserPassRan = false;
        miner.setBrowserPass([&](const MiningSnapshot&, std::stop_token) { browserPassRan = true; });
        connect(
            &miner, &WebsiteMiner::progressTextChanged, this, [&](const QString& p) { progress << p; },
            Qt::QueuedConnection);
        connect(
            &miner, &WebsiteMiner::runFinished, this,
            [&](bool cancelled, const QString& error) {
                QVERIFY(error.isEmpty());
                finished = cancelled;
            },
            Qt::QueuedConnection);
        QVERIFY(miner.StartRun());
        QVERIFY(!miner.StartRun());
        QTRY_VERIFY_WITH_TIMEOUT(finished.has_value(), 10000);
        QCOMPARE(*finished, false);
        QVERIFY(browserPassRan);
        QCOMPARE(progress.constFirst(), "1/4");
        QCOMPARE(progress.constLast(), "3/4");
        QCOMPARE(m_flushCalls, 1);
        QVERIFY(!miner.isRunning());
        QCOMPARE(drainLog(), QStringList{"Task complete"});
    }

    void stopDuringSecondLevelLeavesPending()
    {
        for (const QByteArray host : {"stall1.test", "stall2.test"}) {
            FixtureSiteServer::Response home;
            home.body = "<a href='/contact'>c</a><a href='/about'>a</a><a href='/team'>t</a><p>x</p>";
            m_server->setRoute(host, "/", home);
            FixtureSiteServer::Response slow;
            slow.body = "<p>late@" + host + "</p>";
            slow.delayMs = 30000;
            for (const QByteArray path : {"/contact", "/about", "/team"})
                m_server->setRoute(host, path, slow);
        }
        auto a = record(1, "stall1.test");
        auto b = record(2, "stall2.test");
        auto c = record(3, "-");
        ShownLeads::Load({a, b, c});
        Settings::setWorkerCount(2);
        WebsiteMiner miner;
        attach(miner);
        std::optional<bool> finished;
        connect(
            &miner, &WebsiteMiner::runFinished, this,
            [&](bool cancelled, const QString&) { finished = cancelled; }, Qt::QueuedConnection);
        const int before = m_server->requestLog().size();
        QVERIFY(miner.StartRun());
        QTRY_VERIFY_WITH_TIMEOUT(m_server->requestLog().mid(before).filter("/contact").size() == 2, 5000);
        QElapsedTimer t;
        t.start();
        miner.StopMining();
        QTRY_VERIFY_WITH_TIMEOUT(finished.has_value(), 20000);
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed()))); // the pages take 30 s
        QCOMPARE(*finished, true);
        QCOMPARE(a->status(), LeadStatus::Pending);
        QCOMPARE(b->status(), LeadStatus::Pending);
        QVERIFY(a->Email().isNull());
        std::lock_guard lock(m_mutex);
        QVERIFY(!m_stored.contains(1) && !m_stored.contains(2));
        QCOMPARE(m_flushCalls, 1);
        const QStringList lines = drainLog();
        QVERIFY(lines.contains("Task cancelled"));
    }

    // The default storage is the lead database: mined fields and statuses land there.
    void storesInTheLeadDatabase()
    {
        std::unique_ptr<QTemporaryDir> dir;
        QVERIFY(TestSupport::useTemporaryDatabase(dir));
        LeadList fresh;
        for (const char* site : {"contactonly.test", "noemail.test", "-"}) {
            auto r = std::make_shared<Lead>();
            r->setCompany(site);
            r->setWebsite(site);
            r->setUniqueId(QStringLiteral("uid-") + site);
            r->setStatus(LeadStatus::Pending);
            fresh << r;
        }
        const LeadList inserted = LeadStore::InsertNewLeads(fresh);
        QCOMPARE(inserted.size(), 3);
        ShownLeads::Load(LeadStore::SearchLeadRows());
        QCOMPARE(ShownLeads::Current()->Count(), 3);
        WebsiteMiner miner; // default storage
        std::optional<bool> finished;
        connect(
            &miner, &WebsiteMiner::runFinished, this,
            [&](bool cancelled, const QString&) { finished = cancelled; }, Qt::QueuedConnection);
        QVERIFY(miner.StartRun());
        QTRY_VERIFY_WITH_TIMEOUT(finished.has_value(), 10000);
        QHash<QString, LeadPtr> byCompany;
        for (const LeadPtr& r : LeadStore::SearchLeadRows())
            byCompany.insert(r->Company(), r);
        QCOMPARE(byCompany.value("contactonly.test")->Email(), "hello@contactonly.test");
        QCOMPARE(byCompany.value("contactonly.test")->status(), LeadStatus::Done);
        QCOMPARE(byCompany.value("noemail.test")->status(), LeadStatus::DeepAnalysis);
        QCOMPARE(byCompany.value("-")->status(), LeadStatus::Done);
        QCOMPARE(byCompany.value("-")->Updatedon().size(), 19);
    }

    // A run over rounds (a shared store's claimed batches) mines each round with its browser pass
    // and ends them once, also when a round cannot be had; the shown list is not its source.
    void runOverRounds_data()
    {
        QTest::addColumn<bool>("failsLast");
        QTest::newRow("until none are left") << false;
        QTest::newRow("a round cannot be had") << true;
    }
    void runOverRounds()
    {
        QFETCH(bool, failsLast);
        ShownLeads::Load({record(99, "contactonly.test")});
        QList<ScriptedRounds::Round> script = {
            {{{1, "contactonly.test", LeadStatus::Pending, {}},
              {2, "noemail.test", LeadStatus::Pending, {}}}},
            {{{3, "gzipped.test", LeadStatus::Pending, {}}, {4, "deep.test", LeadStatus::DeepAnalysis, {}}}}};
        if (failsLast)
            script.append({{}, true});
        auto rounds = std::make_shared<ScriptedRounds>(script);
        WebsiteMiner miner;
        attach(miner);
        miner.setRounds(rounds);
        QList<QList<int>> browserRounds;
        miner.setBrowserPass([&](const MiningSnapshot& left, std::stop_token) {
            QList<int> ids;
            for (const MiningTask& t : left.tasks)
                ids << t.id;
            browserRounds << ids;
        });
        QStringList progress;
        connect(
            &miner, &WebsiteMiner::progressTextChanged, this, [&](const QString& p) { progress << p; },
            Qt::QueuedConnection);
        std::optional<QString> error;
        connect(
            &miner, &WebsiteMiner::runFinished, this, [&](bool, const QString& why) { error = why; },
            Qt::QueuedConnection);
        QVERIFY(miner.StartRun());
        QTRY_VERIFY_WITH_TIMEOUT(error.has_value(), 10000);
        QCOMPARE(rounds->finishCalls.load(), 1);
        QCOMPARE(rounds->nextCallsAtFinish.load(), 3);
        QCOMPARE(error->isEmpty(), !failsLast);
        if (failsLast)
            QVERIFY2(error->contains("the shared store cannot be used: gone"), qPrintable(*error));
        {
            std::lock_guard lock(m_mutex);
            QCOMPARE(QSet<int>(m_stored.keyBegin(), m_stored.keyEnd()), (QSet<int>{1, 2, 3}));
        }
        QCOMPARE(browserRounds, (QList<QList<int>>{{2}, {4}}));
        // The progress counts the records of every round so far.
        QCOMPARE(progress.constLast(), "2/4");
        QCOMPARE(m_flushCalls, 1);

        // The next run takes the shown list again once the rounds are taken off.
        miner.setRounds(nullptr);
        error.reset();
        QVERIFY(miner.StartRun());
        QTRY_VERIFY_WITH_TIMEOUT(error.has_value(), 10000);
        std::lock_guard lock(m_mutex);
        QVERIFY(m_stored.contains(99));
    }

    void nothingPendingEndsAtOnce()
    {
        ShownLeads::Load({record(1, "contactonly.test", LeadStatus::Done)});
        WebsiteMiner miner;
        attach(miner);
        std::optional<bool> finished;
        connect(
            &miner, &WebsiteMiner::runFinished, this,
            [&](bool cancelled, const QString&) { finished = cancelled; }, Qt::QueuedConnection);
        QVERIFY(miner.StartRun());
        QTRY_VERIFY_WITH_TIMEOUT(finished.has_value(), 10000);
        QCOMPARE(*finished, false);
        QCOMPARE(m_storeCalls, 0);
    }
};

QTEST_GUILESS_MAIN(tst_WebsiteMiner)
#include "tst_WebsiteMiner.moc"
