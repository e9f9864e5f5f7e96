/*
 * Checks which addresses an update may come from, and how an XML update manifest is read or
 * refused. The helpers build a manifest in two layers: basic() writes the three required elements
 * and doc() wraps inner text in the root, so a test can change one value or append elements to an
 * otherwise acceptable document. Tables filled by a _data slot feed the slot of the same name. A
 * refusal is recognised by a word in its error text, so rewording a message can break a row here.
 */
#include "update/UpdateManifest.h"

#include <QTest>

namespace {

// Sixty-four characters, the length of a SHA-256 digest in hex. The letter a is a hex digit, so
// the default manifest passes the hash check.
const QByteArray kSha(64, 'a');

QByteArray doc(const QString& inner)
{
    // The inner text goes in unescaped so that callers can pass elements; a bare & or < in a value
    // would break the XML.
    return ("<?xml version=\"1.0\"?><update>" + inner + "</update>").toUtf8();
}

QString basic(const QString& version = "5.1.0", const QString& url = "https://downloads.test/setup.exe",
              const QString& sha = QString::fromLatin1(kSha))
{
    return QStringLiteral("<version>%1</version><url>%2</url><sha256>%3</sha256>").arg(version, url, sha);
}

} // namespace

class tst_UpdateManifest : public QObject
{
    Q_OBJECT

private slots:
    // loopbackHttp: the site root comes from the [endpoints] override.
    void allowedSources_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        // The two expectations differ just for http to a loopback host; the override changes no
        // other row.
        QTest::addColumn<bool>("allowedWithOverride");
        QTest::newRow("https") << "https://site.test/updater/trevasko/update.xml" << true << true;
        QTest::newRow("https upper case") << "HTTPS://site.test/x" << true << true;
        QTest::newRow("https loopback") << "https://127.0.0.1/x" << true << true;
        QTest::newRow("plain http") << "http://site.test/x" << false << false;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/x" << false << true;
        QTest::newRow("http other loopback") << "http://127.3.4.5/x" << false << true;
        QTest::newRow("http localhost") << "http://localhost:1/x" << false << true;
        QTest::newRow("http ipv6 loopback") << "http://[::1]:99/x" << false << true;
        // The host starts with the loopback digits but is an ordinary name, so comparing a prefix
        // of the text would let it through.
        QTest::newRow("http 127 prefix host") << "http://127.0.0.1.evil.test/x" << false << false;
        QTest::newRow("http private lan") << "http://192.168.1.2/x" << false << false;
        QTest::newRow("http any address") << "http://0.0.0.0/x" << false << false;
        QTest::newRow("ftp") << "ftp://site.test/x" << false << false;
        QTest::newRow("ftp loopback") << "ftp://127.0.0.1/x" << false << false;
        QTest::newRow("file") << "file:///tmp/setup.sh" << false << false;
        // Refused in spite of https, because the address carries a user name and password.
        QTest::newRow("user info") << "https://user:pw@site.test/x" << false << false;
        QTest::newRow("relative") << "/updater/trevasko/update.xml" << false << false;
    }

    void allowedSources()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QFETCH(bool, allowedWithOverride);
        QCOMPARE(UpdateManifest::IsAllowedSource(QUrl(url)), allowed);
        QCOMPARE(UpdateManifest::IsAllowedSource(QUrl(url), true), allowedWithOverride);
    }

    void installerOverPlainHttpOnlyToLoopbackWithTheOverride()
    {
        const QByteArray loopback = doc(basic("6", "http://127.0.0.1:8080/setup.sh"));
        QString error;
        QVERIFY(!UpdateManifest::Parse(loopback, &error));
        QVERIFY2(error.contains("https"), qPrintable(error));
        // The same bytes that were refused above now parse, so the last argument alone decides.
        const auto m = UpdateManifest::Parse(loopback, &error, true);
        QVERIFY2(m, qPrintable(error));
        QCOMPARE(m->url, QUrl("http://127.0.0.1:8080/setup.sh"));
        QVERIFY(!UpdateManifest::Parse(doc(basic("6", "http://downloads.test/setup.exe")), &error, true));
        // The override does not reach other hosts, and the message has to name the host that was
        // refused.
        QVERIFY2(error.contains("https") && error.contains("downloads.test"), qPrintable(error));
    }

    void readsACompleteManifest()
    {
        QString error;
        // The hash is given in upper case and comes out in lower case below. The unknown future
        // element and its child must be skipped without failing the parse.
        const auto m = UpdateManifest::Parse(
            doc(basic("5.10.2", "https://downloads.test/setup.exe", QString(64, 'F')) +
                "<changelog>  Faster exports.\nNew filter.  </changelog>"
                "<changelog_url>https://site.test/changes</changelog_url><mandatory>true</mandatory>"
                "<future><nested/></future>"),
            &error);
        QVERIFY2(m, qPrintable(error));
        QCOMPARE(m->version, QVersionNumber(5, 10, 2));
        QVERIFY(m->version > QVersionNumber::fromString("5.0.1"));
        QCOMPARE(m->url, QUrl("https://downloads.test/setup.exe"));
        QCOMPARE(m->sha256, QByteArray(64, 'f'));
        // Blanks at both ends are trimmed, while the line break inside stays.
        QCOMPARE(m->changelog, QString("Faster exports.\nNew filter."));
        QCOMPARE(m->changelogUrl, QUrl("https://site.test/changes"));
        QVERIFY(m->mandatory);

        const auto plain = UpdateManifest::Parse(doc(basic()));
        QVERIFY(plain);
        QVERIFY(!plain->mandatory);
        QVERIFY(plain->changelog.isEmpty());
    }

    void refusesIncompleteOrUnsafeManifests_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("why");
        QTest::newRow("empty") << QByteArray() << "empty";
        // The tags are also left open, yet the error must speak of the wrong root.
        QTest::newRow("not xml") << QByteArray("<html><body>502") << "root";
        QTest::newRow("cut off") << QByteArray("<update><version>5.1</version><url>") << "well-formed";
        QTest::newRow("other root") << QByteArray("<item><version>9</version></item>") << "root";
        QTest::newRow("no version") << doc("<url>https://d.test/s</url><sha256>" + kSha + "</sha256>")
                                    << "version";
        QTest::newRow("version with suffix") << doc(basic("5.1.0-beta")) << "version";
        QTest::newRow("version words") << doc(basic("latest")) << "version";
        QTest::newRow("no url") << doc("<version>6</version><sha256>" + kSha + "</sha256>") << "https";
        QTest::newRow("http installer") << doc(basic("6", "http://downloads.test/setup.exe")) << "https";
        QTest::newRow("no hash") << doc("<version>6</version><url>https://d.test/s</url>") << "sha256";
        QTest::newRow("short hash") << doc(basic("6", "https://d.test/s", QString(63, 'a'))) << "sha256";
        // The length is right here, but g is the first letter past the hex digits.
        QTest::newRow("hash not hex") << doc(basic("6", "https://d.test/s", QString(64, 'g'))) << "sha256";
        QTest::newRow("mandatory unclear") << doc(basic() + "<mandatory>maybe</mandatory>") << "mandatory";
        // Apart from its size this manifest is acceptable, so the refusal comes from the length
        // limit.
        QTest::newRow("too large") << doc(basic() + "<changelog>" + QString(70000, 'x') + "</changelog>")
                                   << "larger";
    }

    void refusesIncompleteOrUnsafeManifests()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, why);
        QString error;
        QVERIFY(!UpdateManifest::Parse(xml, &error));
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    void anUnsafeChangeLogAddressIsLeftOut()
    {
        const auto m =
            UpdateManifest::Parse(doc(basic() + "<changelog_url>http://site.test/c</changelog_url>"));
        // A plain http change log link costs just the link, whereas a plain http installer address
        // refuses the whole manifest.
        QVERIFY(m);
        QVERIFY(m->changelogUrl.isEmpty());
    }
};

// The class is defined in a .cpp file, so its moc file has to be included below, after the
// definition.
QTEST_GUILESS_MAIN(tst_UpdateManifest)
#include "tst_UpdateManifest.moc"
