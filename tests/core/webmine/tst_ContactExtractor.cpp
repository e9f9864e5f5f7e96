/*
 * Checks how contacts are mined from web pages: cleaning and judging e-mail addresses, reading
 * them from text and links, reducing social links to one form, and keeping phone numbers by
 * region. Most tests pass HTML to ExtractContactInfo, which adds its finds to a ContactCollections
 * that can be filled from several pages or threads. The bags in it may hold repeats, which
 * Joined() removes. The excluded e-mail keys are shared state: they are stored in Settings and
 * taken up by EmailFilter::Init(), so the tests call the two in that order.
 */
#include "config/Settings.h"
#include "model/Lead.h"
#include "storage/CatalogueBuilder.h"
#include "TestSupport.h"
#include "webmine/ContactExtractor.h"
#include "webmine/EmailFilter.h"
#include "webmine/MiningRegion.h"
#include "webmine/PhoneNumbers.h"
#include "webmine/SocialLinks.h"
#include "webmine/UrlRules.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <vector>

namespace {

// The list is taken by value, so sorting leaves the caller's copy alone. Tests sort both sides
// where the order of finds does not matter.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// Used for what was found, since a bag can hold the same value several times. Expected lists go
// through sorted() alone, so they must name a value once.
QStringList distinctSorted(QStringList l)
{
    l.removeDuplicates();
    return sorted(l);
}

} // namespace

