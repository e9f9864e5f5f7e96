// Who may deliver map results: the real engine and the local map site, reached as 127.0.0.1 (the
// map site's host) and as localhost (another host on the same server).
#include "../core/storage/DiagCapture.h"
#include "BrowserManager.h"
#include "config/MapSite.h"
#include "GuardedPage.h"
#include "MapBrowser.h"
#include "MapCaptureBridge.h"
#include "mapsearch/MapClock.h"
#include "mapsearch/MapPageAutomation.h"
#include "mapsearch/MapResultParser.h"
#include "mapsearch/ResponseQueue.h"
#include "MapSiteServer.h"
#include "TestSupport.h"
#include "WebEngineSetup.h"
#include "webmine/HttpClient.h"

#include <QApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

// Checks which pages and requests may put a body into the ResponseQueue, and what limits apply on
// the way. One browser is shared by the tests; they load a page, let it search or forge the
// hand-over event, and then look at the queue, the bridge's count of refusals and the diagnostic
// lines. The consumer is kept stopped, so accepted bodies stay in the queue to be counted. Scripts
// run either in the page's own world or in the isolated one, and the difference between the two is
// part of what is tested.
class tst_MapCapture : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    MapSiteServer m_site;
    std::unique_ptr<QWidget> m_panel;
    std::unique_ptr<MapBrowser> m_holder;

    QString otherHostBase() const
    {
        QString b = m_site.base();
        return b.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    }

    // Runs the call on a pool thread while this one keeps handling events. The page operations
    // wait for answers that the browser delivers on this thread, so calling them here directly
    // would block the very answer they wait for.
    template <typename Fn> auto offThread(Fn fn)
    {
        auto future = QtConcurrent::run(fn);
        while (!future.isFinished())
            QTest::qWait(10);
        return future.result();
    }

    // The page's own world, as its scripts see it.
    QVariant pageScript(const QString& script)
    {
        return offThread([this, script] {
            // The stop source is never triggered; the call just needs a token.
            std::stop_source never;
            return m_holder->Page().Evaluate(script, 3000, never.get_token()).value;
        });
    }

    // Counterpart of pageScript for the world where the relay lives. It stays on the browser's
    // thread and spins the event loop until the callback has run; after about 5 seconds without an
    // answer it returns an invalid value.
    QVariant isolatedScript(const QString& script)
    {
        QVariant result;
        bool done = false;
        m_holder->Browser->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                                 [&](const QVariant& v) {
                                                     result = v;
                                                     done = true;
                                                 });
        for (int waited = 0; !done && waited < 5000; waited += 10)
            QTest::qWait(10);
        return result;
    }

    // The spy is connected before the load starts, so a fast load is not missed. The result says
    // that loading finished within 10 seconds, not that it succeeded: the signal's own argument is
    // not read.
    bool loadAndWait(const QString& url)
    {
        QSignalSpy done(m_holder->Browser.data(), &QWebEngineView::loadFinished);
        m_holder->Browser->load(QUrl(url));
        return done.wait(10000);
    }

    // Opens a search page, presses its button and scrolls its feed to the end.
    bool runSearch(const QString& base, const QString& text)
    {
        if (!loadAndWait(base + QStringLiteral("/maps/search/") + text))
            return false;
        const bool clicked = offThread([this] {
            MapClock clock(0.1);
            MapPageAutomation a(m_holder->Page(), clock);
            std::stop_source never;
            // The feed is scrolled only after a successful click, and the result is true only if
            // both steps worked.
            return a.ClickSearchButton(3, 100, never.get_token()) &&
                   a.ScrollFeedToBottom(60, never.get_token());
        });
        QTest::qWait(500); // the last responses' relay
        return clicked;
    }

    // A page script that hands a body to the relay as the hook would.
    QString forgedEvent(const QString& requestUrl, const QString& body) const
    {
        // The script ends in the expression 'sent', which gives the caller proof that the dispatch
        // ran. All three values go into one arg() call, so a percent sign followed by a digit
        // inside an address or body is not taken for a placeholder.
        return QStringLiteral("document.dispatchEvent(new CustomEvent(%1, {detail: {u: %2, b: %3}})); 'sent'")
            .arg(quotedJs(MapCaptureBridge::EventName()), quotedJs(requestUrl), quotedJs(body));
    }
    static QString quotedJs(const QString& s)
    {
        // Backslashes are doubled before quotes are escaped; the other way round, the backslash
        // added for a quote would be doubled too and the quote would end the literal. So it's
        // becomes 'it\'s'. Line breaks are not escaped, so the text must not contain any.
        QString out = s;
        out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QLatin1Char('\'') + out + QLatin1Char('\'');
    }

    // Empties the queue as it reads, so a second call returns nothing. The names keep the order in
    // which the bodies were queued.
    QStringList queuedNames()
    {
        QStringList names;
        while (auto body = ResponseQueue::TryDequeue())
            for (const auto& r : MapResultParser::Instance().ProcessData(*body))
                names << r->Company();
        return names;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TestSupport::useTemporaryDatabase(m_dir));
        QVERIFY2(m_site.start(), "the local map site did not start");
        MapSite::SetBase(m_site.base());
        WebEngineSetup::StartWebEngineIfNeeded();
        m_panel = std::make_unique<QWidget>();
        m_panel->resize(800, 600);
        m_holder = std::make_unique<MapBrowser>();
        BrowserManager::CreateBrowser(*m_holder, m_panel.get());
        m_panel->show();
        // The spy is made after CreateBrowser, so IsInitOK covers a browser that became ready
        // before anyone listened.
        QSignalSpy initialized(m_holder.get(), &MapBrowser::initialized);
        QVERIFY(m_holder->IsInitOK || initialized.wait(15000));
    }

    void init()
    {
        // Runs before each test function and each data row. A running consumer would take bodies
        // away before they could be counted, and leftovers would be added to the next count.
        ResponseQueue::StopConsumer();
        ResponseQueue::Clear();
    }

    void cleanupTestCase()
    {
        // The browser is released before the panel that it was created in, and the engine is shut
        // down when neither is left.
        m_holder.reset();
        m_panel.reset();
        WebEngineSetup::Shutdown();
    }

    void mapHostAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("onSite");
        // Scheme and port do not matter as long as the scheme is a web one: port 1 is accepted
        // here.
        QTest::newRow("the host") << QStringLiteral("http://127.0.0.1:1/search") << true;
        QTest::newRow("https") << QStringLiteral("https://127.0.0.1/maps") << true;
        QTest::newRow("a subdomain") << QStringLiteral("http://a.127.0.0.1/") << true;
        QTest::newRow("another host") << QStringLiteral("http://localhost/") << false;
        // This row and the next one catch a plain text comparison: the host must be equal to the
        // map site's or end in a dot followed by it.
        QTest::newRow("the host as a prefix") << QStringLiteral("http://127.0.0.1.evil.test/") << false;
        QTest::newRow("the host as a suffix without a dot") << QStringLiteral("http://x127.0.0.1/") << false;
        QTest::newRow("file") << QStringLiteral("file:///127.0.0.1/") << false;
        QTest::newRow("the host in the query") << QStringLiteral("http://evil.test/?127.0.0.1") << false;
        QTest::newRow("nothing") << QString() << false;
    }
    void mapHostAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, onSite);
        QCOMPARE(MapCaptureBridge::IsMapSiteAddress(QUrl(url)), onSite);
    }

    // Page scripts see neither the channel's transport nor the capture object; the isolated
    // world has the transport.
    void channelLivesInTheIsolatedWorld()
    {
        QVERIFY(loadAndWait(MapSite::home()));
        // typeof gives "undefined" for a name that does not exist instead of throwing, so all four
        // names can be probed in one script.
        QCOMPARE(pageScript(QStringLiteral("[typeof qt, typeof QWebChannel, typeof window.mapCapture,"
                                           " typeof window.__trevaskoCapture].join(',')"))
                     .toString(),
                 QStringLiteral("undefined,undefined,undefined,undefined"));
        QCOMPARE(isolatedScript(QStringLiteral("typeof qt.webChannelTransport + ',' + typeof QWebChannel"))
                     .toString(),
                 QStringLiteral("object,function"));
        QVERIFY(qobject_cast<GuardedPage*>(m_holder->Browser->page()));
    }

    // A page off the map host delivers nothing, whether its own search runs or it forges the
    // hand-over; on the map site, a request address off the host is refused too.
    void offHostDeliversNothing_data()
    {
        QTest::addColumn<bool>("pageOnSite");
        QTest::addColumn<bool>("forge");
        QTest::addColumn<bool>("requestOnSite");
        QTest::addColumn<int>("queued");
        // Without forging, the page makes its own request and the requestOnSite column has no
        // effect.
        QTest::newRow("other host runs a search") << false << false << false << 0;
        QTest::newRow("other host forges a map-site request") << false << true << true << 0;
        QTest::newRow("map site forges another host's request") << true << true << false << 0;
        // The counter-check: the same forged event is accepted when page and request are both on
        // the map site, so the zeros above come from refusal and not from an event that never
        // arrives.
        QTest::newRow("map site's own request") << true << true << true << 1;
    }
    void offHostDeliversNothing()
    {
        QFETCH(bool, pageOnSite);
        QFETCH(bool, forge);
        QFETCH(bool, requestOnSite);
        QFETCH(int, queued);
        const QString pageBase = pageOnSite ? m_site.base() : otherHostBase();
        const QString requestBase = requestOnSite ? m_site.base() : otherHostBase();
        // The browser lives through all rows and its counter keeps growing, so the check below
        // compares with the value at the start.
        const qint64 refusedBefore = m_holder->Bridge()->refusedCount();
        DiagCapture diag;
        if (forge) {
            QVERIFY(loadAndWait(pageBase + QStringLiteral("/maps")));
            // The body holds a backslash and the letter n, not a line break; quotedJs doubles the
            // backslash, so the page hands over exactly this text.
            const QString made = QStringLiteral(
                "{\"c\":0,\"d\":\")]}'\\n[null]\"}/*\"\"*/"); // any text: only who sends it matters here
            QCOMPARE(
                pageScript(forgedEvent(requestBase + QStringLiteral("/search?tbm=map&authuser=0&q=x"), made))
                    .toString(),
                QStringLiteral("sent"));
            // 'sent' proves only that the event was dispatched; the hand-over to C++ comes later
            // through the event loop.
            QTest::qWait(500);
        } else {
            QVERIFY(runSearch(pageBase, QStringLiteral("pizza+in+Springfield")));
            // Shows that the page did send its search request, so an empty queue cannot be
            // explained by a search that never ran.
            QVERIFY(m_site.requestLog().contains("/search?tbm=map&authuser=0&q=pizza"));
        }
        diag.stop();
        QCOMPARE(ResponseQueue::Count(), qsizetype(queued));
        if (queued == 0) {
            QVERIFY(m_holder->Bridge()->refusedCount() > refusedBefore);
            QVERIFY(!diag.lines().filter(QStringLiteral("Map capture refused a body: ")).isEmpty());
        }

        // Called straight on the bridge, the page's address still decides.
        if (!pageOnSite) {
            // This call goes past the page's scripts and the relay. The request address is a
            // map-site one, so only the address of the loaded page can lead to the refusal.
            m_holder->Bridge()->capture(m_site.base() + QStringLiteral("/search?tbm=map&authuser=0&q=x"),
                                        QStringLiteral("body"));
            QCOMPARE(ResponseQueue::Count(), qsizetype(0));
        }
    }

    // A page that starts a web channel client of its own neither sees ours nor breaks the capture.
    void ownChannelDoesNotBreakCapture()
    {
        QVERIFY(runSearch(m_site.base(), QStringLiteral("channel+in+Springfield")));
        // This page brings its own qt and QWebChannel, names which are undefined in the page world
        // elsewhere; 42 comes from the page's version, and the capture still delivers its one
        // business.
        QCOMPARE(
            pageScript(QStringLiteral("new QWebChannel(qt.webChannelTransport, null).execCallbacks")).toInt(),
            42);
        QCOMPARE(queuedNames(), QStringList{QStringLiteral("Relay Hardware")});
    }

    // Bodies above the cap are refused with a line: at the relay for an 8.5 Mi-character page,
    // in C++ under a lowered cap. The queue stops at its bound.
    void bodiesAndQueueAreBounded()
    {
        DiagCapture diag;
        QVERIFY(runSearch(m_site.base(), QStringLiteral("huge+in+Springfield")));
        QCOMPARE(ResponseQueue::Count(), qsizetype(0));
        // 8388608 is 8 x 1024 x 1024, so a page of 8.5 Mi characters is over the cap even at one
        // byte per character.
        QVERIFY2(!diag.lines().filter(QStringLiteral("above the cap of 8388608 bytes")).isEmpty(),
                 qPrintable(diag.lines().filter(QStringLiteral("Map capture")).join(QLatin1Char('\n'))));

        HttpClient::SetMaxBodyBytes(400);
        // The cap is shared by the whole process. The guard restores it when a check below fails
        // and returns early; the explicit reset further down restores it for the queue part.
        auto restoreCap = qScopeGuard([] { HttpClient::SetMaxBodyBytes(HttpClient::DefaultMaxBodyBytes); });
        const qint64 refusedBefore = m_holder->Bridge()->refusedCount();
        QVERIFY(runSearch(m_site.base(), QStringLiteral("pizza+in+Springfield")));
        QCOMPARE(ResponseQueue::Count(), qsizetype(0));
        // Every page, the empty one that ends the feed too, is over 400 bytes.
        QCOMPARE(m_holder->Bridge()->refusedCount(), refusedBefore + 4);
        QVERIFY(!diag.lines().filter(QStringLiteral("above the cap of 400 bytes")).isEmpty());
        HttpClient::SetMaxBodyBytes(HttpClient::DefaultMaxBodyBytes);

        // From here the bodies are small enough again and only the number of queued bodies is
        // limited, to two.
        ResponseQueue::SetLimits(2, 0);
        auto restoreLimits = qScopeGuard([] { ResponseQueue::SetLimits(0, 0); });
        QVERIFY(runSearch(m_site.base(), QStringLiteral("pizza+in+Springfield")));
        diag.stop();
        QCOMPARE(ResponseQueue::Count(), qsizetype(2));
        // Four bodies arrive, two fit, and each of the other two leaves one line.
        QCOMPARE(diag.lines().filter(QStringLiteral("Response queue full")).size(), 2);
        QCOMPARE(queuedNames().size(), 6); // the first two pages of three
    }

    // The map page's own dialogs never open a window: prompt is dismissed, confirm cancelled.
    void mapPageDialogsAreSilent()
    {
        QVERIFY(loadAndWait(MapSite::home()));
        auto* page = qobject_cast<GuardedPage*>(m_holder->Browser->page());
        QVERIFY(page);
        // The page may have answered dialogs before, so the count is compared with its starting
        // value.
        const int before = page->dialogsAnswered();
        // A dismissed prompt returns null, not its default text, and String() turns it into
        // "null"; a cancelled confirm returns false.
        QCOMPARE(pageScript(QStringLiteral("alert('a'); String(prompt('q', 'default')) + ',' + confirm('c')"))
                     .toString(),
                 QStringLiteral("null,false"));
        // One each for alert, prompt and confirm.
        QCOMPARE(page->dialogsAnswered(), before + 3);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

// Written out instead of QTEST_MAIN because the engine's environment has to be prepared before the
// QApplication is created. The test object is declared after the application and so destroyed
// before it, which matters for the widgets it owns.
int main(int argc, char** argv)
{
    WebEngineSetup::PrepareEngineEnvironment();
    QApplication app(argc, argv);
    tst_MapCapture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MapCapture.moc"
