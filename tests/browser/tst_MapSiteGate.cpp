// The map site's consent page and its "unusual traffic" check, met by whole runs of the search
// driver in the real map browser against the local map site; and the map browser behind a real
// proxy with a login (tinyproxy, passing requests on to the map site).
#include "BrowserManager.h"
#include "BrowserProxy.h"
#include "common/RunLog.h"
#include "config/MapSite.h"
#include "config/Settings.h"
#include "LocalProxy.h"
#include "MapBrowser.h"
#include "mapsearch/KeywordSearchDriver.h"
#include "mapsearch/KeywordTaskStore.h"
#include "mapsearch/MapSiteGate.h"
#include "mapsearch/ResponseQueue.h"
#include "MapSiteServer.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"
#include "WebEngineSetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

namespace {

// The latest task of that keyword: each run below adds its own.
KeywordTaskPtr storedTask(const QString& keyword)
{
    KeywordTaskPtr found;
    for (const auto& t : LeadStore::SearchKeywordTaskRows())
        if (t->Keyword() == keyword && (!found || t->Id() > found->Id()))
            found = t;
    return found;
}

KeywordSearchDriver::Options fastOptions()
{
    KeywordSearchDriver::Options options;
    options.delayScale = 0.05;
    options.searchButtonTimeoutMs = 3000;
    return options;
}

} // namespace

