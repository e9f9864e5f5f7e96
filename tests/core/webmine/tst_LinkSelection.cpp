/*
 * Feeds small HTML pages to LinkSelector and checks which links it returns, in which form and in
 * which order. The anchors() helper turns a list of hrefs into a page; SelectSecondLevelLinks
 * takes it with the page's address, path prefixes to ignore and a maximum count. ScoreUrl is also
 * tested by itself, and its values explain the order expected in the selection tests. The tests
 * share no state and use no network.
 */
#include "webmine/LinkSelector.h"
#include "webmine/UrlRules.h"

#include <QTest>

namespace {

// Escaping keeps hrefs with quotes or angle brackets, such as the data: row, inside their
// attribute. The page keeps the order of the list, which matters where links tie.
QString anchors(const QStringList& hrefs)
{
    QString html = "<html><body>";
    for (const QString& h : hrefs)
        html += "<a href=\"" + h.toHtmlEscaped() + "\">x</a>\n";
    return html + "</body></html>";
}

} // namespace

class tst_LinkSelection : public QObject
{
    Q_OBJECT

private slots:
    void filters_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("expected"); // empty: dropped
        QTest::newRow("relative contact") << "contact/"
                                          << "https://acme.test/contact";
        // Query, fragment and trailing slash are all removed, so one page has one address.
        QTest::newRow("absolute path") << "/about-us/?ref=nav#team"
                                       << "https://acme.test/about-us";
        QTest::newRow("root") << "/"
                              << "https://acme.test";
        // The first ".." takes away y and the second x, which leaves /contact.
        QTest::newRow("dot segments") << "/x/./y/../../contact"
                                      << "https://acme.test/contact";
        // The path is encoded as UTF-8, where Ü is the two bytes C3 9C.
        QTest::newRow("non-ascii path encoded") << "/Über-uns"
                                                << "https://acme.test/%C3%9Cber-uns";
        QTest::newRow("protocol-relative same host") << "//acme.test/team/"
                                                     << "https://acme.test/team";
        // Scheme and host are lowered, but the path keeps its case, since servers may tell
        // /Company from /company.
        QTest::newRow("upper-case host") << "HTTPS://ACME.TEST/Company"
                                         << "https://acme.test/Company";
        // The www form counts as the same site and keeps its own host in the result; any other
        // subdomain, like shop below, is a different site.
        QTest::newRow("www variant of same site") << "https://www.acme.test/team"
                                                  << "https://www.acme.test/team";
        // The scheme is kept as written and not raised to the https of the base page.
        QTest::newRow("plain http same host") << "http://acme.test/service"
                                              << "http://acme.test/service";
        QTest::newRow("other subdomain") << "https://shop.acme.test/contact"
                                         << "";
        QTest::newRow("other site") << "https://other.test/contact"
                                    << "";
        QTest::newRow("in-page anchor") << "#contact"
                                        << "";
        QTest::newRow("mail link") << "MAILTO:a@acme.test"
                                   << "";
        QTest::newRow("tel link") << "Tel:+1555"
                                  << "";
        QTest::newRow("script link") << "javascript:void(0)"
                                     << "";
        QTest::newRow("shop category") << "/product-category/boots"
                                       << "";
        QTest::newRow("category") << "/category/news"
                                  << "";
        QTest::newRow("tag") << "/tag/red"
                             << "";
        QTest::newRow("numbered listing") << "/blog/page/2"
                                          << "";
        QTest::newRow("cart") << "/cart"
                              << "";
        QTest::newRow("checkout") << "/checkout/step1"
                                  << "";
        // File endings are matched without regard to case, and the style sheet row shows that a
        // query after the ending does not hide it.
        QTest::newRow("pdf") << "/files/Catalogue.PDF"
                             << "";
        QTest::newRow("image") << "/logo.png"
                               << "";
        QTest::newRow("style sheet") << "/main.css?v=2"
                                     << "";
        QTest::newRow("script") << "/app.js"
                                << "";
        QTest::newRow("blank") << "   "
                               << "";
        // The test passes "/private" as the ignored prefix, so the match ignores case.
        QTest::newRow("ignored prefix") << "/Private/x"
                                        << "";
        // Only web pages are followed, also on the same host.
        QTest::newRow("file on the host") << "file://acme.test/etc/services"
                                          << "";
        QTest::newRow("file") << "file:///etc/services"
                              << "";
        QTest::newRow("ftp on the host") << "ftp://acme.test/pub"
                                         << "";
        QTest::newRow("web socket on the host") << "ws://acme.test/chat"
                                                << "";
        QTest::newRow("secure web socket on the host") << "WSS://acme.test/chat"
                                                       << "";
        QTest::newRow("script, mixed case") << "JavaScript:alert('acme.test')"
                                            << "";
        QTest::newRow("data") << "data:text/html,<a href=/contact>x</a>"
                              << "";
        // The inner address names the right host, but the link's own scheme is blob, and that
        // decides.
        QTest::newRow("blob on the host") << "blob:https://acme.test/1234"
                                          << "";
        QTest::newRow("mail, lower case") << "mailto:info@acme.test"
                                          << "";
        QTest::newRow("http on the host") << "http://acme.test/contact"
                                          << "http://acme.test/contact";
        const QString atLimit = "/" + QString(UrlRules::MaxWebsiteLength - 18, 'a');
        QTest::newRow("2048 characters") << atLimit << "https://acme.test" + atLimit;
        QTest::newRow("2049 characters") << atLimit + "a"
                                         << "";
        // The same address of 2049 characters, written as a relative path. The href itself has
        // only 2033, so the limit applies to the resolved address and not to the text in the page.
        QTest::newRow("2049 characters, full parse") << "./" + atLimit.mid(1) + "a"
                                                     << "";
    }
    void filters()
    {
        QFETCH(QString, href);
        QFETCH(QString, expected);
        const QStringList got =
            LinkSelector::SelectSecondLevelLinks("https://acme.test", anchors({href}), {"/private"}, 10);
        QCOMPARE(got, expected.isEmpty() ? QStringList{} : QStringList{expected});
    }

    // All four hrefs normalise to the same address, so duplicates are found by comparing the
    // results and not the hrefs as written.
    void duplicatesCollapse()
    {
        const QStringList got = LinkSelector::SelectSecondLevelLinks(
            "https://acme.test", anchors({"/about?a=1", "/about#x", "/about/", "https://acme.test/about"}),
            {}, 10);
        QCOMPARE(got, QStringList{"https://acme.test/about"});
    }

    // A score is the sum of the points for the keywords found, less 5 for each path segment:
    // /contact gives 100 - 5 = 95. A keyword counts once, so /contact/contact-us gives 100 - 10 =
    // 90.
    void scoring_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("score");
        QTest::newRow("root") << "https://acme.test" << 0;
        QTest::newRow("contact") << "https://acme.test/contact" << 95;
        QTest::newRow("contact twice counts once") << "https://acme.test/contact/contact-us" << 90;
        QTest::newRow("two keywords") << "https://acme.test/about/team" << 80 + 60 - 10;
        // A priority word gives a flat 1000: the three segments here take nothing off.
        QTest::newRow("priority") << "https://acme.test/de/kontakt/form" << 1000;
        QTest::newRow("upper case") << "https://acme.test/ABOUT" << 75;
        // Keywords are looked for in the host as well: "service" brings 50 and the one segment
        // costs 5.
        QTest::newRow("host keyword") << "https://service.test/x" << 45;
        QTest::newRow("product") << "https://acme.test/products/a" << 0;
        QTest::newRow("impressum") << "https://acme.test/impressum" << 85;
        // Segments are counted on the path alone, as the address parser splits it.
        QTest::newRow("query and fragment") << "https://acme.test/a/b?x=/c/d#/e" << -10;
        // Empty segments between slashes do not count, so only a and b are charged.
        QTest::newRow("empty segments") << "http://acme.test:8080//a///b/" << -10;
        QTest::newRow("query only") << "https://acme.test?x=/a/b" << 0;
        // %2F becomes a slash before the path is split, which makes three segments: a, b and c.
        QTest::newRow("encoded slash") << "https://acme.test/a%2Fb/c" << -15; // decoded, as the parser does
        QTest::newRow("user info") << "https://u:p@acme.test/a" << -5;
        QTest::newRow("upper-case scheme") << "HTTPS://acme.test/x/y" << -10;
        // Scoring does not check the address; a bare path is charged for its three segments like
        // any other.
        QTest::newRow("not absolute") << "/x/y/z" << -15;
    }
    void scoring()
    {
        QFETCH(QString, url);
        QFETCH(int, score);
        QCOMPARE(LinkSelector::ScoreUrl(url), score);
    }

    // The highest score comes first: /kontakt has 1000, /about/team 130 and /contact 95. The root,
    // with no segment and a score of 0, beats /b at -5. /b and /a tie on score and length, so they
    // stay in page order.
    void ordering()
    {
        const QStringList hrefs = {"/",        "/news/2020/a", "/about/team", "/privacy", "/kontakt",
                                   "/contact", "/b",           "/a",          "/company"};
        const QStringList got =
            LinkSelector::SelectSecondLevelLinks("https://acme.test/", anchors(hrefs), {}, 100);
        QCOMPARE(got, QStringList({"https://acme.test/kontakt", "https://acme.test/about/team",
                                   "https://acme.test/contact", "https://acme.test/company",
                                   "https://acme.test/privacy", "https://acme.test", "https://acme.test/b",
                                   "https://acme.test/a", "https://acme.test/news/2020/a"}));
        // Deeper pages lose to shallower ones with the same words.
        QCOMPARE(LinkSelector::SelectSecondLevelLinks("https://acme.test",
                                                      anchors({"/x/y/contact", "/contact"}), {}, 2),
                 QStringList({"https://acme.test/contact", "https://acme.test/x/y/contact"}));
    }

    // The host holds the priority word, so every link scores 1000 and the keywords in the paths no
    // longer matter. The shorter address then wins, which puts /zzz before /contact.
    void priorityHostFallsBackToLengthAndOrder()
    {
        const QStringList got = LinkSelector::SelectSecondLevelLinks(
            "http://kontakt-acme.test", anchors({"/team-long", "/about", "/zzz", "/contact"}), {}, 10);
        QCOMPARE(got,
                 QStringList({"http://kontakt-acme.test/zzz", "http://kontakt-acme.test/about",
                              "http://kontakt-acme.test/contact", "http://kontakt-acme.test/team-long"}));
    }

    void cut()
    {
        const QStringList hrefs = {"/a1", "/contact", "/a22", "/about", "/a333", "/team", "/a4444"};
        // The limit is applied after sorting: the three best, at 95, 75 and 55, are kept although
        // /a1 comes first on the page and is shorter.
        QCOMPARE(
            LinkSelector::SelectSecondLevelLinks("https://acme.test", anchors(hrefs), {}, 3),
            QStringList({"https://acme.test/contact", "https://acme.test/about", "https://acme.test/team"}));
        // A limit of zero or below gives an empty list, and one above the number of links gives
        // them all.
        QVERIFY(LinkSelector::SelectSecondLevelLinks("https://acme.test", anchors(hrefs), {}, 0).isEmpty());
        QVERIFY(LinkSelector::SelectSecondLevelLinks("https://acme.test", anchors(hrefs), {}, -1).isEmpty());
        QCOMPARE(LinkSelector::SelectSecondLevelLinks("https://acme.test", anchors(hrefs), {}, 50).size(), 7);
    }

    // Bad input gives an empty list and no error, so the caller cannot tell a wrong base address
    // from a page without links.
    void badInput()
    {
        QVERIFY(LinkSelector::SelectSecondLevelLinks("not a url", anchors({"/contact"}), {}, 10).isEmpty());
        QVERIFY(LinkSelector::SelectSecondLevelLinks("", anchors({"/contact"}), {}, 10).isEmpty());
        // A base that is no web page gives no links, not file:// or ftp:// ones.
        QVERIFY(
            LinkSelector::SelectSecondLevelLinks("file:///var/www/index.html", anchors({"/contact"}), {}, 10)
                .isEmpty());
        // Both an absolute path and a relative name are tried, as each would resolve to an ftp
        // address here.
        QVERIFY(LinkSelector::SelectSecondLevelLinks("ftp://acme.test", anchors({"/contact", "x"}), {}, 10)
                    .isEmpty());
        QVERIFY(
            LinkSelector::SelectSecondLevelLinks("https://acme.test", "<p>no links</p>", {}, 10).isEmpty());
        QVERIFY(LinkSelector::SelectSecondLevelLinks("https://acme.test", "", {}, 10).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_LinkSelection)
#include "tst_LinkSelection.moc"
