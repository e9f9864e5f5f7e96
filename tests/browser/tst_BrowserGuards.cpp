// What a merchant's page may do in a website browser: no dialog, permission, download or file
// chooser reaches the user, only http(s) addresses load, and an oversized page fails.
// Pages come from a farm on 127.0.0.1: by name through the engine's proxy, or as 127.0.0.1 itself
// where the page needs a secure context.
#include "BrowserFixture.h"
#include "BrowserPageLoader.h"
#include "FixtureSiteServer.h"
#include "GuardedPage.h"
#include "SiteBrowser.h"
#include "TestSupport.h"
#include "TextSize.h"
#include "WebEngineSetup.h"
#include "webmine/HttpClient.h"

#include <functional>
#include <QApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

// Polls with a zero timeout and runs the Qt event loop for 20 ms between polls. The web views live
// on this same thread, so blocking in get() would stall the very load the future depends on. There
// is no limit here: the limit passed to Enqueue has to end the wait.
PageLoadResult await(std::future<PageLoadResult> f)
{
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(20);
    return f.get();
}

FixtureSiteServer::Response page(const QByteArray& body)
{
    FixtureSiteServer::Response r;
    r.body = body;
    return r;
}

} // namespace

// The slots share one farm, one engine and one pair of browsers, so the counters of GuardedPage
// run on from test to test. A test therefore reads a counter first and checks the difference.
// Pages report what their scripts saw through document.title, which the tests poll. Most tests
// load straight into the first browser; the address and size tests go through a BrowserPageLoader
// instead.
class tst_BrowserGuards : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FixtureSiteServer> m_server;
    BrowserPair m_browsers;

    QWebEngineView* view() const { return m_browsers.first->Browser; }
    // Null when the page is of another class. initTestCase verifies it once, and the tests then
    // dereference it without a check.
    GuardedPage* guarded() const { return qobject_cast<GuardedPage*>(view()->page()); }
    QString local(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(path);
    }

    // True means only that loadFinished arrived within 10 seconds; the success flag the signal
    // carries is not read. The spy is set up before load() so that an early signal is not missed.
    bool loadAndWait(const QUrl& url)
    {
        QSignalSpy done(view(), &QWebEngineView::loadFinished);
        view()->load(url);
        return done.wait(10000);
    }

    // toHtml answers through a callback, so the event loop has to run until it comes. After about
    // 5 seconds without an answer the result is an empty string.
    QString html()
    {
        QString out;
        bool done = false;
        view()->page()->toHtml([&](const QString& h) {
            out = h;
            done = true;
        });
        for (int waited = 0; !done && waited < 5000; waited += 10)
            QTest::qWait(10);
        return out;
    }

    // Waits in the same way as html(). Without an answer the QVariant is invalid and toBool()
    // gives false, so clickUntil simply tries again.
    QVariant js(const QString& script)
    {
        QVariant out;
        bool done = false;
        view()->page()->runJavaScript(script, [&](const QVariant& v) {
            out = v;
            done = true;
        });
        for (int waited = 0; !done && waited < 5000; waited += 10)
            QTest::qWait(10);
        return out;
    }

    // A real click; the first ones can land before the page takes input, so it is repeated
    // until the page shows its effect.
    bool clickUntil(QPoint at, const std::function<bool()>& effect)
    {
        // Up to 20 clicks, each followed by up to 25 checks 10 ms apart, so about 5 seconds in
        // all. Checking between clicks keeps a second click from following one that has already
        // worked.
        for (int attempt = 0; attempt < 20; ++attempt) {
            // The focus proxy is the inner widget that takes input for the page; a click sent to
            // the view itself would not get there.
            QTest::mouseClick(view()->focusProxy(), Qt::LeftButton, {}, at);
            for (int waited = 0; waited < 250; waited += 10) {
                if (effect())
                    return true;
                QTest::qWait(10);
            }
        }
        return effect();
    }

