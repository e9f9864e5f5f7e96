// The website browsers behind a real proxy with a login: tinyproxy in front of the fixture farm.
// A refused login is checked on the fetcher: tinyproxy answers a wrong password with a plain 401
// page, which the engine cannot tell from a site's own.
#include "BrowserFixture.h"
#include "BrowserProxy.h"
#include "FixtureSiteServer.h"
#include "LocalProxy.h"
#include "TestSupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

class tst_BrowserProxy : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FixtureSiteServer> m_farm;
    std::unique_ptr<LocalProxy> m_proxy;
    BrowserPair m_browsers;

    QWebEngineView* view() const { return m_browsers.first->Browser; }
    ProxyEndpoint tinyproxy() const
    {
        return ProxyEndpoint{ProxyEndpoint::Kind::Http, QStringLiteral("127.0.0.1"), m_proxy->port()};
    }

    QString title(const QUrl& url)
    {
        QSignalSpy done(view(), &QWebEngineView::loadFinished);
        view()->load(url);
        if (!done.wait(15000))
            return QStringLiteral("(no load)");
        return view()->title();
    }

private slots:
    void initTestCase()
    {
        m_dir = TestSupport::useTemporaryDataFolder();
        m_farm = std::make_unique<FixtureSiteServer>();
        m_proxy = std::make_unique<LocalProxy>(QStringLiteral("alice"), QStringLiteral("s3cret-pw"));
        QVERIFY2(m_proxy->start(m_farm->port()), qPrintable(m_proxy->why()));
        FixtureSiteServer::Response r;
        r.body = "<html><head><title>shop through proxy</title></head><body>hi</body></html>";
        m_farm->setRoute("shop.test", "/", r);
        m_farm->setRoute("other.test", "/", r);
        // The engine takes the proxy set before it starts for its first request; a proxy changed later
        // applies from the request after the next one.
        QSignalSpy changed(&BrowserProxy::Instance(), &BrowserProxy::proxyChanged);
        BrowserProxy::Instance().use(tinyproxy(), QStringLiteral("alice"), QStringLiteral("s3cret-pw"));
        QCOMPARE(changed.value(0).value(0).toString(), tinyproxy().shown());
        WebEngineSetup::StartWebEngineIfNeeded();
        m_browsers.create();
        QTRY_VERIFY_WITH_TIMEOUT(m_browsers.first->IsInitOK, 10000);
    }
    void cleanupTestCase()
    {
        BrowserProxy::Instance().use(std::nullopt, {}, {});
        m_browsers.reset();
        m_dir.reset();
    }

    void pagesGoThroughTheProxyWithItsLogin()
    {
        QCOMPARE(title(QUrl(QStringLiteral("http://shop.test/"))), QStringLiteral("shop through proxy"));
        // Asked without a login, answered 407; asked again with it.
        QCOMPARE(m_proxy->requestsFor("http://shop.test/"), 2);
        QCOMPARE(BrowserProxy::Instance().loginsAnswered(), 1);
    }
};

int main(int argc, char** argv)
{
    WebEngineSetup::PrepareEngineEnvironment();
    QApplication app(argc, argv);
    tst_BrowserProxy test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_BrowserProxy.moc"
