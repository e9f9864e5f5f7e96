/*
 * Tests the search for contact pages at three levels: which links count as contact-like, which of
 * them are handed out next, and what a whole mining run brings home. The small tests call the link
 * selector, the trail and the PDF reader directly on literal input. The run tests go through
 * mine(), which mines sites of a fixture server shared by the whole class and leaves the e-mails
 * found in a map keyed by record id. The server must be installed before a run, and both its
 * request log and the map carry over from one test to the next.
 */
#include "common/Lang.h"
#include "config/Settings.h"
#include "FixtureSiteServer.h"
#include "model/ShownLeads.h"
#include "TestSupport.h"
#include "webmine/ContactTrail.h"
#include "webmine/EmailFilter.h"
#include "webmine/HtmlDocument.h"
#include "webmine/LinkSelector.h"
#include "webmine/PdfText.h"
#include "webmine/WebsiteMiner.h"

#include <mutex>
#include <QFile>
#include <QTest>

// The pages a person opens next when home and the chosen pages show no e-mail.
class tst_ContactTrail : public QObject
{
    Q_OBJECT

    std::unique_ptr<FixtureSiteServer> m_server;
    // Guards m_emails: the store callback locks it for each insert, and the tests lock it to read.
    std::mutex m_mutex;
    QHash<int, QString> m_emails;

    // Ids are the position in the list plus one, so m_emails.value(1) belongs to the first website
    // given.
    void mine(const QStringList& websites)
    {
        LeadList records;
        for (int i = 0; i < websites.size(); ++i) {
            auto r = std::make_shared<Lead>();
            r->setId(i + 1);
            r->setWebsite(websites.at(i));
            r->setStatus(LeadStatus::Pending);
            records << r;
        }
        ShownLeads::Load(records);
        WebsiteMiner miner;
        miner.setStore(
            [this](const MinedContacts& m) {
                std::lock_guard lock(m_mutex);
                m_emails.insert(m.id, m.email);
            },
            [] {});
        // No one requests a stop on this source, so the pass runs until its work is through.
        std::stop_source never;
        miner.HttpPass(never.get_token());
        ShownLeads::Load({});
    }

private slots:
    void initTestCase()
    {
        m_server = FixtureSiteServer::withFixtureSites();
        m_server->installAsCatchAll();
        Lang::Unload();
        EmailFilter::Init();
        Settings::setWorkerCount(2);
        Settings::setSecondLevelLinkCount(10);
        Settings::setHttpTimeoutSeconds(10);
        Settings::setSmartMode(true);
    }
    void cleanupTestCase()
    {
        FixtureSiteServer::uninstall();
        m_server.reset();
    }

    void contactLikeLinks()
    {
        const HtmlDocument doc(
            "<a href='/Kontakt'>k</a><a href='/impressum/'>i</a><a href='contacto.html'>c</a>"
            "<a href='/%E8%81%94%E7%B3%BB'>cn</a><a href='/chi-siamo'>it</a><a href='/products'>p</a>"
            "<a href='https://other.test/contact'>other host</a><a href='/legal.pdf'>file</a>"
            "<a href='mailto:contact@acme.test'>mail</a><a href='/kontakt#form'>twin</a>");
        // Relative links resolve against the page: contacto.html lands under /de/. Trailing
        // slashes and fragments are dropped, and paths differing in case stay separate, so
        // /Kontakt and /kontakt both appear.
        QCOMPARE(
            LinkSelector::ContactLikeLinks("https://www.acme.test/de/", doc),
            QStringList({"https://www.acme.test/Kontakt", "https://www.acme.test/impressum",
                         "https://www.acme.test/de/contacto.html", "https://www.acme.test/%E8%81%94%E7%B3%BB",
                         "https://www.acme.test/chi-siamo", "https://www.acme.test/kontakt"}));
    }

    void nextSkipsVisitedAndStopsAtFive()
    {
        ContactTrail trail;
        QString html;
        for (int i = 1; i <= 7; ++i)
            html += QStringLiteral("<a href='/contact-%1'>c</a>").arg(i);
        trail.Offer("http://acme.test", HtmlDocument(html));
        trail.Offer("http://acme.test/about", HtmlDocument("<a href='/contact-1'>again</a>"));
        // Seven links are offered and contact-2 is already visited, which leaves six. The cap of
        // five then cuts off contact-7, and the second offer of contact-1 adds no twin.
        QCOMPARE(trail.Next({"http://acme.test/contact-2"}),
                 QStringList({"http://acme.test/contact-1", "http://acme.test/contact-3",
                              "http://acme.test/contact-4", "http://acme.test/contact-5",
                              "http://acme.test/contact-6"}));
    }

    // deeper.test: the address is on the imprint that only the about page links to; another host's
    // contact page is not followed. deepcap.test: the address is on the sixth contact page.
    void minerFollowsTheTrail()
    {
        mine({"deeper.test", "deepcap.test", "contactonly.test"});
        // Locked only after mine() has returned. The store callback takes the same non-recursive
        // mutex, so holding it during the run would block the callback.
        std::lock_guard lock(m_mutex);
        QCOMPARE(m_emails.value(1), QStringLiteral("werkstatt@deeper.test"));
        QCOMPARE(m_emails.value(2), QString());
        QCOMPARE(m_emails.value(3), QStringLiteral("hello@contactonly.test"));
        const QStringList asked = m_server->requestLog();
        QCOMPARE(asked.filter("deepcap.test/contact-").size(), ContactTrail::MaxPages);
        QVERIFY(asked.filter("elsewhere.test").isEmpty());
    }

    void pdfText()
    {
        QFile f(TestSupport::fixture("sites/pdfsheet.test/files/contact-sheet.pdf"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray pdf = f.readAll();
        QVERIFY(PdfText::Extract(pdf, 5000).contains("orders@nordby-marine.no"));
        // Half a document followed by junk must give no address, and must not bring the reader
        // down.
        QCOMPARE(PdfText::Extract(pdf.left(pdf.size() / 2) + "garbage", 5000).contains("orders@"), false);
        QCOMPARE(PdfText::Extract("<html>orders@nordby-marine.no</html>", 5000), QString());
        QCOMPARE(PdfText::Extract(pdf, 0), QString()); // no time left: no page is read
    }

    // pdfsheet.test: the address is only in the PDF sheet that the contact page links; the catalogue
    // PDF that home links is not read, a broken PDF and another host's PDF yield nothing.
    void minerReadsTheContactSheet()
    {
        // The log still holds the requests of earlier tests, so only the entries after this point
        // belong to this run.
        const int before = static_cast<int>(m_server->requestLog().size());
        mine({"pdfsheet.test"});
        std::lock_guard lock(m_mutex);
        QCOMPARE(m_emails.value(1), QStringLiteral("orders@nordby-marine.no"));
        const QStringList asked = m_server->requestLog().mid(before);
        QVERIFY(asked.contains("pdfsheet.test/files/contact-sheet.pdf"));
        QVERIFY(!asked.contains("pdfsheet.test/files/catalogue.pdf"));
        QVERIFY(asked.filter("elsewhere.test").isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_ContactTrail)
#include "tst_ContactTrail.moc"
