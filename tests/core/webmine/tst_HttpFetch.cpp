/*
 * Fetches pages through PageFetcher and HttpClient from a fixture server on this machine, and
 * checks what comes back for good pages, failures, redirects, limits and stop requests. One server
 * serves the whole run and is installed as the catch-all, so requests for made-up hosts such as
 * slow.test end up there. The client's limits and address maps are static, so a change made in one
 * test reaches the next unless it is undone. The limits are reset after each test, while tests
 * that change the address maps put the catch-all back themselves.
 */
#include "FixtureSiteServer.h"
#include "webmine/HttpClient.h"
#include "webmine/PageFetcher.h"
#include "webmine/UrlRules.h"

#include <atomic>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <thread>
#include <vector>

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row.
class tst_HttpFetch : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureSiteServer> m_server;
    const QString ua = QStringLiteral("TrevaskoTest/1.0");

    // Returns only the HTML, and an empty string for a failed fetch. Tests that need the cause
    // call PageFetcher::Fetch, and those that need the client's error text call HttpClient
    // directly.
    QString get(const QString& url, int timeoutMs = 5000) { return PageFetcher::GetHtml(url, ua, timeoutMs); }

private slots:
    void initTestCase()
    {
        m_server = FixtureSiteServer::withFixtureSites();
        m_server->installAsCatchAll();
    }
    void cleanupTestCase()
    {
        // Uninstall first, while the server still exists, so that the client is never left set up
        // for a server that is gone.
        FixtureSiteServer::uninstall();
        m_server.reset();
    }
    // Runs after every test function and every data row, also when a check failed. Without it the
    // 64 KiB cap set in failures() would make bodyCap() lose its page of almost 8 MiB, and the 400
    // ms limit of overallLimitWins() would cut later fetches short.
    void cleanup()
    {
        HttpClient::SetOverallLimitMs(HttpClient::DefaultOverallLimitMs);
        HttpClient::SetMaxBodyBytes(HttpClient::DefaultMaxBodyBytes);
    }

    void pages_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("contains"); // empty: the fetch fails
        QTest::newRow("plain page") << "http://contactonly.test/contact"
                                    << "Hello@ContactOnly.test";
        // The expected text holds accented letters and a dash, so this row passes only if the
        // bytes were decoded by the page's own charset.
        QTest::newRow("windows-1252") << "http://legacy1252.test"
                                      << "Café Müller – Bäckerei";
        QTest::newRow("shift_jis") << "http://shiftjis.test/"
                                   << "東京都千代田区";
        QTest::newRow("gzip") << "http://gzipped.test"
                              << "packed@gzipped.test";
        QTest::newRow("redirect chain across hosts") << "http://redirects.test/"
                                                     << "landed@redirects.test";
        QTest::newRow("500 with html") << "http://broken.test/"
                                       << "";
        QTest::newRow("404 with html") << "http://missing.test/"
                                       << "";
        QTest::newRow("unknown page") << "http://contactonly.test/nothing-here"
                                      << "";
        QTest::newRow("malformed url") << "http://exa mple.test/"
                                       << "";
        QTest::newRow("unsupported scheme") << "file:///etc/passwd"
                                            << "";
        QTest::newRow("file") << "file:///etc/services"
                              << "";
        QTest::newRow("file on a host") << "FILE://localhost/etc/services"
                                        << "";
        QTest::newRow("ftp") << "ftp://127.0.0.1/"
                             << "";
        QTest::newRow("web socket") << "ws://contactonly.test/contact"
                                    << "";
        QTest::newRow("no scheme") << "contactonly.test/contact"
                                   << "";
    }
    void pages()
    {
        QFETCH(QString, url);
        QFETCH(QString, contains);
        const QString html = get(url);
        // Every string contains the empty string, so a row that expects failure needs an exact
        // comparison; contains() would pass for any page.
        if (contains.isEmpty())
            QCOMPARE(html, QString());
        else
            QVERIFY2(html.contains(contains), qPrintable(html.left(300)));
    }

    // Why a fetch failed, told apart for the record's cause; a 2xx answer is read even when empty.
    void failures_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("cause");
        QTest::newRow("page") << "http://contactonly.test/" << int(FetchFailure::None) << QString();
        QTest::newRow("404") << "http://missing.test/" << int(FetchFailure::HttpStatus) << "http 404";
        QTest::newRow("500") << "http://broken.test/" << int(FetchFailure::HttpStatus) << "http 500";
        QTest::newRow("time-out") << "http://slow.test/" << int(FetchFailure::TimedOut) << "timeout";
        QTest::newRow("name under .invalid")
            << "http://no-such-host.invalid/" << int(FetchFailure::NameNotFound) << "dns";
        QTest::newRow("connection refused")
            << "http://refused.test/" << int(FetchFailure::ConnectFailed) << "connect";
        // The catch-all entry matches any port, so the https request reaches the same fixture port
        // as the http ones, and the failure comes from the TLS handshake, not from connecting.
        QTest::newRow("broken TLS") << "https://contactonly.test/" << int(FetchFailure::Tls) << "tls";
        QTest::newRow("over the cap") << "http://big.test/" << int(FetchFailure::TooLarge) << "too-large";
        QTest::newRow("not http") << "file:///etc/services" << int(FetchFailure::AddressRefused) << "refused";
    }
    void failures()
    {
        QFETCH(QString, url);
        QFETCH(int, failure);
        QFETCH(QString, cause);
        // Listening on port 0 lets the system pick a free port. Once the probe is closed nothing
        // listens there, so a connection to it is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closed = probe.serverPort();
        probe.close();
        // Entries read host:port:target host:target port, and an empty host or port matches any.
        // The entry for refused.test stands first because the second one matches every address,
        // refused.test included.
        HttpClient::SetConnectTo({QStringLiteral("refused.test::127.0.0.1:%1").arg(closed),
                                  QStringLiteral("::127.0.0.1:%1").arg(m_server->port())});
        // A failed QCOMPARE or QVERIFY returns from the function at once, so the catch-all is
        // restored by a guard and not by a last statement. cleanup() resets only the limits.
        auto restore = qScopeGuard([this] { m_server->installAsCatchAll(); });
        FixtureSiteServer::Response big;
        // The body is 3 + 71680 + 4 = 71687 bytes, above the cap of 65536 set below.
        big.body = "<p>" + QByteArray(70 * 1024, 'a') + "</p>";
        m_server->setRoute("big.test", "/", big);
        HttpClient::SetMaxBodyBytes(64 * 1024);
        const int before = m_server->requestLog().size();
        // 500 ms is far less than slow.test takes to answer, which gives the time-out row its
        // result; the other rows have to finish within it.
        const FetchedPage page = PageFetcher::Fetch(url, ua, 500);
        QCOMPARE(int(page.failure), failure);
        QCOMPARE(page.cause(), cause);
        QCOMPARE(page.html.isEmpty(), failure != int(FetchFailure::None));
        QVERIFY(!page.cancelled);
        if (url.contains(".invalid"))
            QCOMPARE(m_server->requestLog().size(), before); // never sent anywhere
    }

    // A stop request is neither a page nor a failure.
    void stoppedFetchIsNoFailure()
    {
        std::stop_source source;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            source.request_stop();
        });
        const FetchedPage page = PageFetcher::Fetch("http://slow.test/", ua, 60000, source.get_token());
        // Join before the checks: a failed check returns early, and destroying a thread that is
        // still joinable ends the whole program.
        stopper.join();
        QVERIFY(page.cancelled);
        QVERIFY(!page.failed());
        QVERIFY(page.html.isEmpty());
    }

    // Both fetches start before either result is awaited. A failed fetch still finishes its
    // future, with an empty string, so result() does not wait forever.
    void asyncFetch()
    {
        QFuture<QString> ok = PageFetcher::GetHtmlAsync("http://gzipped.test/", ua, 5000);
        QFuture<QString> failed = PageFetcher::GetHtmlAsync("http://broken.test/", ua, 5000);
        QVERIFY(ok.result().contains("packed@gzipped.test"));
        QCOMPARE(failed.result(), QString());
    }

    void identityAndEncodingsAnnounced()
    {
        QVERIFY(!get("http://noscheme.test/").isEmpty());
        // The last request head belongs to the fetch just made. It is lowered because header names
        // ignore case, so the expected strings below must be lower case too, the agent's name
        // included.
        const QByteArray head = m_server->requestHeads().constLast().toLower();
        QVERIFY(head.contains("user-agent: trevaskotest/1.0"));
        QVERIFY(head.contains("accept-encoding: gzip, deflate"));
    }

    void cookiesSharedAcrossRequests()
    {
        FixtureSiteServer::Response set;
        set.body = "<p>set</p>";
        set.extraHeaders = {"Set-Cookie: session=abc123; Path=/"};
        m_server->setRoute("cookie.test", "/set", set);
        FixtureSiteServer::Response plain;
        plain.body = "<p>plain</p>";
        m_server->setRoute("cookie.test", "/next", plain);
        QVERIFY(!get("http://cookie.test/set").isEmpty());
        // The second request comes from another thread, so the cookie must be kept for the client
        // as a whole and not per thread. Joining right away makes this request the last one in the
        // log.
        std::thread other([&] { QVERIFY(!get("http://cookie.test/next").isEmpty()); });
        other.join();
        QVERIFY(m_server->requestHeads().constLast().contains("session=abc123"));
    }

    // The client itself refuses, before libcurl sees the address, and a redirect cannot leave the web.
    void onlyWebTransfers()
    {
        const HttpClient::Response direct = HttpClient::Client().Get("file:///etc/services", ua, 5000);
        QVERIFY(!direct.ok);
        QVERIFY(direct.body.isEmpty());
        QCOMPARE(direct.error, QString("not an http(s) address"));

        // A failed transfer alone would prove little, as nothing may be listening for ftp on this
        // machine. The error text must therefore name the protocol, which shows that the redirect
        // was turned down for its scheme.
        for (const QByteArray& target : {QByteArray("file:///etc/services"), QByteArray("ftp://127.0.0.1/"),
                                         QByteArray("FILE:///etc/services")}) {
            FixtureSiteServer::Response away;
            away.status = 302;
            away.location = target;
            away.body = "<p>moved</p>";
            m_server->setRoute("away.test", "/", away);
            const HttpClient::Response r = HttpClient::Client().Get("http://away.test/", ua, 5000);
            QVERIFY2(!r.ok, target.constData());
            QVERIFY2(!r.body.contains("tcp"), target.constData()); // /etc/services names tcp ports
            QVERIFY2(r.error.contains("protocol", Qt::CaseInsensitive), qPrintable(r.error));
            QCOMPARE(get("http://away.test/"), QString());
        }
    }

    void redirectLimit()
    {
        // /r0 -> /r1 -> ... -> /rN, where /rN answers: N hops.
        for (const int hops : {50, 51}) {
            // Each round has its own host, so the routes of the 50-hop chain cannot answer for the
            // 51-hop one.
            const QByteArray host = "loop" + QByteArray::number(hops) + ".test";
            for (int i = 0; i < hops; ++i) {
                FixtureSiteServer::Response r;
                r.status = 302;
                r.location = "/r" + QByteArray::number(i + 1);
                m_server->setRoute(host, "/r" + QByteArray::number(i), r);
            }
            FixtureSiteServer::Response end;
            end.body = "<p>end</p>";
            m_server->setRoute(host, "/r" + QByteArray::number(hops), end);
            // 50 redirects still deliver the end page; the 51st makes the fetch fail.
            QCOMPARE(get("http://" + QString::fromLatin1(host) + "/r0").isEmpty(), hops > 50);
        }
    }

    // Runs with the default cap, which must lie between the two bodies: 9 MiB + 7 bytes is refused
    // whole, not cut short, and 8388608 - 100 + 7 = 8388515 bytes gets through.
    void bodyCap()
    {
        FixtureSiteServer::Response big;
        big.body = "<p>" + QByteArray(9 * 1024 * 1024, 'a') + "</p>";
        m_server->setRoute("big.test", "/", big);
        FixtureSiteServer::Response fits;
        fits.body = "<p>" + QByteArray(8 * 1024 * 1024 - 100, 'b') + "</p>";
        m_server->setRoute("big.test", "/fits", fits);
        QVERIFY(get("http://big.test/", 20000).isEmpty());
        // Characters are compared with bytes, which works because the body is plain ASCII.
        QCOMPARE(get("http://big.test/fits", 20000).size(), fits.body.size());
    }

    void perCallLimit()
    {
        QElapsedTimer t;
        t.start();
        QVERIFY(get("http://slow.test/", 300).isEmpty());
        // The bound is loose enough for a slow machine, yet well below the site's own delay, so
        // only the limit can have ended the fetch.
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed()))); // the site takes 30 s
    }

    // A per-call limit above the client's own still gives up at the client's (scaled down here).
    void overallLimitWins()
    {
        HttpClient::SetOverallLimitMs(400);
        QElapsedTimer t;
        t.start();
        QVERIFY(get("http://slow.test/", 60000).isEmpty());
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed()))); // the site takes 30 s
        // The lower bound, with 50 ms of slack under the 400 ms limit, shows that the fetch waited
        // for the limit and did not fail at once for another reason.
        QVERIFY(t.elapsed() >= 350);
    }

    void stopEndsTransfer()
    {
        std::stop_source source;
        QElapsedTimer t;
        t.start();
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            source.request_stop();
        });
        QVERIFY(PageFetcher::GetHtml("http://slow.test/", ua, 60000, source.get_token()).isEmpty());
        stopper.join();
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed()))); // the site takes 30 s
    }

    void concurrentFetches()
    {
        std::atomic<int> ok{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 24; ++i)
            threads.emplace_back([&] {
                if (get("http://contactonly.test/contact").contains("Hello@ContactOnly.test"))
                    ++ok;
            });
        for (auto& t : threads)
            t.join();
        // Counted in an atomic and compared here, after all threads are joined, so that a single
        // lost fetch shows up as 23.
        QCOMPARE(ok.load(), 24);
    }

    void resolveMapAndLoopbackGuard()
    {
        // With the catch-all gone, only the resolve map can lead resolved.test to the server. That
        // map replaces the address but not the port, so the URLs below have to name the port.
        FixtureSiteServer::uninstall();
        HttpClient::SetResolveMap({QStringLiteral("resolved.test:%1:127.0.0.1").arg(m_server->port())});
        QVERIFY(get(QStringLiteral("http://resolved.test:%1/x").arg(m_server->port())).isEmpty()); // 404
        FixtureSiteServer::Response r;
        r.body = "<p>resolved</p>";
        m_server->setRoute("resolved.test", "/", r);
        QVERIFY(get(QStringLiteral("http://resolved.test:%1/").arg(m_server->port())).contains("resolved"));
        // A literal outside address is refused before any packet leaves.
        QElapsedTimer t;
        t.start();
        QVERIFY(get("http://192.0.2.1/", 30000).isEmpty());
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        FixtureSiteServer::uninstall();
        m_server->installAsCatchAll();
    }
};

QTEST_GUILESS_MAIN(tst_HttpFetch)
#include "tst_HttpFetch.moc"
