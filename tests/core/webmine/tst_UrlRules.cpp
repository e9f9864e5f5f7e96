#include "common/Lang.h"
#include "webmine/PageFetcher.h"
#include "webmine/UrlRules.h"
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
        // Platforms are matched by host, not as text inside the merchant's own name.
        QTest::newRow("company ending in x before x.com") << "https://fedex.com" << true;
        QTest::newRow("x.com inside the name") << "https://wax.company" << true;
        QTest::newRow("wa.me inside the name") << "ottawa.medical/contact" << true;
        QTest::newRow("x.com itself") << "https://x.com/acme" << false;
        QTest::newRow("linkedin") << "linkedin.com/company/acme" << false;
        QTest::newRow("www only stripped when leading") << "https://awww.acme.com" << true;
        QTest::newRow("unparsable") << "http://exa mple.com" << false;
        QTest::newRow("only scheme") << "http://" << false;
    }
    void companyWebsite()
    {
        QFETCH(QString, website);
        QFETCH(bool, valid);
        QCOMPARE(UrlRules::IsValidCompanyWebsite(website), valid);
    }

    void formatWebsite_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("forceHttps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("blank") << "  \t" << false << "";
        QTest::newRow("case, path, query, slash")
            << " HTTPS://WWW.Acme.COM/Shop/Item/?q=1#top " << false << "https://www.acme.com";
        QTest::newRow("no scheme") << "acme.com/about" << false << "http://acme.com";
        QTest::newRow("explicit default https port")
            << "https://acme.com:443/x" << false << "https://acme.com";
        QTest::newRow("explicit default http port") << "http://acme.com:80" << false << "http://acme.com";
        QTest::newRow("non-default port") << "https://acme.com:8443/x" << false << "https://acme.com:8443";
        QTest::newRow("force https") << "http://acme.com/x" << true << "https://acme.com";
        QTest::newRow("mixed case scheme kept") << "Http://Acme.com" << false << "http://acme.com";
        QTest::newRow("unparsable") << "http://acme .com" << false << "";
        QTest::newRow("port without scheme") << "acme.com:8080/contact" << false << "http://acme.com:8080";
        QTest::newRow("localhost port") << "localhost:3000" << false << "http://localhost:3000";
        QTest::newRow("file") << "file:///etc/services" << false << "";
        QTest::newRow("file, forced https") << "file:///etc/services" << true << "";
        QTest::newRow("file with host") << "FILE://acme.com/etc/services" << false << "";
        QTest::newRow("ftp") << "ftp://acme.com/pub" << false << "";
        QTest::newRow("web socket") << "ws://acme.com/chat" << false << "";
        QTest::newRow("script") << "javascript:alert(1)" << false << "";
        QTest::newRow("data") << "data:text/html,<b>acme.com</b>" << false << "";
        QTest::newRow("mail") << "mailto:info@acme.com" << false << "";
        const QString atLimit = "https://acme.com/" + QString(UrlRules::MaxWebsiteLength - 17, 'a');
        QTest::newRow("2048 characters") << atLimit << false << "https://acme.com";
        QTest::newRow("2049 characters") << atLimit + "a" << false << "";
        QTest::newRow("2048 between blanks") << "  " + atLimit + "\n" << false << "https://acme.com";
    }
    void formatWebsite()
    {
        QFETCH(QString, input);
        QFETCH(bool, forceHttps);
        QFETCH(QString, expected);
        QCOMPARE(UrlRules::FormatWebsiteUrl(input, forceHttps), expected);
    }

    // Why an address is refused, in both languages; nothing for an address that is taken.
    void websiteRefusal_data()
    {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("taken") << "acme.com"
                               << ""
                               << "";
        QTest::newRow("taken with scheme") << "HTTPS://acme.com/x"
                                           << ""
                                           << "";
        QTest::newRow("file") << "file:///etc/services"
                              << "not an http or https address"
                              << "不是 http 或 https";
        QTest::newRow("ftp") << "ftp://acme.com"
                             << "not an http or https address"
                             << "不是 http 或 https";
        QTest::newRow("too long") << "https://acme.com/" + QString(UrlRules::MaxWebsiteLength, 'a')
                                  << "longer than 2048 characters"
                                  << "超过 2048 个字符";
        QTest::newRow("unreadable") << "http://acme .com"
                                    << "cannot be read"
                                    << "无法识别";
        QTest::newRow("empty") << " "
                               << "No website"
                               << "没有官网";
    }
    void websiteRefusal()
    {
        QFETCH(QString, website);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        for (const auto& [culture, text] : {std::pair{"en-US", english}, std::pair{"zh-CN", chinese}}) {
            QCOMPARE(Lang::Load(culture), QString());
            const QString why = UrlRules::WebsiteRefusal(website);
            QCOMPARE(why.isEmpty(), text.isEmpty());
            QVERIFY2(why.contains(text), qPrintable(why));
            QCOMPARE(UrlRules::FormatWebsiteUrl(website, false).isEmpty(), !text.isEmpty());
        }
        Lang::Unload();
    }

    void webAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("web");
        QTest::newRow("http") << "http://acme.com/contact" << true;
        QTest::newRow("https upper") << "HTTPS://acme.com" << true;
        QTest::newRow("file") << "file:///etc/services" << false;
        QTest::newRow("file with host") << "file://acme.com/x" << false;
        QTest::newRow("ftp") << "ftp://acme.com" << false;
        QTest::newRow("wss") << "wss://acme.com" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,x" << false;
        QTest::newRow("relative") << "/contact" << false;
        QTest::newRow("no host") << "http:///x" << false;
        QTest::newRow("leading blank") << " file:///etc/services" << false;
    }
    void webAddress()
    {
        QFETCH(QString, url);
        QFETCH(bool, web);
        QCOMPARE(UrlRules::IsWebAddress(url), web);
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
        QCOMPARE(UrlRules::IsMediaFile(href), media);
    }

    void tables()
    {
        QCOMPARE(UrlRules::MediaExtensions().size(), 16);
        QCOMPARE(QSet<QString>(UrlRules::MediaExtensions().begin(), UrlRules::MediaExtensions().end()).size(),
                 16);
        QCOMPARE(UrlRules::PlatformDomains().size(), 16);
        for (const QString& d : UrlRules::PlatformDomains()) {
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
        QTest::newRow("utf-8 default")
            << QByteArray("Caf\xC3\xA9") << QByteArray("text/html") << QString("Café");
        QTest::newRow("windows-1252") << QByteArray("Caf\xE9 \x80")
                                      << QByteArray("text/html; charset=windows-1252") << QString("Café €");
        QTest::newRow("quoted upper charset")
            << QByteArray("Caf\xE9") << QByteArray("text/html; Charset=\"ISO-8859-1\"") << QString("Café");
        QTest::newRow("shift_jis") << QByteArray("\x93\x8C\x8B\x9E")
                                   << QByteArray("text/html;charset=Shift_JIS") << QString("東京");
        QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBFok") << QByteArray() << QString("ok");
        QTest::newRow("utf-16le bom")
            << QByteArray("\xFF\xFEo\0k\0", 6) << QByteArray("text/html") << QString("ok");
        QTest::newRow("utf-16be bom") << QByteArray("\xFE\xFF\0o\0k", 6) << QByteArray() << QString("ok");
        QTest::newRow("charset wins over bom")
            << QByteArray("\xEF\xBB\xBFok") << QByteArray("text/html; charset=utf-8") << QString("ok");
        QTest::newRow("unknown charset reads as utf-8")
            << QByteArray("Caf\xC3\xA9") << QByteArray("text/html; charset=x-nonsense") << QString("Café");
        QTest::newRow("cut-off byte in legacy")
            << QByteArray("a\x81") << QByteArray("text/html; charset=shift_jis") << QString("a\uFFFD");
    }
    void decodeBody()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        QCOMPARE(PageFetcher::DecodeBody(body, contentType), expected);
    }
};

QTEST_GUILESS_MAIN(tst_UrlRules)
#include "tst_UrlRules.moc"