private slots:
    void initTestCase()
    {
        m_dir = TestSupport::useTemporaryDataFolder();
        m_server = std::make_unique<FixtureSiteServer>();
        // Needs the running farm, and has to come before the browsers are created.
        startEngineBehind(*m_server);
        m_browsers.create();
        // Shown, so clicks reach the pages.
        m_browsers.window->resize(1000, 600);
        m_browsers.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_browsers.window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(m_browsers.first->IsInitOK && m_browsers.second->IsInitOK, 10000);
        QVERIFY(guarded());

        // Each dialog call blocks the script, so the title is set only after all three have
        // returned. A cancelled confirm gives false and a dismissed prompt gives null, hence
        // "alert,false,null".
        m_server->setRoute("dialogs.test", "/", page(R"(<html><body><p>dialogs</p><script>
            var r = [];
            alert('hello'); r.push('alert');
            r.push(confirm('Are you sure?'));
            r.push(String(prompt('Your name?', 'default name')));
            document.title = r.join(',');
            </script></body></html>)"));
        // The two answers may come in either order, so each one rewrites the whole title. With
        // only the first in, it reads "geo1,"; the test waits for the full text.
        m_server->setRoute("127.0.0.1", "/permissions", page(R"(<html><body><script>
            var r = {};
            function show() { document.title = [r.geo, r.notify].join(','); }
            navigator.geolocation.getCurrentPosition(function () { r.geo = 'granted'; show(); },
                function (e) { r.geo = 'geo' + e.code; show(); });
            Notification.requestPermission().then(function (p) { r.notify = p; show(); });
            </script></body></html>)"));
        // The input covers the top left 400 by 200 pixels, so the test's click at (50, 50) lands
        // on it.
        m_server->setRoute("chooser.test", "/", page(R"(<html><body style="margin:0">
            <input id="f" type="file" style="position:absolute;left:0;top:0;width:400px;height:200px">
            <script>document.getElementById('f').addEventListener('change',
                function () { document.title = 'chosen ' + this.files.length; });</script></body></html>)"));
        FixtureSiteServer::Response file;
        // The binary type and the attachment header make the engine treat the answer as a download
        // and not as a page to show.
        file.contentType = "application/octet-stream";
        file.body = QByteArray(4096, 'z');
        file.extraHeaders << "Content-Disposition: attachment; filename=\"payload.bin\"";
        m_server->setRoute("download.test", "/payload.bin", file);
        m_server->setRoute("leave.test", "/", page(R"(<html><body><p>stay with me</p><script>
            window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });
            </script></body></html>)"));
        m_server->setRoute("next.test", "/", page("<html><body><p>next page</p></body></html>"));
        // The body sent is tiny; the script repeats a 29-character sentence 4000 times, which
        // makes about 116,000 characters once rendered. Only the rendered source can therefore
        // break the cap in oversizedRenderedPageFails.
        QByteArray big = "<html><body><script>document.body.appendChild(document.createTextNode('";
        big += "Contact us at big@page.test. ";
        big += "'.repeat(4000)));</script></body></html>";
        m_server->setRoute("big.test", "/", page(big));
    }
    void cleanupTestCase()
    {
        // The order matters: pages must be gone before the engine and its profile, and the farm
        // goes last because it serves them.
        m_browsers.reset();
        WebEngineSetup::Shutdown();
        m_server.reset();
    }

    // Alert, confirm and prompt come back at once with no window: confirm cancelled, prompt null.
    void dialogsAreAnsweredSilently()
    {
        const int before = guarded()->dialogsAnswered();
        QVERIFY(loadAndWait(QUrl(QStringLiteral("http://dialogs.test/"))));
        QTRY_COMPARE_WITH_TIMEOUT(view()->title(), QStringLiteral("alert,false,null"), 5000);
        QCOMPARE(guarded()->dialogsAnswered(), before + 3);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A page that asks to stay when left is left all the same, so it cannot hold the browser.
    void beforeUnloadDoesNotHoldThePage()
    {
        QVERIFY(loadAndWait(QUrl(QStringLiteral("http://leave.test/"))));
        // The engine asks before unload only after the user touched the page.
        QVERIFY(clickUntil(QPoint(20, 20), [this] {
            return js(QStringLiteral("navigator.userActivation.hasBeenActive")).toBool();
        }));
        const int before = guarded()->dialogsAnswered();
        QVERIFY(loadAndWait(QUrl(QStringLiteral("http://next.test/"))));
        QCOMPARE(view()->url(), QUrl(QStringLiteral("http://next.test/")));
        // Exactly one more answer proves that the page did ask to stay; without this check the
        // test would also pass if the engine had skipped the question.
        QCOMPARE(guarded()->dialogsAnswered(), before + 1);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Geolocation and notifications are refused on a secure origin, where the engine would
    // otherwise ask. (Camera and microphone fail before any question on a machine without them.)
    void permissionsAreDenied()
    {
        const int before = guarded()->permissionsDenied();
        QVERIFY(loadAndWait(QUrl(local(QStringLiteral("/permissions")))));
        // Code 1 is the geolocation error for a denied permission; other failures, such as no
        // position found, have other codes.
        QTRY_COMPARE_WITH_TIMEOUT(view()->title(), QStringLiteral("geo1,denied"), 15000);
        QVERIFY(guarded()->permissionsDenied() >= before + 2);
    }

    void fileChooserReturnsNothing()
    {
        QVERIFY(loadAndWait(QUrl(QStringLiteral("http://chooser.test/"))));
        const int before = guarded()->fileChoosersRefused();
        // The counter is the effect waited for, so clicking stops at the first refusal.
        QVERIFY(clickUntil(QPoint(50, 50), [&] { return guarded()->fileChoosersRefused() > before; }));
        QCOMPARE(guarded()->fileChoosersRefused(), before + 1);
        // Leaves time for a late change event, which would set the title to "chosen 1" if a file
        // had been handed over.
        QTest::qWait(300);
        QVERIFY(view()->title() != QStringLiteral("chosen 1"));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A download is cancelled before a byte is written.
    void downloadIsCancelled()
    {
        QWebEngineProfile* profile = view()->page()->profile();
        const QString folder = m_dir->path() + QStringLiteral("/downloads");
        QDir().mkpath(folder);
        profile->setDownloadPath(folder);
        QList<QWebEngineDownloadRequest::DownloadState> states;
        // Slots run in the order they were connected, so this one records the state left by
        // handlers connected during setup. The state is copied at once, without keeping the
        // request pointer.
        const auto c = connect(profile, &QWebEngineProfile::downloadRequested, this,
                               [&states](QWebEngineDownloadRequest* d) { states << d->state(); });
        // The slot writes to a local list, so it must be disconnected on every way out, including
        // the early return of a failed check.
        auto disconnectAfter = qScopeGuard([c] { QObject::disconnect(c); });
        view()->load(QUrl(QStringLiteral("http://download.test/payload.bin")));
        QTRY_COMPARE_WITH_TIMEOUT(states.size(), 1, 10000);
        QCOMPARE(states.first(), QWebEngineDownloadRequest::DownloadCancelled);
        // Gives a stray file time to appear before the folder is listed, hidden files included.
        QTest::qWait(500);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    // Only http(s) reaches the browser: other schemes fail at once, and the worker never loads them.
    void onlyWebAddressesLoad_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << QStringLiteral("file:///etc/services");
        QTest::newRow("ftp") << QStringLiteral("ftp://files.test/readme.txt");
        QTest::newRow("ws") << QStringLiteral("ws://socket.test/");
        QTest::newRow("data") << QStringLiteral("data:text/html,<p>hello</p>");
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
        QTest::newRow("no scheme") << QStringLiteral("shop.test/contact");
        // The scheme is fine here but the host is empty, so a check of the scheme alone would let
        // it through.
        QTest::newRow("http without host") << QStringLiteral("http:///etc/services");
    }
    void onlyWebAddressesLoad()
    {
        QFETCH(QString, url);
        BrowserPageLoader worker(m_browsers.window.get(), m_browsers.second.get());
        std::stop_source run;
        const PageLoadResult r = await(worker.Enqueue(url, 5000, run.get_token()));
        QCOMPARE(r.status, PageLoadResult::Status::Failed);
        QVERIFY2(r.error.contains(QStringLiteral("not an http(s) address")), qPrintable(r.error));
        QVERIFY(r.html.isEmpty());
        QCOMPARE(worker.jobsExecuted(), 0);
    }

    // Loaded straight into the browser, a local file is refused by the page itself.
    void localFileNavigationIsRefused()
    {
        const QString path = m_dir->path() + QStringLiteral("/secret.txt");
        TestSupport::writeFile(path, "local secret text 4711");
        // Puts a known page in the browser first, so there is something to stay on when the file
        // is refused.
        QVERIFY(loadAndWait(QUrl(QStringLiteral("http://next.test/"))));
        const int before = guarded()->navigationsRefused();
        view()->load(QUrl::fromLocalFile(path));
        QTRY_COMPARE_WITH_TIMEOUT(guarded()->navigationsRefused(), before + 1, 5000);
        QTest::qWait(500);
        QVERIFY(!html().contains(QStringLiteral("4711")));
        QVERIFY(view()->url().scheme() != QLatin1String("file"));
    }

    // A rendered page above the body cap fails like an oversized body; below it, it comes back.
    void oversizedRenderedPageFails()
    {
        BrowserPageLoader worker(m_browsers.window.get(), m_browsers.first.get());
        std::stop_source run;
        const PageLoadResult whole =
            await(worker.Enqueue(QStringLiteral("http://big.test/"), 15000, run.get_token()));
        QCOMPARE(whole.status, PageLoadResult::Status::Completed);
        QVERIFY(whole.html.size() > 100000);

        // 64 * 1024 is the 65536 expected in the error text. The cap is static and would carry
        // over into later tests, so the guard restores it even when a check returns early.
        HttpClient::SetMaxBodyBytes(64 * 1024);
        auto restore = qScopeGuard([] { HttpClient::SetMaxBodyBytes(HttpClient::DefaultMaxBodyBytes); });
        const PageLoadResult over =
            await(worker.Enqueue(QStringLiteral("http://big.test/"), 15000, run.get_token()));
        QCOMPARE(over.status, PageLoadResult::Status::Failed);
        QVERIFY(over.html.isEmpty());
        QVERIFY2(over.error.contains(QStringLiteral("above the cap of 65536 bytes")), qPrintable(over.error));
    }

    // The cap is inclusive: six two-byte letters make 12 bytes, which is over 11 but not over 12.
    // The rows cover each UTF-8 length from one to four bytes.
    void utf8Measure_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("over");
        QTest::newRow("ascii at the cap") << QString(10, QLatin1Char('a')) << qint64(10) << false;
        QTest::newRow("ascii one over") << QString(11, QLatin1Char('a')) << qint64(10) << true;
        QTest::newRow("two-byte letters") << QString(6, QChar(0x00e9)) << qint64(11) << true;
        QTest::newRow("two-byte letters at the cap") << QString(6, QChar(0x00e9)) << qint64(12) << false;
        QTest::newRow("three-byte letters") << QString(4, QChar(0x4e2d)) << qint64(11) << true;
        // Two characters held as four UTF-16 units, yet 8 bytes in UTF-8. Counting each unit on
        // its own as three bytes would give 12 and fail this row.
        QTest::newRow("surrogate pair is four")
            << QString::fromUcs4(U"\U0001F600\U0001F600") << qint64(8) << false;
        QTest::newRow("surrogate pairs over")
            << QString::fromUcs4(U"\U0001F600\U0001F600") << qint64(7) << true;
        // Half a pair has no UTF-8 form of its own; it counts as three bytes, the same as the
        // replacement character U+FFFD.
        QTest::newRow("lone surrogate is three") << QString(1, QChar(0xd800)) << qint64(3) << false;
        QTest::newRow("empty") << QString() << qint64(0) << false;
    }
    void utf8Measure()
    {
        QFETCH(QString, text);
        QFETCH(qint64, cap);
        QFETCH(bool, over);
        QCOMPARE(ExceedsUtf8Bytes(text, cap), over);
    }
};

int main(int argc, char** argv)
{
    // Has to run before QApplication is built, which is why main is written out and QTEST_MAIN is
    // not used.
    WebEngineSetup::PrepareEngineEnvironment();
    QApplication app(argc, argv);
    tst_BrowserGuards test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_BrowserGuards.moc"
