#include "webmine/MyHttpTools.h"
#include "webmine/UserAgentManager.h"

#include <QSet>
#include <QTest>

#include <thread>
#include <vector>

class tst_UrlRules : public QObject
{
    Q_OBJECT

private slots:
    void companyWebsite_data()
    {
        QTest::addColumn<QString>("website");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("null") << QString() << false;
        QTest::newRow("plain company") << "https://www.acme-boots.com/shop?x=1" << true;
        QTest::newRow("no scheme") << "acme-boots.com/contact" << true;
        QTest::newRow("upper case platform") << "HTTPS://WWW.FACEBOOK.COM/acme" << false;
        QTest::newRow("platform subdomain") << "https://m.facebook.com/acme" << false;
        QTest::newRow("short facebook") << "fb.com/acme" << false;
        QTest::newRow("youtube short") << "https://youtu.be/abc" << false;
        QTest::newRow("whatsapp short") << "https://wa.me/155501" << false;
        QTest::newRow("company ending in x before x.com") << "https://fedex.com" << false;
        QTest::newRow("linkedin") << "linkedin.com/company/acme" << false;
        QTest::newRow("www only stripped when leading") << "https://awww.acme.com" << true;
        QTest::newRow("unparsable") << "http://exa mple.com" << false;
        QTest::newRow("only scheme") << "http://" << false;
    }
    void companyWebsite()
    {
        QFETCH(QString, website);
        QFETCH(bool, valid);
        QCOMPARE(MyHttpTools::IsValidCompanyWebsite(website), valid);
    }

    void formatWebsite_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("forceHttps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("blank") << "  \t" << false << "";
        QTest::newRow("case, path, query, slash") << " HTTPS://WWW.Acme.COM/Shop/Item/?q=1#top " << false
                                                  << "https://www.acme.com";
        QTest::newRow("no scheme") << "acme.com/about" << false << "http://acme.com";
        QTest::newRow("explicit default https port") << "https://acme.com:443/x" << false << "https://acme.com";
        QTest::newRow("explicit default http port") << "http://acme.com:80" << false << "http://acme.com";
        QTest::newRow("non-default port") << "https://acme.com:8443/x" << false << "https://acme.com:8443";
        QTest::newRow("force https") << "http://acme.com/x" << true << "https://acme.com";
        QTest::newRow("mixed case scheme kept") << "Http://Acme.com" << false << "http://acme.com";
        QTest::newRow("unparsable") << "http://acme .com" << false << "";
    }
    void formatWebsite()
    {
        QFETCH(QString, input);
        QFETCH(bool, forceHttps);
        QFETCH(QString, expected);
        QCOMPARE(MyHttpTools::FormatWebsiteUrl(input, forceHttps), expected);
    }

    void mediaFile_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("media");
        QTest::newRow("jpg") << "https://acme.com/img/Logo.JPG" << true;
        QTest::newRow("zip") << "https://acme.com/files/a.zip" << true;
        QTest::newRow("webp") << "http://acme.com/x.webp" << true;
        QTest::newRow("page") << "https://acme.com/contact" << false;
        QTest::newRow("relative") << "/img/logo.png" << false;
        QTest::newRow("extension in query only") << "https://acme.com/get?file=a.png" << false;
        QTest::newRow("style sheet not media") << "https://acme.com/a.css" << false;
        QTest::newRow("garbage") << "::::" << false;
    }
    void mediaFile()
    {
        QFETCH(QString, href);
        QFETCH(bool, media);
        QCOMPARE(MyHttpTools::IsMediaFile(href), media);
    }

    void tables()
    {
        QCOMPARE(MyHttpTools::MediaExtensions().size(), 16);
        QCOMPARE(QSet<QString>(MyHttpTools::MediaExtensions().begin(), MyHttpTools::MediaExtensions().end()).size(),
                 16);
        QCOMPARE(MyHttpTools::PlatformDomains().size(), 16);
        for (const QString& d : MyHttpTools::PlatformDomains()) {
            QCOMPARE(d, d.toLower());
            QVERIFY(!d.startsWith("www.") && !d.contains('/') && d.count('.') == 1);
        }
    }

    void userAgents()
    {
        const QStringList& all = UserAgentManager::userAgents();
        QCOMPARE(all.size(), 15);
        QVERIFY(all.at(0).contains("Chrome/114.0.5735.199 Safari/537.36"));
        for (int i = 0; i < 50; ++i)
            QCOMPARE(UserAgentManager::GetRandomUserAgent(false), all.at(0));

        // Every identity shows up, also when several threads draw at once.
        std::vector<QSet<QString>> seen(4);
        std::vector<std::thread> threads;
        for (auto& s : seen)
            threads.emplace_back([&s] {
                for (int i = 0; i < 2000; ++i)
                    s.insert(UserAgentManager::GetRandomUserAgent(true));
            });
        for (auto& t : threads)
            t.join();
        for (const auto& s : seen)
            QCOMPARE(s.size(), 15);
    }

    void decodeBody_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utf-8 default") << QByteArray("Caf\xC3\xA9") << QByteArray("text/html") << QString("Café");
        QTest::newRow("windows-1252") << QByteArray("Caf\xE9 \x80") << QByteArray("text/html; charset=windows-1252")
                                      << QString("Café €");
        QTest::newRow("quoted upper charset") << QByteArray("Caf\xE9")
                                              << QByteArray("text/html; Charset=\"ISO-8859-1\"") << QString("Café");
        QTest::newRow("shift_jis") << QByteArray("\x93\x8C\x8B\x9E") << QByteArray("text/html;charset=Shift_JIS")
                                   << QString("東京");
        QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBFok") << QByteArray() << QString("ok");
        QTest::newRow("utf-16le bom") << QByteArray("\xFF\xFEo\0k\0", 6) << QByteArray("text/html") << QString("ok");
        QTest::newRow("utf-16be bom") << QByteArray("\xFE\xFF\0o\0k", 6) << QByteArray() << QString("ok");
        QTest::newRow("charset wins over bom") << QByteArray("\xEF\xBB\xBFok") << QByteArray("text/html; charset=utf-8")
                                               << QString("ok");
        QTest::newRow("unknown charset reads as utf-8") << QByteArray("Caf\xC3\xA9")
                                                        << QByteArray("text/html; charset=x-nonsense") << QString("Café");
        QTest::newRow("cut-off byte in legacy") << QByteArray("a\x81") << QByteArray("text/html; charset=shift_jis")
                                                << QString("a\uFFFD");
    }
    void decodeBody()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        QCOMPARE(MyHttpTools::DecodeBody(body, contentType), expected);
    }
};

QTEST_GUILESS_MAIN(tst_UrlRules)
#include "tst_UrlRules.moc"