class tst_ContactExtractor : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. Without it the keys that
    // blockList() sets would leak into later tests.
    void init()
    {
        Settings::setExcludedEmailKeys(QStringLiteral("email@example.com;email@domain.com"));
        EmailFilter::Init();
    }

    void blockList()
    {
        QCOMPARE(EmailFilter::BuiltInKeys().size(), 65);
        QSet<QString> folded;
        for (const QString& k : EmailFilter::BuiltInKeys())
            folded.insert(k.toLower());
        // Folding to lower case loses no entry, so no two built-in keys differ by case alone.
        QCOMPARE(folded.size(), 65);

        // The default user keys are also built in: nothing is added twice.
        QCOMPARE(EmailFilter::ForbiddenKeys().size(), 65);

        // Split at the semicolons this gives five parts. Two are blank and dropped, EXAMPLE
        // repeats a built-in key, and two are new: 65 + 2 = 67.
        Settings::setExcludedEmailKeys(QStringLiteral(" spam@acme.test ; ;Noreply@;;EXAMPLE "));
        EmailFilter::Init();
        const QStringList keys = EmailFilter::ForbiddenKeys();
        QCOMPARE(keys.size(), 67);
        QVERIFY(keys.contains("spam@acme.test"));
        QVERIFY(keys.contains("Noreply@"));
        QVERIFY(!keys.contains("EXAMPLE")); // same key as "example" without regard to case
        // Keys are matched as stored, and candidates arrive in lower case.
        QVERIFY(!ContactExtractor::IsValidEmail("spam@acme.test.other"));
        QVERIFY(ContactExtractor::IsValidEmail("noreply@acme.test"));

        // A setting made of blanks and separators adds no key, in particular no empty one, and the
        // built-in keys stay in force.
        Settings::setExcludedEmailKeys(QStringLiteral(" ; ;"));
        EmailFilter::Init();
        QCOMPARE(EmailFilter::ForbiddenKeys().size(), 65);
    }

    void cleanEmail_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("subject") << " MailTo:Sales@Acme.COM?subject=Hi "
                                 << "sales@acme.com";
        // Decoding once turns %20 into a blank, which is trimmed, %40 into @ and %2540 into %40. A
        // second decoding would turn the tail into another @.
        QTest::newRow("percent at, decoded once") << "mailto:%20info%40acme.com%2540"
                                                  << "info@acme.com%40";
        QTest::newRow("question then percent") << "mailto:a@b.com%20x?y"
                                               << "a@b.com";
        // Nothing is left once the query is cut. The result is then a present but empty string,
        // not a missing one.
        QTest::newRow("only a query") << "?a@b.com"
                                      << "";
        QTest::newRow("several addresses, first") << "mailto:a@b.com;c@d.com"
                                                  << "a@b.com";
        QTest::newRow("no prefix") << "a@b.com"
                                   << "a@b.com";
    }
    void cleanEmail()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(ContactExtractor::CleanEmail(input).value_or("<none>"), expected);
    }
    void cleanEmailEmpty()
    {
        // Null and blank input give no value at all, unlike input that becomes empty during
        // cleaning.
        QVERIFY(!ContactExtractor::CleanEmail(QString()).has_value());
        QVERIFY(!ContactExtractor::CleanEmail("  ").has_value());
    }

    void validEmail_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "sales@acme.com" << true;
        // The limits of RFC 5321: local part 64, address 254.
        QTest::newRow("local part 64") << QString(64, 'a') + "@acme.co.uk" << true;
        QTest::newRow("local part 65") << QString(65, 'a') + "@acme.co.uk" << false;
        // The length adds up as 2 + 63 + 1 + 63 + 1 + 63 + 1 + 56 + 4 = 254. Each label stays
        // within the DNS limit of 63, so the total length is what the next row breaks with one
        // more letter.
        QTest::newRow("address 254") << "a@" + QString("b").repeated(63) + "." + QString("c").repeated(63) +
                                            "." + QString("d").repeated(63) + "." +
                                            QString("e").repeated(56) + ".com"
                                     << true;
        QTest::newRow("address 255") << "aa@" + QString("b").repeated(63) + "." + QString("c").repeated(63) +
                                            "." + QString("d").repeated(63) + "." +
                                            QString("e").repeated(56) + ".com"
                                     << false;
        // The domain must end in a public suffix, and be more than one.
        QTest::newRow("three labels") << "office@marlowtailors.co.uk" << true;
        // co.uk is itself a public suffix, so no registered name stands in front of it.
        QTest::newRow("suffix only") << "office@co.uk" << false;
        QTest::newRow("unknown ending") << "office@acme.thanks" << false;
        // Built-in keys by their kind.
        QTest::newRow("local key is a whole local part") << "contest@fenwicklaw.com" << true;
        // The key has to equal the whole local part: test is refused here while contest passes in
        // the row above.
        QTest::newRow("local key refuses") << "test@fenwicklaw.com" << false;
        QTest::newRow("local key inside a name") << "johnson@fenwicklaw.com" << true;
        QTest::newRow("local key with a prefix") << "bigjohn@fenwicklaw.com" << true;
        QTest::newRow("real .studio") << "hello@lumen.studio" << true;
        QTest::newRow("word key as a whole word") << "imagery@skyview.photo" << true;
        // The word stands alone here. In the row above it is merely the start of imagery, which
        // passes.
        QTest::newRow("word key as the local part") << "image@acme.com" << false;
        QTest::newRow("word key as the domain name") << "sales@example.co.uk" << false;
        // The refused word may stand in a parent name too, not just directly after the @.
        QTest::newRow("word key as a parent name") << "sales@shop.example.com" << false;
        QTest::newRow("domain key and its subdomain") << "a1b2@sentry.wixpress.com" << false;
        // A domain key matches at a label boundary. This host ends in the same letters but is a
        // different domain, so it passes.
        QTest::newRow("domain key as text only") << "info@notwixpress.com" << true;
        QTest::newRow("extension at the end") << "hero@2x.webp" << false;
        // The js label is not the last one here, so it is not taken for a file extension.
        QTest::newRow("extension not at the end") << "info@acme.js.org" << true;
        QTest::newRow("asset size as the first label") << "banner@3x.de" << false;
        // The size mark is the start of a longer label here, while in the row above 3x is the
        // whole first label.
        QTest::newRow("asset size inside a name") << "info@2xdesign.de" << true;
        QTest::newRow("version anywhere") << "hello@web0.6.1x.de" << false;
        QTest::newRow("placeholder") << "you@example.com" << false;
        QTest::newRow("asset") << "logo@2x.png" << false;
        // Candidates arrive in lower case and keys are compared as stored, so a key with a capital
        // letter cannot match.
        QTest::newRow("capital key never matches") << "none@acme.com" << true;
        QTest::newRow("no at") << "info" << false;
        // Text holding two addresses is no address. A list has to be taken apart before it is
        // judged.
        QTest::newRow("two at") << "a@b.com,c@d.com" << false;
        QTest::newRow("numeric host") << "a@192.168.1.10" << false;
        QTest::newRow("signed numbers") << "a@-1.+2.com" << false;
        // One numeric label before a name is accepted, while the two rows above put number next to
        // number.
        QTest::newRow("one number") << "a@1.acme.com" << true;
        QTest::newRow("empty local part") << "@acme.com" << true;
        QTest::newRow("no dot in domain") << "a@localhost" << false;
    }
    void validEmail()
    {
        QFETCH(QString, email);
        QFETCH(bool, valid);
        QCOMPARE(ContactExtractor::IsValidEmail(email), valid);
    }

    // The edge cases of the extractor, one small page each.
    void extract_data()
    {
        // Each row lists the distinct finds in no special order, because extract() sorts both
        // sides.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("emails");
        QTest::addColumn<QStringList>("phones");
        QTest::newRow("mailto subject") << "<a href='mailto:Sales@Acme.test?subject=Hello%20there'>x</a>"
                                        << QStringList{"sales@acme.test"} << QStringList{};
        QTest::newRow("mailto in any case")
            << "<a href='MAILTO:boss@acme.test'>x</a><a href='MailTo:Jobs@Acme.test'>y</a>"
            << QStringList{"boss@acme.test", "jobs@acme.test"} << QStringList{};
        QTest::newRow("percent-encoded mailto")
            << "<a href='mailto:%20info%40acme.test'>x</a>" << QStringList{"info@acme.test"} << QStringList{};
        // Both addresses of the link are wanted, whereas CleanEmail() returns just the first of a
        // list. The repeats in the text vanish when extract() removes duplicates.
        QTest::newRow("two addresses in one mailto, found again in text")
            << "<a href='mailto:a@acme.test,b@acme.test'>x</a><p>a@acme.test, b@acme.test</p>"
            << QStringList{"a@acme.test", "b@acme.test"} << QStringList{};
        QTest::newRow("three-label domain in text")
            << "<p>Office@Dept.Acme.test</p>" << QStringList{"office@dept.acme.test"} << QStringList{};
        // A blank is missing after the first full stop, so the domain must end at co.uk and leave
        // .Thanks out. The full stop after com.br is left out in the same way.
        QTest::newRow("domain read to its public suffix")
            << "<p>Write to office@marlowtailors.co.uk.Thanks and pedidos@loja.com.br.</p>"
            << QStringList{"office@marlowtailors.co.uk", "pedidos@loja.com.br"} << QStringList{};
        // Neither internal nor c is a public suffix, so text that merely looks like an address is
        // dropped.
        QTest::newRow("no public suffix")
            << "<p>Version lib@core.internal and a@b.c</p>" << QStringList{} << QStringList{};
        QTest::newRow("three-label domain in mailto")
            << "<a href='mailto:office@dept.acme.test'>x</a>" << QStringList{"office@dept.acme.test"}
            << QStringList{};
        QTest::newRow("asset names and placeholders") << "<p>logo@2x.png you@example.com real@acme.test</p>"
                                                      << QStringList{"real@acme.test"} << QStringList{};
        QTest::newRow("script and style ignored")
            << "<style>a@style.test</style><script>var m='b@script.test';</script><p>c@text.test</p>"
            << QStringList{"c@text.test"} << QStringList{};
        // The @ is written as a decimal, a hexadecimal and a named reference. All three must be
        // decoded before the text is searched.
        QTest::newRow("character references")
            << "<p>info&#64;acme.test hex&#x40;acme.test html5&commat;acme.test</p>"
            << QStringList{"info@acme.test", "hex@acme.test", "html5@acme.test"} << QStringList{};
        QTest::newRow("at inside a sentence")
            << "<p>Meet us @ the fair, follow @acme.test today</p>" << QStringList{} << QStringList{};
        // The pieces touch without a blank, so they are read as one run of text. The blank between
        // the span and the b element keeps the two addresses apart.
        QTest::newRow("split over inline elements")
            << "<p><span>info</span>@<span>acme</span>.<span>co.uk</span> "
               "<b>sales</b><i>@</i><b>acme.co.uk</b></p>"
            << QStringList{"info@acme.co.uk", "sales@acme.co.uk"} << QStringList{};
        QTest::newRow("blocks and plain inline neighbours are not joined")
            << "<div>care</div><div>@acme.co.uk</div><p><a>Contact</a><a>desk@acme.co.uk</a></p>"
            << QStringList{"desk@acme.co.uk"} << QStringList{};
        QTest::newRow("spelled out")
            << "<p>booking [at] casa-verde [dot] it, chef(at)casa-verde.it, cantina at casa-verde dot it, "
               "buero [ät] holzbau [punkt] de, accueil arobase atelier point fr, ventas arroba sol punto es, "
               "info chiocciola rossi punto it, geral arroba lisboa ponto pt, info apenstaartje jansen punt "
               "nl, "
               "sales（at）huaxin点cn</p>"
            << QStringList{"booking@casa-verde.it", "chef@casa-verde.it", "cantina@casa-verde.it",
                           "buero@holzbau.de",      "accueil@atelier.fr", "ventas@sol.es",
                           "info@rossi.it",         "geral@lisboa.pt",    "info@jansen.nl",
                           "sales@huaxin.cn"}
            << QStringList{};
        // Plain words are read as an address only where every part is spelled out and the end is real.
        QTest::newRow("spelled words in a sentence")
            << "<p>Find us at acme.com. We are at home dot every Sunday. Tea at five (dot) nine.</p>"
            << QStringList{} << QStringList{};
        // The protected address can stand in the data-cfemail attribute or after the # of the
        // link. A value too short to hold an address, or one that is not hex, adds nothing and
        // does not stop the other finds.
        QTest::newRow("CDN-protected addresses")
            << "<a href='/cdn-cgi/l/email-protection' data-cfemail='422b2c242d0223212f276c212d2f'>[email]</a>"
               "<span data-cfemail='10'>x</span>"
               "<a href='/cdn-cgi/l/email-protection#5a293b363f291a3b39373f74393537'>mail</a>"
               "<a href='/cdn-cgi/l/email-protection#zz'>bad</a>"
            << QStringList{"info@acme.com", "sales@acme.com"} << QStringList{};
        QTest::newRow("phone 8 to 20")
            << "<p>+44 20 7946 0958</p>" << QStringList{} << QStringList{"+44 20 7946 0958"};
        // The voucher has nine digits after +1 where the North American plan needs ten, so it is
        // dropped. The last two entries are one German number, listed in the spelling found first.
        QTest::newRow("international numbers checked")
            << "<p>Sydney +61 2 9374 4000</p><p>Voucher +1 (555) 123 567</p><p>+49 30 1234 5678 or +49 30 "
               "12345678</p>"
            << QStringList{} << QStringList{"+61 2 9374 4000", "+49 30 1234 5678"};
        // One character below the lower limit of eight for numbers found in text.
        QTest::newRow("7 digits") << "<p>1234567</p>" << QStringList{} << QStringList{};
        // With brackets, blanks and the plus sign this is 21 characters, one over the limit,
        // although it holds just 13 digits.
        QTest::newRow("21 chars dropped") << "<p>(+1234) (567) 123 567</p>" << QStringList{} << QStringList{};
        // Joined, the two paragraphs would make eight digits and pass as a number. Alone each is
        // too short.
        QTest::newRow("neighbouring nodes not joined")
            << "<p>1234</p><p>5678</p>" << QStringList{} << QStringList{};
        // Digits of other scripts count as digits, and the number is kept as the page writes it.
        QTest::newRow("unicode digits") << "<p>٠١٢٣٤٥٦٧٨٩</p>" << QStringList{} << QStringList{"٠١٢٣٤٥٦٧٨٩"};
        // The length limits for text do not apply to tel links, so 555 is kept. The prefix is
        // removed in any case, and a stray tel: at the end goes too.
        QTest::newRow("tel links any length")
            << "<a href=' TEL:555 '>a</a><a href='tel:+1-555-0100tel:'>b</a>" << QStringList{}
            << QStringList{"555", "+1-555-0100"};
        QTest::newRow("comment splits a text node")
            << "<p>1234 <!-- x --> 5678</p>" << QStringList{} << QStringList{};
        // The no-break space stays in the kept value as U+00A0, while &#32; becomes a plain blank.
        // The three groups make one number of 14 characters.
        QTest::newRow("entities stay in one text node")
            << "<p>1234&nbsp;5678&#32;9012</p>" << QStringList{} << QStringList{"1234\u00A05678 9012"};
        // The page is already decoded when it arrives as a QString, so obeying the charset here
        // would garble the digits. The accented address gives no find, not even a shortened one.
        QTest::newRow("meta charset does not re-decode the text")
            << "<html><head><meta charset='windows-1252'></head><body><p>Tel. ٠١٢٣٤٥٦٧٨٩ – "
               "José@acme.test</p></body></html>"
            << QStringList{} << QStringList{"٠١٢٣٤٥٦٧٨٩"};
        // Without a closing tag the script runs to the end of the page, so the second address is
        // script text.
        QTest::newRow("unclosed script hides the rest")
            << "<p>a@acme.test</p><script>b@acme.test" << QStringList{"a@acme.test"} << QStringList{};
        // The 50000 open divs would put a walk that calls itself for each level at risk of
        // exhausting the stack.
        QTest::newRow("deep nesting") << QString("<div>").repeated(50000) + "<p>deep@acme.test</p>"
                                      << QStringList{"deep@acme.test"} << QStringList{};
        QTest::newRow("no anchors no text")
            << "<html><head></head><body><img src=x></body></html>" << QStringList{} << QStringList{};
    }
    void extract()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, emails);
        QFETCH(QStringList, phones);
        ContactCollections c;
        ContactExtractor::ExtractContactInfo(html, c);
        QCOMPARE(distinctSorted(c.emailList.Values()), sorted(emails));
        QCOMPARE(distinctSorted(c.phone2List.Values()), sorted(phones));
    }

    void socialLinks()
    {
        // Several links contain a short host name as mere text: market.me and test.me contain
        // t.me, while dropbox.com and fedex.com contain x.com. Comparing text instead of whole
        // host names would list them wrongly.
        const QString html =
            "<a href='https://wa.me/15550100'>1</a>"
            "<a href='https://api.whatsapp.com/send?phone=1'>2</a>"
            "<a href='https://t.me/acme'>3</a>"
            "<a href='https://www.whatsapp.com/logo.png'>media</a>"
            "<a href='https://www.facebook.com/sharer.php?u=x&amp;via=whatsapp'>share</a>"
            "<a href=' HTTPS://WWW.Facebook.com/Acme '>fb</a>"
            "<a href='https://www.linkedin.com/company/acme'>in</a>"
            "<a href='https://twitter.com/acme'>tw</a><a href='https://x.com/acme'>x</a>"
            "<a href='https://www.dropbox.com/s/1'>dropbox</a><a href='https://market.me/a'>market</a>"
            "<a href='mailto:test.me@acme.test'>mail</a><a href='https://fedex.com/'>fedex</a>"
            "<a href='/share?to=https://facebook.com/a'>relative</a>"
            "<a href='https://www.instagram.com/acme/'>ig</a><a href='https://www.tiktok.com/@acme'>tt</a>";
        ContactCollections c;
        ContactExtractor::ExtractContactInfo(html, c);
        // Telegram links share this list with WhatsApp. The logo address is left out although its
        // host belongs to WhatsApp.
        QCOMPARE(
            sorted(c.whatsappList.Values()),
            sorted({"https://wa.me/15550100", "https://api.whatsapp.com/send?phone=1", "https://t.me/acme"}));
        QCOMPARE(c.facebookList.Values(), QStringList{"https://facebook.com/acme"});
        QCOMPARE(c.linkedinList.Values(), QStringList{"https://linkedin.com/company/acme"});
        // Both hosts go into one list but are not merged, so the same name on each counts as two
        // entries.
        QCOMPARE(sorted(c.twitterList.Values()), sorted({"https://twitter.com/acme", "https://x.com/acme"}));
        QCOMPARE(c.instagramList.Values(), QStringList{"https://instagram.com/acme"});
        QCOMPARE(c.tiktokList.Values(), QStringList{"https://tiktok.com/@acme"});
        QCOMPARE(c.emailList.Values(), QStringList{"test.me@acme.test"});
    }

    void canonicalProfiles_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("profile"); // empty: not a profile
        // Scheme, www, letter case, trailing slash and tracking query all vary between pages.
        // Removing these differences lets links to one profile compare as equal.
        QTest::newRow("tracking query, www, http") << "http://www.facebook.com/Acme/?ref=page_internal"
                                                   << "https://facebook.com/acme";
        QTest::newRow("mobile site") << "https://m.facebook.com/acme"
                                     << "https://facebook.com/acme";
        // The id names the profile here and has to survive, while the ref parameter is dropped.
        QTest::newRow("profile id kept") << "https://www.facebook.com/profile.php?id=123&ref=x"
                                         << "https://facebook.com/profile.php?id=123";
        QTest::newRow("facebook share") << "https://www.facebook.com/sharer/sharer.php?u=x"
                                        << "";
        QTest::newRow("facebook sharer.php") << "https://www.facebook.com/sharer.php?u=x"
                                             << "";
        QTest::newRow("facebook home") << "https://www.facebook.com/"
                                       << "";
        QTest::newRow("tweet intent") << "https://twitter.com/intent/tweet?text=x"
                                      << "";
        QTest::newRow("twitter share") << "https://twitter.com/share?url=x"
                                       << "";
        QTest::newRow("x profile") << "https://X.com/Acme?utm_source=site#top"
                                   << "https://x.com/acme";
        QTest::newRow("linkedin share") << "https://www.linkedin.com/shareArticle?mini=true&url=x"
                                        << "";
        // A country subdomain is removed just as the mobile one is for Facebook, and the closing
        // slash goes too.
        QTest::newRow("linkedin country site") << "https://uk.linkedin.com/company/acme/"
                                               << "https://linkedin.com/company/acme";
        QTest::newRow("instagram slash twin") << "https://www.instagram.com/acme/?hl=en"
                                              << "https://instagram.com/acme";
        QTest::newRow("tiktok") << "https://www.tiktok.com/@acme?lang=en"
                                << "https://tiktok.com/@acme";
        QTest::newRow("wa.me with a number") << "https://wa.me/447700900123/"
                                             << "https://wa.me/447700900123";
        // The link shares a text and names no number, so there is nobody to contact.
        QTest::newRow("wa.me text only") << "https://wa.me/?text=look"
                                         << "";
        // The phone parameter makes this a contact. The query is then kept whole, with the text
        // parameter too.
        QTest::newRow("whatsapp send with a phone") << "https://api.whatsapp.com/send?phone=4477&text=hi"
                                                    << "https://api.whatsapp.com/send?phone=4477&text=hi";
        QTest::newRow("whatsapp send without a phone") << "https://api.whatsapp.com/send?text=hi"
                                                       << "";
        // The word stands in the query of another site, and the host is what decides.
        QTest::newRow("whatsapp as a word only") << "https://www.youtube.com/watch?v=whatsapp"
                                                 << "";
        QTest::newRow("whatsapp logo") << "https://www.whatsapp.com/logo.png"
                                       << "";
        QTest::newRow("telegram") << "https://t.me/acme"
                                  << "https://t.me/acme";
        QTest::newRow("look-alike host") << "https://notfacebook.com/acme"
                                         << "";
        QTest::newRow("relative") << "/share?to=https://facebook.com/a"
                                  << "";
    }
    void canonicalProfiles()
    {
        QFETCH(QString, link);
        QFETCH(QString, profile);
        const std::optional<SocialLinks::Profile> p = SocialLinks::Canonical(link);
        // An absent profile is compared as an empty string, which is what the table uses for a
        // link that is no profile.
        QCOMPARE(p ? p->url : QString(), profile);
    }

    // Every site of the farm that the truth file describes yields what a person reads there, no more.
    void farmSitesMatchTruth()
    {
        const QString sites = TestSupport::fixture("sites");
        QFile f(sites + "/truth.json");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject truth = QJsonDocument::fromJson(f.readAll()).object();
        // A truth file that is empty or fails to parse gives an empty object, and the loop below
        // would then pass without checking anything.
        QVERIFY(truth.size() > 8);
        for (auto it = truth.begin(); it != truth.end(); ++it) {
            // Keys that start with an underscore are not treated as site folders.
            if (it.key().startsWith('_'))
                continue;
            const QJsonObject site = it.value().toObject();
            // One collection gathers all pages of a site. Its region is set before the first page
            // is read, because numbers are judged by it during extraction.
            ContactCollections c;
            c.region = site.value("region").toString();
            QDirIterator pages(sites + "/" + it.key(), {"*.html"}, QDir::Files, QDirIterator::Subdirectories);
            while (pages.hasNext()) {
                QFile page(pages.next());
                QVERIFY(page.open(QIODevice::ReadOnly));
                ContactExtractor::ExtractContactInfo(QString::fromUtf8(page.readAll()), c);
            }
            // Phones as a reader compares them: by their number in the site's region, else by their
            // digits. The record keeps each number once, in one of the ways the pages write it.
            auto numbers = [&](const QStringList& l) {
                QStringList out;
                for (const QString& v : l) {
                    // In region DE both 030 1234 5678 and +49 30 1234 5678 become +493012345678
                    // and compare as equal. A number that is not valid there falls back to its
                    // bare digits.
                    const std::optional<std::string> e164 = PhoneNumbers::ValidE164(v, c.region);
                    out << (e164 ? QString::fromStdString(*e164)
                                 : QString(v).remove(QRegularExpression(QStringLiteral("\\D"))));
                }
                // Duplicates are not removed here, so a number kept twice makes the comparison
                // fail.
                return sorted(out);
            };
            QStringList phones;
            for (const QJsonValue& v : site.value("phones").toArray())
                phones << v.toString();
            // Joined() drops repeated numbers, which Values() may still hold. Empty parts are
            // skipped because splitting the empty text of a site without phones would otherwise
            // give one empty entry.
            const QStringList kept = c.phone2List.Joined(ContactExtractor::FieldSeparator)
                                         .split(ContactExtractor::FieldSeparator, Qt::SkipEmptyParts);
            QVERIFY2(numbers(kept) == numbers(phones), qPrintable(it.key() + " phones: " + kept.join(" | ")));
            // Pairs the field names of the truth file with the bags of this site. The pointers
            // refer to c, so the table has to be built anew for each site.
            const std::pair<const char*, const ContactBag*> fields[] = {
                {"emails", &c.emailList},      {"whatsapp", &c.whatsappList}, {"facebook", &c.facebookList},
                {"linkedin", &c.linkedinList}, {"twitter", &c.twitterList},   {"instagram", &c.instagramList},
                {"tiktok", &c.tiktokList}};
            for (const auto& [field, bag] : fields) {
                QStringList expected;
                for (const QJsonValue& v : site.value(field).toArray())
                    expected << v.toString();
                // A field missing from the truth file reads as an empty array, so any find of that
                // kind fails the test.
                QVERIFY2(distinctSorted(bag->Values()) == sorted(expected),
                         qPrintable(it.key() + " " + field + ": " + distinctSorted(bag->Values()).join(' ')));
            }
        }
    }

    void emptyPageLeavesCollectionsAlone()
    {
        ContactCollections c;
        // An earlier find shows that a null or blank page neither clears the collection nor adds
        // to it.
        c.emailList.Add("kept@acme.test");
        ContactExtractor::ExtractContactInfo(QString(), c);
        ContactExtractor::ExtractContactInfo(" \n\t ", c);
        QCOMPARE(c.emailList.Values(), QStringList{"kept@acme.test"});
        QCOMPARE(c.phone2List.Count(), 0);
    }

    void duplicatesKeptUntilJoined()
    {
        ContactCollections c;
        ContactExtractor::ExtractContactInfo(
            "<p>a@acme.test</p><a href='mailto:a@acme.test'>a</a><p>B@acme.test</p>", c);
        // The text, the mailto link and the second paragraph each add one entry, so the first
        // address is counted twice.
        QCOMPARE(c.emailList.Count(), 3);
        QStringList joined =
            c.emailList.Joined(ContactExtractor::FieldSeparator).split(ContactExtractor::FieldSeparator);
        // Joining leaves two addresses. The one written with a capital B comes out in lower case.
        QCOMPARE(sorted(joined), sorted({"a@acme.test", "b@acme.test"}));
    }

    // Pages of one site write a number in different ways: the record keeps it once.
    void phoneTwinsAcrossPagesJoinedOnce()
    {
        ContactCollections c;
        ContactExtractor::ExtractContactInfo("<p>Call +49 30 1234 5678</p>", c);
        ContactExtractor::ExtractContactInfo("<p>Call +49 30 12345678 or +44 20 7946 0958</p>", c);
        ContactExtractor::ExtractContactInfo("<p>Call +49 30 1234 5678</p><a href='tel:030 1234'>t</a>", c);
        // Five finds shrink to three. The German number keeps the spelling of the first page. The
        // tel link has no region to be read in, so it stays as written. The order is that of the
        // first find.
        QCOMPARE(c.phone2List.Joined(";"), QStringLiteral("+49 30 1234 5678;+44 20 7946 0958;030 1234"));
    }

    // Numbers written without "+" are read in the site's region when it is known: the ones that are no
    // number there are dropped, and one number written in several ways is kept once, as first found.
    // Without a region, or with one the numbering plans do not know, they are kept as found.
    void phonesInTheSitesRegion_data()
    {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("kept");
        // The first number is valid in Germany and the second is not. The rows with DE therefore
        // keep one, and the rows without a usable region keep both.
        const QString de = "<p>030 1234 5678, Artikel 0123 456 789</p>";
        QTest::newRow("DE national, valid and not") << QStringList{de} << "DE"
                                                    << "030 1234 5678";
        // Blanks around the region code and its letter case make no difference.
        QTest::newRow("region in lower case") << QStringList{de} << " de "
                                              << "030 1234 5678";
        // The middle number is dropped because a North American exchange code, here 123, cannot
        // begin with 1.
        QTest::newRow("US national, valid and not")
            << QStringList{"<p>(512) 555-0143 or (512) 123-4567, 512-555-0199</p>"} << "US"
            << "(512) 555-0143;512-555-0199";
        // This is a London number. It is not valid when read as a US one, and nothing on the page
        // says which country is meant.
        QTest::newRow("another country's national number") << QStringList{"<p>(020) 7946 0958</p>"} << "US"
                                                           << "";
        QTest::newRow("national then international on one page")
            << QStringList{"<p>030 1234 5678</p><p>+49 30 1234 5678</p>"} << "DE"
            << "030 1234 5678";
        QTest::newRow("international then national on two pages")
            << QStringList{"<p>+49 30 1234 5678</p>", "<p>(030) 1234-5678</p>"} << "DE"
            << "+49 30 1234 5678";
        // The plus sign already names the country, so the British number is kept under DE. The
        // other one is a digit short and is dropped.
        QTest::newRow("international numbers ignore the region")
            << QStringList{"<p>+44 20 7946 0958, +1 (555) 123 567</p>"} << "DE"
            << "+44 20 7946 0958";
        // Link and text give the same number, which is kept once, in the spelling of the text.
        QTest::newRow("tel link of a number the text writes")
            << QStringList{"<p>(512) 555-0143</p><a href='tel:5125550143'>Call</a>"} << "US"
            << "(512) 555-0143";
        // Once the region is known, tel links are checked like text. The first two are dropped
        // here, though they are kept where no region is given.
        QTest::newRow("tel links that are no number in the region")
            << QStringList{"<a href='tel:+1234567890'>a</a><a href='tel:555'>b</a><a href='tel:0151 "
                           "23456789'>c</a>"}
            << "DE"
            << "0151 23456789";
        QTest::newRow("percent-encoded tel link")
            << QStringList{"<a href='tel:+49%2030%201234%205678'>a</a>"} << "DE"
            << "+49 30 1234 5678";
        // Here even a tel link with a plus sign goes unchecked, unlike an international number
        // found in text.
        QTest::newRow("tel links without a region: as found")
            << QStringList{"<a href='tel:+1234567890'>a</a><a href='tel:555'>b</a>"} << ""
            << "+1234567890;555";
        QTest::newRow("no region: as found") << QStringList{de + "<p>+49 30 1234 5678</p>"} << ""
                                             << "030 1234 5678;0123 456 789;+49 30 1234 5678";
        QTest::newRow("unknown region: as found") << QStringList{de} << "XX"
                                                  << "030 1234 5678;0123 456 789";
        QTest::newRow("a country name is no region") << QStringList{de} << "Germany"
                                                     << "030 1234 5678;0123 456 789";
    }
    void phonesInTheSitesRegion()
    {
        QFETCH(QStringList, pages);
        QFETCH(QString, region);
        QFETCH(QString, kept);
        ContactCollections c;
        c.region = region;
        for (const QString& html : pages)
            ContactExtractor::ExtractContactInfo(html, c);
        // Compared as one string, so the order of the first finds and the spelling kept are both
        // part of what is checked.
        QCOMPARE(c.phone2List.Joined(";"), kept);
    }

    // The browser pass merges the collections of its pages: numbers keep their keys on the way.
    void mergedCollectionsKeepPhoneKeys()
    {
        ContactCollections site, page;
        // Both collections need the region, since each number is read with the region of the
        // collection it is added to.
        site.region = page.region = "DE";
        ContactExtractor::ExtractContactInfo("<p>030 1234 5678</p>", site);
        ContactExtractor::ExtractContactInfo("<p>+49 30 1234 5678</p>", page);
        site.phone2List.AddAll(page.phone2List);
        // Both spellings stand for +493012345678, so they join as one and the spelling already in
        // site stays. Had AddAll() carried the text alone, the two would look like different
        // numbers.
        QCOMPARE(site.phone2List.Joined(";"), QStringLiteral("030 1234 5678"));
    }

    // A record's own country code wins; else the country its search ran in, through the catalogue;
    // else none. A catalogue that appears later is read then.
    void regionOfARecord()
    {
        // The same key is used to build the catalogue and to read it back.
        const QString key =
            QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Country.db"));
        // A null pointer from the table below turns into a null QString, so the cases also cover
        // records where a field was never filled.
        auto lead = [](const QString& code, const QString& source) {
            auto r = std::make_shared<Lead>();
            r->setCountryCode(code);
            r->setSourceCountry(source);
            return r;
        };
        // Asked before the file exists, with the same path as the cases below. If this failure
        // were remembered, those cases would find no country either.
        QCOMPARE(MiningRegion::Of(*lead({}, "Germany"), path, key), QString());

        CatalogueBuilder::Source s;
        // Countries, states and cities are linked by their ID columns, so the numbers have to
        // agree across all six tables.
        s.countriesGz = TestSupport::gzip("countryID,name,Short3Name\n1,Germany,DEU\n2,United States,USA\n"
                                          "3,Nowhere Land,NWL\n");
        s.statesGz = TestSupport::gzip("stateID,countryID,name\n10,1,Berlin\n");
        s.citiesGz = TestSupport::gzip("cityID,stateID,name\n100,10,Berlin\n");
        // Germany's code is in lower case here while the cases expect DE, so the result must be
        // put in upper case. Nowhere Land has a row without a code, which must lead to no region.
        s.countryPlacesGz = TestSupport::gzip(
            "countryID,iso2,phonecode,latitude,longitude\n1,de,49,51,10\n2,US,1,38,-97\n3,,,,\n");
        s.statePlacesGz = TestSupport::gzip("stateID,latitude,longitude\n10,52.5,13.4\n");
        s.cityPlacesGz = TestSupport::gzip("cityID,latitude,longitude\n100,52.5,13.4\n");
        QString error;
        QVERIFY2(CatalogueBuilder::Build(s, path, key, &error), qPrintable(error));

        const struct
        {
            const char* code;
            const char* source;
            const char* region;
        } cases[] = {
            {"us", "Germany", "US"}, // the place's own code wins
            {"DE", "", "DE"},
            {"-", "Germany", "DE"}, // no code from the listing: the search's country
            {nullptr, " United States ", "US"},
            {"Deutschland", "Germany", "DE"}, // a name where the code goes: the search's country
            {nullptr, "Nowhere Land", ""},    // the catalogue has no code for it
            {nullptr, "Atlantis", ""},
            {"-", "-", ""},
            {nullptr, nullptr, ""},
        };
        // Most cases go through the catalogue that was just built. The first two are answered by
        // the record's own code.
        for (const auto& c : cases)
            QCOMPARE(MiningRegion::Of(*lead(c.code, c.source), path, key), QString(c.region));
        // No file exists at this path. The answer must be empty although the other catalogue was
        // read just before, so what is loaded belongs to its path.
        QCOMPARE(MiningRegion::Of(*lead({}, "Germany"), path + "x", key), QString());
    }

    // Lines of a peer library's link fixtures, with what our text pass keeps of each.
    void peerEmailLines()
    {
        QFile f(TestSupport::fixture("contacts/linkify-email-lines.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        int cases = 0;
        // A line holds the input, a tab and the expected addresses separated by commas. Nothing
        // after the tab means that no address may be found. Empty lines and lines starting with #
        // are passed over.
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            // The last tab is the separator, so the input may contain tabs itself. A line without
            // a tab, or without input before it, fails the test instead of being skipped.
            const qsizetype tab = line.lastIndexOf('\t');
            QVERIFY2(tab > 0, qPrintable(line));
            const QString input = line.left(tab);
            const QStringList expected = line.mid(tab + 1).split(',', Qt::SkipEmptyParts);
            ContactCollections c;
            // Escaping makes characters such as < and & in the input reach the extractor as text
            // rather than as markup.
            ContactExtractor::ExtractContactInfo("<p>" + input.toHtmlEscaped() + "</p>", c);
            QVERIFY2(distinctSorted(c.emailList.Values()) == sorted(expected), qPrintable(input));
            ++cases;
        }
        // Without a lower bound a fixture that lost its lines would pass with nothing checked.
        QVERIFY(cases >= 15);
    }

    // The e-mail pass scans a long run of name characters once, not once per start position.
    void pathologicalInputStaysFast()
    {
        // Three long runs in one paragraph: 400000 name characters before an @, 300000 digits, and
        // 200000 characters in which every second one is an @. The first exceeds the limit of 64
        // for a local part.
        const QString longRun = "<p>" + QString("a.").repeated(200000) + "@acme.test " +
                                QString(300000, '7') + " " + QString("x@").repeated(100000) + "</p>";
        QElapsedTimer t;
        t.start();
        ContactCollections c;
        ContactExtractor::ExtractContactInfo(longRun, c);
        // A guard against a hang, not a speed figure (bench_extractor measures speed): the quadratic
        // form of the pattern needs hours on this input, the linear one well under a second.
        QVERIFY2(t.elapsed() < 60000, qPrintable(QString::number(t.elapsed())));
        // The only match is too long to keep.
        QVERIFY(c.emailList.Values().isEmpty());
    }

    void concurrentExtractionIntoOneSet()
    {
        ContactCollections c;
        std::vector<std::thread> threads;
        // The loop variable is captured by value, since it changes while the threads run. The
        // collection is captured by reference because all threads must add to the same one.
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&c, i] {
                for (int j = 0; j < 20; ++j)
                    ContactExtractor::ExtractContactInfo(
                        QString("<p>u%1@acme.test</p><a href='tel:%1'>t</a>").arg(i), c);
            });
        // All threads have to end before the counts are read and before c goes out of scope.
        for (auto& t : threads)
            t.join();
        // Eight threads with 20 pages each make 160 additions to each bag. Count() includes
        // repeats, so an entry lost between threads would show as a lower number.
        QCOMPARE(c.emailList.Count(), 160);
        QCOMPARE(c.phone2List.Count(), 160);
    }
};

QTEST_GUILESS_MAIN(tst_ContactExtractor)
#include "tst_ContactExtractor.moc"
