#include "config/ProxyConfig.h"
#include "config/Settings.h"
#include "FixtureSiteServer.h"
#include "LocalProxy.h"
#include "TestSupport.h"
#include "webmine/HttpClient.h"

#include <QProcess>
#include <QTest>

namespace {

const QString kUa = QStringLiteral("TrevaskoTest/1.0");

ProxyEndpoint httpProxy(quint16 port)
{
    return ProxyEndpoint{ProxyEndpoint::Kind::Http, QStringLiteral("127.0.0.1"), port};
}

} // namespace

class tst_Proxy : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureSiteServer> m_site;
    std::unique_ptr<LocalProxy> m_proxy;
    QProcess m_socks; // tests/fixtures/socks5/socks5.py
    quint16 m_socksPort = 0;
    QByteArray m_socksLog;

    QByteArray socksLog()
    {
        m_socks.waitForReadyRead(200);
        m_socksLog += m_socks.readAllStandardOutput();
        return m_socksLog;
    }

    QString siteUrl(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_site->port()).arg(path);
    }

private slots:
    void initTestCase()
    {
        m_site = std::make_unique<FixtureSiteServer>();
        m_site->setHandler([](const QByteArray&, const QByteArray& path) {
            FixtureSiteServer::Response r;
            r.body = "<html><body>page " + path + "</body></html>";
            return std::optional(r);
        });
        m_proxy = std::make_unique<LocalProxy>(QStringLiteral("alice"), QStringLiteral("s3cret-pw"));
        QVERIFY2(m_proxy->start(), qPrintable(m_proxy->why()));
        m_socks.start(QStringLiteral("python3"), {TestSupport::fixture(QStringLiteral("socks5/socks5.py")),
                                                  QStringLiteral("carol"), QStringLiteral("s0cks-pw")});
        QVERIFY(m_socks.waitForStarted(5000));
        for (int i = 0; i < 50 && !m_socksLog.contains('\n'); ++i)
            socksLog();
        QVERIFY2(m_socksLog.startsWith("PORT "), m_socksLog.constData());
        m_socksPort = quint16(m_socksLog.mid(5, m_socksLog.indexOf('\n') - 5).toInt());
    }
    void cleanupTestCase()
    {
        m_socks.kill();
        m_socks.waitForFinished(3000);
    }
    void cleanup() { HttpClient::SetProxies(nullptr, {}, {}); }

    void fetcherGoesThroughTheProxy()
    {
        HttpClient::SetProxies(std::make_shared<ProxyRotation>(QList{httpProxy(m_proxy->port())}),
                               QStringLiteral("alice"), QStringLiteral("s3cret-pw"));
        const HttpClient::Response r = HttpClient::Client().Get(siteUrl("/via-proxy"), kUa, 5000);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.status, 200L);
        QVERIFY(r.body.contains("page /via-proxy"));
        QCOMPARE(r.proxy, QStringLiteral("http 127.0.0.1:%1").arg(m_proxy->port()));
        QCOMPARE(m_proxy->requestsFor("/via-proxy"), 1);
    }

    // tinyproxy answers a missing login with 407 and a wrong one with 401; through a tunnel both are
    // the proxy's refusal.
    void wrongPasswordIsReportedInWords_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("wrong password, tunnel") << "alice"
                                                << "wrong"
                                                << "https";
        QTest::newRow("no credentials, tunnel") << ""
                                                << ""
                                                << "https";
        QTest::newRow("no credentials, plain") << ""
                                               << ""
                                               << "http";
    }
    void wrongPasswordIsReportedInWords()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, scheme);
        HttpClient::SetProxies(std::make_shared<ProxyRotation>(QList{httpProxy(m_proxy->port())}), user,
                               password);
        const QString url = QStringLiteral("%1://127.0.0.1:%2/refused").arg(scheme).arg(m_site->port());
        const HttpClient::Response r = HttpClient::Client().Get(url, kUa, 5000);
        QVERIFY(!r.ok);
        QVERIFY(r.proxyRefusedLogin);
        QVERIFY(r.body.isEmpty());
        QCOMPARE(r.error, QStringLiteral("The proxy http 127.0.0.1:%1 refused the user name or password.")
                              .arg(m_proxy->port()));
        QCOMPARE(r.failure, FetchFailure::ConnectFailed);
        QVERIFY(!r.error.contains(QStringLiteral("wrong")));
    }

    // SOCKS5 as socks5h: the name goes to the proxy unresolved ("shop.test" resolves nowhere here),
    // and a refused login is reported as such.
    void socks5SendsTheNameAndItsLogin()
    {
        const ProxyEndpoint socks{ProxyEndpoint::Kind::Socks5, QStringLiteral("127.0.0.1"), m_socksPort};
        HttpClient::SetProxies(std::make_shared<ProxyRotation>(QList{socks}), QStringLiteral("carol"),
                               QStringLiteral("s0cks-pw"));
        const QString url = QStringLiteral("http://shop.test:%1/through-socks").arg(m_site->port());
        const HttpClient::Response r = HttpClient::Client().Get(url, kUa, 5000);
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.body.contains("page /through-socks"));
        QCOMPARE(r.proxy, QStringLiteral("socks5 127.0.0.1:%1").arg(m_socksPort));
        QVERIFY(socksLog().contains(QStringLiteral("CONNECT shop.test:%1").arg(m_site->port()).toUtf8()));

        HttpClient::SetProxies(std::make_shared<ProxyRotation>(QList{socks}), QStringLiteral("carol"),
                               QStringLiteral("wrong"));
        const HttpClient::Response refused = HttpClient::Client().Get(url, kUa, 5000);
        QVERIFY(!refused.ok);
        QVERIFY(refused.proxyRefusedLogin);
        QCOMPARE(refused.error,
                 QStringLiteral("The proxy %1 refused the user name or password.").arg(socks.shown()));
        QVERIFY(socksLog().contains("REFUSED carol"));
    }

    // A dead proxy first in the list: the site's transfers fail on it three times, then it is set
    // aside and the next one carries the site; with every proxy aside nothing leaves directly.
    void deadProxyIsSetAsideAfterThreeFailures()
    {
        const ProxyEndpoint dead = httpProxy(LocalProxy::deadPort());
        auto rotation = std::make_shared<ProxyRotation>(QList{dead, httpProxy(m_proxy->port())});
        HttpClient::SetProxies(rotation, QStringLiteral("alice"), QStringLiteral("s3cret-pw"));
        for (int i = 0; i < ProxyRotation::FailuresToSetAside; ++i) {
            const HttpClient::Response r = HttpClient::Client().Get(siteUrl("/rotate"), kUa, 5000);
            QVERIFY(!r.ok);
            QCOMPARE(r.proxy, dead.shown());
            QVERIFY2(r.error.startsWith(QStringLiteral("The proxy %1 failed").arg(dead.shown())),
                     qPrintable(r.error));
        }
        QCOMPARE(rotation->setAside(), QList{dead});
        QVERIFY(TestSupport::drainLog().contains(
            QStringLiteral("The proxy %1 failed 3 times in a row and is set aside for this run.")
                .arg(dead.shown())));
        const HttpClient::Response r = HttpClient::Client().Get(siteUrl("/rotate"), kUa, 5000);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(m_proxy->requestsFor("/rotate"), 1);

        auto onlyDead = std::make_shared<ProxyRotation>(QList{dead});
        HttpClient::SetProxies(onlyDead, {}, {});
        for (int i = 0; i < ProxyRotation::FailuresToSetAside; ++i)
            QVERIFY(!HttpClient::Client().Get(siteUrl("/direct"), kUa, 5000).ok);
        const int before = m_site->requestCount();
        const HttpClient::Response none = HttpClient::Client().Get(siteUrl("/direct"), kUa, 5000);
        QVERIFY(!none.ok);
        QVERIFY(none.error.contains(QStringLiteral("set aside")));
        QCOMPARE(m_site->requestCount(), before);
    }

    // Sites are spread over the proxies in turn; a success clears a proxy's count of failures.
    void rotationInTurnAndFailuresInARow()
    {
        const ProxyEndpoint a = httpProxy(1001), b = httpProxy(1002),
                            c{ProxyEndpoint::Kind::Socks5, "h", 1003};
        ProxyRotation rotation({a, b, c});
        QCOMPARE(rotation.forKey("one.example"), a);
        QCOMPARE(rotation.forKey("two.example"), b);
        QCOMPARE(rotation.forKey("one.example"), a);
        QCOMPARE(rotation.next(), c);
        QCOMPARE(rotation.next(), a);
        QVERIFY(!rotation.report(b, false));
        QVERIFY(!rotation.report(b, false));
        QVERIFY(!rotation.report(b, true));
        QVERIFY(!rotation.report(b, false));
        QVERIFY(!rotation.report(b, false));
        QVERIFY(rotation.report(b, false));
        QVERIFY(!rotation.report(b, false)); // reported once
        QCOMPARE(rotation.forKey("two.example"), c);
        QCOMPARE(rotation.next(), a);
        QCOMPARE(rotation.next(), c);
    }

    void entriesParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("curl"); // empty: refused
        QTest::newRow("host and port") << "10.0.0.2:3128"
                                       << "http://10.0.0.2:3128";
        QTest::newRow("socks5") << "socks5://proxy.lan:1080"
                                << "socks5h://proxy.lan:1080";
        QTest::newRow("socks5h") << " SOCKS5H://proxy.lan:1080 "
                                 << "socks5h://proxy.lan:1080";
        QTest::newRow("ipv6") << "[::1]:8080"
                              << "http://[::1]:8080";
        QTest::newRow("password inside") << "http://bob:secret@10.0.0.2:3128"
                                         << "";
        QTest::newRow("no port") << "10.0.0.2"
                                 << "";
        QTest::newRow("port 0") << "10.0.0.2:0"
                                << "";
        QTest::newRow("port too big") << "10.0.0.2:70000"
                                      << "";
        QTest::newRow("other scheme") << "ftp://10.0.0.2:21"
                                      << "";
        QTest::newRow("path") << "10.0.0.2:3128/x"
                              << "";
    }
    void entriesParse()
    {
        QFETCH(QString, text);
        QFETCH(QString, curl);
        QString error;
        const auto p = ProxyEndpoint::Parse(text, ProxyEndpoint::Kind::Http, &error);
        QCOMPARE(p ? p->curlAddress() : QString(), curl);
        QCOMPARE(error.isEmpty(), !curl.isEmpty());
        QVERIFY(!error.contains(QStringLiteral("secret")));
    }

    void settingsBuildTheList()
    {
        Settings::RestoreDefaults();
        QString error;
        QVERIFY(!ProxyConfig::FromSettings(&error).any());
        QVERIFY(error.isEmpty());
        Settings::setText(SettingKey::ProxyKind, QStringLiteral("socks5"));
        Settings::setText(SettingKey::ProxyHost, QStringLiteral("main.lan"));
        Settings::setNumber(SettingKey::ProxyPort, 1080);
        Settings::setText(SettingKey::ProxyList,
                          QStringLiteral("main.lan:1080;http://b.lan:3128; ;c.lan:9050"));
        Settings::setNumber(SettingKey::ProxyForMining, 0);
        const ProxyConfig c = ProxyConfig::FromSettings(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList shown;
        for (const ProxyEndpoint& p : c.proxies)
            shown << p.curlAddress();
        QCOMPARE(shown,
                 QStringList({"socks5h://main.lan:1080", "http://b.lan:3128", "socks5h://c.lan:9050"}));
        QVERIFY(c.forMap);
        QVERIFY(!c.forMining);

        Settings::setText(SettingKey::ProxyList, QStringLiteral("bad entry"));
        QVERIFY(!ProxyConfig::FromSettings(&error).any());
        QVERIFY(error.contains(QStringLiteral("bad entry")));
        Settings::RestoreDefaults();
    }
};

QTEST_GUILESS_MAIN(tst_Proxy)
#include "tst_Proxy.moc"