class tst_MapSiteGate : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    MapSiteServer m_site;
    std::unique_ptr<QWidget> m_panel;
    std::unique_ptr<MapBrowser> m_holder;
    std::unique_ptr<LocalProxy> m_proxy;

    int logged(const QString& prefix) const
    {
        int n = 0;
        for (const QString& line : QString::fromUtf8(m_site.requestLog()).split(QLatin1Char('\n')))
            if (line.startsWith(prefix))
                ++n;
        return n;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TestSupport::useTemporaryDatabase(m_dir));
        QVERIFY2(m_site.start(), "the local map site did not start");
        MapSite::SetBase(m_site.base());
        RunLog::Clear();
        Settings::setSearchDelayMinSeconds(1);
        Settings::setSearchDelayMaxSeconds(1);
        // The engine never sends 127.0.0.1 through a proxy, so the runs against it go direct; a
        // named map site goes through tinyproxy, which passes it on to the local map site.
        m_proxy = std::make_unique<LocalProxy>(QStringLiteral("alice"), QStringLiteral("s3cret-pw"));
        QVERIFY2(m_proxy->start(quint16(m_site.base().section(QLatin1Char(':'), -1).toInt())),
                 qPrintable(m_proxy->why()));
        BrowserProxy::Instance().use(
            ProxyEndpoint{ProxyEndpoint::Kind::Http, QStringLiteral("127.0.0.1"), m_proxy->port()},
            QStringLiteral("alice"), QStringLiteral("s3cret-pw"));
        WebEngineSetup::StartWebEngineIfNeeded();
        m_panel = std::make_unique<QWidget>();
        m_panel->resize(800, 600);
        m_holder = std::make_unique<MapBrowser>();
        BrowserManager::CreateBrowser(*m_holder, m_panel.get());
        m_panel->show();
        QSignalSpy initialized(m_holder.get(), &MapBrowser::initialized);
        QVERIFY(m_holder->IsInitOK || initialized.wait(15000));
    }

    void cleanupTestCase()
    {
        ResponseQueue::StopConsumer();
        m_holder.reset();
        m_panel.reset();
        WebEngineSetup::Shutdown();
    }

    // The map site answers only requests that came through a proxy: the run's searches go through
    // tinyproxy with its login, as its log shows.
    void mapBrowserGoesThroughTheProxy()
    {
        QCOMPARE(m_site.get("/_mode?proxy_only=1"), QByteArray("ok"));
        const QString base = MapSite::base();
        MapSite::SetBase(QStringLiteral("http://maps.test"));
        const auto restore = qScopeGuard([&] {
            MapSite::SetBase(base);
            m_site.get("/_mode");
        });
        LeadStore::AddKeywordTasks(
            {TestSupport::pendingTask(QStringLiteral("bakery"), QStringLiteral("Springfield"))});
        KeywordTaskStore store;
        KeywordSearchDriver driver(m_holder->Page(), store, fastOptions());
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        QElapsedTimer t;
        t.start();
        driver.StartSearch();
        QVERIFY(finished.wait(120000));
        qInfo("proxied run of one task: %lld ms", t.elapsed());
        QCOMPARE(storedTask(QStringLiteral("bakery"))->status(), TaskStatus::Done);
        QVERIFY2(m_proxy->requestsFor("http://maps.test/maps/search/bakery+in+Springfield") >= 1,
                 m_proxy->log().right(2000).constData());
        QVERIFY(m_proxy->requestsFor("http://maps.test/search?tbm=map") >= 1);
        QVERIFY(BrowserProxy::Instance().loginsAnswered() >= 1);
    }

    // The consent page is answered with "reject all" (the default), the run goes on to the search,
    // and the second task meets no consent page: the answer stays in the profile's cookies.
    void consentIsAnsweredOnceAndTheRunGoesOn()
    {
        QCOMPARE(m_site.get("/_mode?consent=1"), QByteArray("ok"));
        LeadStore::AddKeywordTasks(
            {TestSupport::pendingTask(QStringLiteral("pizza"), QStringLiteral("Springfield")),
             TestSupport::pendingTask(QStringLiteral("coffee"), QStringLiteral("Springfield"))});
        KeywordTaskStore store;
        KeywordSearchDriver driver(m_holder->Page(), store, fastOptions());
        QSignalSpy pauses(&driver, &KeywordSearchDriver::pauseRequested);
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        QElapsedTimer t;
        t.start();
        driver.StartSearch();
        QVERIFY(finished.wait(120000));
        qInfo("consent run of two tasks: %lld ms", t.elapsed());
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
        QCOMPARE(pauses.count(), 0);
        QCOMPARE(storedTask(QStringLiteral("pizza"))->status(), TaskStatus::Done);
        QCOMPARE(storedTask(QStringLiteral("coffee"))->status(), TaskStatus::Done);
        QCOMPARE(logged(QStringLiteral("/consent?")), 1);
        QCOMPARE(logged(QStringLiteral("/consent/set?answer=reject&")), 1);
        QCOMPARE(logged(QStringLiteral("/consent/set?answer=accept")), 0);
        QVERIFY(TestSupport::drainLog().contains(
            QStringLiteral("The map site's consent page was answered: reject all")));
    }

    // A block pauses the run with the banner, is no task error, and the run goes on after the
    // person solved it; the waits between searches are longer for the rest of the run.
    void blockPausesAndResumesWithoutAnError()
    {
        QCOMPARE(m_site.get("/_mode?block_after=1"), QByteArray("ok"));
        Settings::setNumber(SettingKey::BlockExtraDelay, 5);
        LeadStore::AddKeywordTasks(
            {TestSupport::pendingTask(QStringLiteral("bakery"), QStringLiteral("Springfield")),
             TestSupport::pendingTask(QStringLiteral("pizza"), QStringLiteral("Springfield")),
             TestSupport::pendingTask(QStringLiteral("coffee"), QStringLiteral("Springfield"))});
        KeywordTaskStore store;
        KeywordSearchDriver::Options options = fastOptions();
        QList<std::pair<int, int>> countdowns;
        options.onCountdown = [&countdowns](int minSec, int maxSec) {
            countdowns << std::pair{minSec, maxSec};
        };
        KeywordSearchDriver driver(m_holder->Page(), store, options);
        QStringList pauses;
        int countdownsBeforeBlock = -1;
        connect(&driver, &KeywordSearchDriver::pauseRequested, this, [&](const QString& why) {
            pauses << why;
            countdownsBeforeBlock = static_cast<int>(countdowns.size());
            // The person solves the challenge in the map pane, then presses Continue.
            QCOMPARE(m_site.get("/sorry/solve"), QByteArray("solved"));
            driver.ContinueSearch();
        });
        QSignalSpy blocked(&driver, &KeywordSearchDriver::siteBlocked);
        QSignalSpy finished(&driver, &KeywordSearchDriver::runFinished);
        QElapsedTimer t;
        t.start();
        driver.StartSearch();
        QVERIFY(finished.wait(120000));
        qInfo("blocked run of three tasks: %lld ms", t.elapsed());
        QCOMPARE(finished.first().first().value<KeywordSearchDriver::RunEnd>(),
                 KeywordSearchDriver::RunEnd::AllTasksDone);
        QCOMPARE(pauses, QStringList{MapSiteGate::BlockedText()});
        QCOMPARE(pauses[0],
                 QStringLiteral("The map site asks to confirm you are a person. Solve it in the map "
                                "pane, then press Continue."));
        QCOMPARE(blocked.count(), 1);
        for (const char* k : {"bakery", "pizza", "coffee"}) {
            QCOMPARE(storedTask(QString::fromLatin1(k))->status(), TaskStatus::Done);
            QCOMPARE(storedTask(QString::fromLatin1(k))->Errcount(), 0);
        }
        // Before the block the wait between tasks was the search delay; after it, 5 s longer.
        QVERIFY(countdowns.contains(std::pair{1, 1}));
        QVERIFY(countdowns.mid(countdownsBeforeBlock).contains(std::pair{6, 6}));
        QVERIFY(!countdowns.mid(0, countdownsBeforeBlock).contains(std::pair{6, 6}));
        Settings::RestoreDefaults();
    }
};

int main(int argc, char** argv)
{
    WebEngineSetup::PrepareEngineEnvironment();
    QApplication app(argc, argv);
    tst_MapSiteGate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MapSiteGate.moc"
