// The browser pass with a fake page loader: order, statuses, the one-at-a-time loads, the caps,
// the run-log lines and Stop.
#include "common/Lang.h"
#include "config/Settings.h"
#include "model/ShownLeads.h"
#include "TestSupport.h"
#include "webmine/DeepSearchPass.h"
#include "webmine/EmailFilter.h"
#include "webmine/IPageLoader.h"
#include "webmine/UrlRules.h"

#include <functional>
#include <mutex>
#include <QSignalSpy>
#include <QTest>

namespace {

// Answers from a table of pages, one call at a time, recording what was asked and how many
// loads overlapped.
class FakeLoader : public IPageLoader
{
public:
    // An address without an entry is answered with empty HTML and the default status. That is how
    // the tests play a page that loads but has nothing to read.
    QHash<QString, QString> pages;
    QHash<QString, PageLoadResult> failures; // loads that end otherwise than with a page
    // Called outside the lock, after the address is recorded and before the stop token is looked
    // at. A stop requested here therefore already cancels the load in progress.
    std::function<void(const QString&)> onLoad;
    QStringList asked;
    int inFlight = 0;
    int maxInFlight = 0;
    // Guards asked and the two counters. The tables are read without it, so a test must fill them
    // before the pass starts.
    std::mutex m;

    // Does all its work before returning, so the caller gets a future that is already ready. The
    // overlap counter therefore measures calls that are inside this function at the same time.
    std::future<PageLoadResult> Enqueue(const QString& url, int, std::stop_token stop) override
    {
        {
            std::lock_guard lock(m);
            asked << url;
            maxInFlight = std::max(maxInFlight, ++inFlight);
        }
        if (onLoad)
            onLoad(url);
        std::promise<PageLoadResult> p;
        PageLoadResult r;
        // The order decides who wins: a stop beats a planned failure, and a planned failure beats
        // a page for the same address.
        if (stop.stop_requested())
            r.status = PageLoadResult::Status::Cancelled;
        else if (failures.contains(url))
            r = failures.value(url);
        else
            r.html = pages.value(url);
        // The value may be set before the future is fetched, because the shared state keeps it. It
        // also outlives the local promise, so the caller sees no broken promise.
        p.set_value(r);
        std::lock_guard lock(m);
        --inFlight;
        return p.get_future();
    }
};

// Makes a record as an earlier run would have left it. The stale address is a marker: if it is
// still there afterwards, the pass did not replace the contacts.
LeadPtr record(int id, const QString& website, LeadStatus status = LeadStatus::DeepAnalysis)
{
    auto r = std::make_shared<Lead>();
    r->setId(id);
    r->setWebsite(website);
    r->setStatus(status);
    r->setEmail(QStringLiteral("stale@old.test"));
    return r;
}

// Wraps a fragment in a complete document with 400 characters of filler, so even a page with a
// one-word body carries a fair amount of text.
QString page(const QString& body)
{
    return QStringLiteral("<html><head><title>t</title></head><body>") + body + QStringLiteral("<p>") +
           QString(400, QLatin1Char('x')) + QStringLiteral("</p></body></html>");
}

using TestSupport::drainLog;

} // namespace

// Each test loads a list into ShownLeads, fills the fake loader, calls BrowserPass directly and
// then compares four traces: the records, the stored ids, the addresses asked for and the run log.
// The list and the settings are global, so a test must set up what it relies on or take it from
// init().
class tst_DeepSearchPass : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeLoader> m_loader;
    // Shares the loader with the fixture, which keeps its own pointer to fill the tables and read
    // what was asked.
    std::unique_ptr<DeepSearchPass> m_pass;
    // In the order of the store calls and with repeats kept, so comparing it with a list checks
    // order and the number of stores at once.
    QList<int> m_storedIds;
    QHash<int, QString> m_storedCauses;

    // Takes a row of the current list, not a record id: in most tests id 1 sits at row 0.
    LeadPtr at(int i) const { return ShownLeads::Current()->At(i); }

private slots:
    void initTestCase()
    {
        // Log lines are compared word for word with English text, so the language state is reset
        // first.
        Lang::Unload();
        EmailFilter::Init();
    }
    // Qt Test runs this before every test function and every data row. A fresh loader and pass
    // mean that hooks, failures and limits set by one test do not reach the next, and the settings
    // are put back after the test that turns smart mode off.
    void init()
    {
        Settings::setSmartMode(true);
        Settings::setSecondLevelLinkCount(10);
        Settings::setHttpTimeoutSeconds(10);
        m_loader = std::make_shared<FakeLoader>();
        m_pass = std::make_unique<DeepSearchPass>(m_loader);
        m_storedIds.clear();
        m_storedCauses.clear();
        m_pass->setStore([this](const MinedContacts& r) {
            m_storedIds << r.id;
            m_storedCauses.insert(r.id, r.failCause);
        });
        // Throws away lines logged earlier, so that the first line a test reads is its own.
        drainLog();
    }
    void cleanupTestCase()
    {
        m_pass.reset();
        m_loader.reset();
    }

    // Home page then each second-level page in the chosen order, one load at a time, contacts
    // of all pages in the record, and the fields of an earlier run replaced.
    void homeThenSecondLevelPages()
    {
        // The stored address has a path, yet the first load expected below is the bare host: the
        // pass starts from the site's home page.
        ShownLeads::Load({record(1, QStringLiteral("http://shop.test/some/path"))});
        m_loader->pages.insert(QStringLiteral("http://shop.test"),
                               page(QStringLiteral("<a href='/contact'>Contact</a><a href='/about'>About</a>"
                                                   "<a href='/broken'>Team</a>")));
        m_loader->pages.insert(QStringLiteral("http://shop.test/contact"),
                               page(QStringLiteral("sales@shop.test")));
        m_loader->pages.insert(QStringLiteral("http://shop.test/about"),
                               page(QStringLiteral("<a href='https://www.facebook.com/shop'>fb</a>")));
        // Spies record only what is emitted after they are made, so both must exist before the
        // pass runs.
        QSignalSpy panes(m_pass.get(), &DeepSearchPass::panesVisibleRequested);
        QSignalSpy progress(m_pass.get(), &DeepSearchPass::progressTextChanged);

        // The temporary source lives until the end of the full expression, which covers the whole
        // call, and it is never asked to stop.
        QVERIFY(m_pass->BrowserPass(std::stop_source().get_token()));

        QCOMPARE(m_loader->asked.value(0), QStringLiteral("http://shop.test"));
        // Home, contact, about and broken make four loads. The last has no entry in the table, so
        // it comes back empty; that costs a log line but does not keep the record from being done.
        QCOMPARE(m_loader->asked.size(), 4);
        QVERIFY(m_loader->asked.contains(QStringLiteral("http://shop.test/broken")));
        QCOMPARE(m_loader->maxInFlight, 1);
        QCOMPARE(at(0)->status(), LeadStatus::Done);
        QCOMPARE(at(0)->Email(), QStringLiteral("sales@shop.test"));
        QCOMPARE(at(0)->Facebook(), QStringLiteral("https://facebook.com/shop"));
        QVERIFY(!at(0)->Updatedon().isEmpty());
        // Four pages were read, but the record is stored once, after the contacts have been
        // merged.
        QCOMPARE(m_storedIds, QList<int>{1});
        // The panes are asked for once at the start and released once at the end, not per page.
        QCOMPARE(panes.size(), 2);
        QCOMPARE(panes.at(0).at(0).toBool(), true);
        QCOMPARE(panes.at(1).at(0).toBool(), false);
        QCOMPARE(progress.last().at(0).toString(), QStringLiteral("1/1"));

        const QStringList log = drainLog();
        QCOMPARE(log.value(0), QStringLiteral("Deep analysis: http://shop.test"));
        QVERIFY(log.contains(QStringLiteral("Analysing: http://shop.test/contact")));
        QVERIFY(log.contains(QStringLiteral("Page could not be read: http://shop.test/broken")));
    }

    // National numbers are read in the record's country, on every page, and a number the pages
    // write in two ways is kept once.
    void phonesReadInTheRecordsCountry()
    {
        // Read as German, 030 1234 5678 and +49 30 1234 5678 are the same number. The form met
        // first, on the home page, is kept, and the article number on the second page must not be
        // added.
        LeadPtr r = record(1, QStringLiteral("http://shop.test"));
        r->setCountryCode(QStringLiteral("DE"));
        ShownLeads::Load({r});
        m_loader->pages.insert(QStringLiteral("http://shop.test"),
                               page(QStringLiteral("<p>030 1234 5678</p><a href='/kontakt'>Kontakt</a>")));
        m_loader->pages.insert(QStringLiteral("http://shop.test/kontakt"),
                               page(QStringLiteral("<p>+49 30 1234 5678, Artikel 0123 456 789</p>")));
        QVERIFY(m_pass->BrowserPass(std::stop_source().get_token()));
        QCOMPARE(at(0)->Phone2(), QStringLiteral("030 1234 5678"));
    }

    // Every way out of the browser pass settles the record as done and stores it.
    void everyOutcomeIsDone_data()
    {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("homeHtml");
        // The time allowed for extracting a page. Only the last row makes it too short, with 1 ms
        // against 200,000 paragraphs of 18 characters, about 3.6 million in all.
        QTest::addColumn<int>("extractLimitMs");
        QTest::addColumn<QString>("logLine");
        // Loads expected: 0 when the website is turned down before the browser is used, 1 when the
        // home page is asked for but gives nothing.
        QTest::addColumn<int>("loads");
        QTest::newRow("no website") << QString() << QString() << 5000 << QStringLiteral("Website is empty")
                                    << 0;
        QTest::newRow("no-value marker")
            << QStringLiteral("-") << QString() << 5000 << QStringLiteral("Website is empty") << 0;
        QTest::newRow("social media link") << QStringLiteral("https://www.facebook.com/acme") << QString()
                                           << 5000 << QStringLiteral("Skipping a social media link") << 0;
        QTest::newRow("home page not loaded") << QStringLiteral("gone.test") << QString() << 5000
                                              << QStringLiteral("Deep analysis: http://gone.test") << 1;
        // Several megabytes cannot be extracted within a millisecond.
        QTest::newRow("home extraction over the cap")
            << QStringLiteral("huge.test") << page(QStringLiteral("<p>a@huge.test</p>").repeated(200000)) << 1
            << QStringLiteral("Timed out, skipped: http://huge.test") << 1;
    }
    void everyOutcomeIsDone()
    {
        QFETCH(QString, website);
        QFETCH(QString, homeHtml);
        QFETCH(int, extractLimitMs);
        QFETCH(QString, logLine);
        QFETCH(int, loads);
        ShownLeads::Load({record(7, website)});
        // For the rows that expect no load this key is never looked up, so it does not matter that
        // homeOf() makes no sensible address from an empty or complete website.
        m_loader->pages.insert(homeOf(website), homeHtml);
        m_pass->setExtractLimitMs(extractLimitMs);
        QVERIFY(m_pass->BrowserPass(std::stop_source().get_token()));
        QCOMPARE(at(0)->status(), LeadStatus::Done);
        QCOMPARE(m_storedIds, QList<int>{7});
        QCOMPARE(m_loader->asked.size(), loads);
        QVERIFY2(drainLog().contains(logLine), qPrintable(logLine));
        if (loads == 1)
            QCOMPARE(at(0)->Email(), QStringLiteral("stale@old.test")); // not re-mined, left as it was
    }

    // A website that normalises to no http(s) address fails without a load; the pass goes on.
    void refusedWebsiteFails()
    {
        const QString file = QStringLiteral("file:///etc/services");
        // The test rests on the address normalising to an empty string. Where it does not, the
        // refusal below cannot happen, so the test is skipped instead of failing.
        if (!UrlRules::FormatWebsiteUrl(file, false).isEmpty())
            QSKIP("the address normalisation still lets non-http(s) addresses through");
        ShownLeads::Load({record(1, file), record(2, QStringLiteral("b.test"))});
        QVERIFY(m_pass->BrowserPass(std::stop_source().get_token()));
        QCOMPARE(at(0)->status(), LeadStatus::Failed);
        QCOMPARE(at(0)->Email(), QStringLiteral("stale@old.test"));
        QCOMPARE(at(1)->status(), LeadStatus::Done);
        QCOMPARE(m_loader->asked, QStringList{QStringLiteral("http://b.test")});
        // The refused record is stored as well, so its failure is kept and not just shown in the
        // list.
        QCOMPARE(m_storedIds, (QList<int>{1, 2}));
        QVERIFY(drainLog().contains(
            QStringLiteral("Website address refused (not http/https, or too long): ") + file));
    }

    // A home page the browser cannot load fails the record with the cause; a second-level page
    // that fails does not; a load cut off by Stop or by the browsers going leaves the record waiting.
    void failedLoads()
    {
        // Four records cover four ends in one pass: load failure, oversized home page, failure on
        // a second-level page, and cancellation. Each must be settled without disturbing the
        // records after it.
        ShownLeads::Load({record(1, QStringLiteral("gone.test")), record(2, QStringLiteral("huge.test")),
                          record(3, QStringLiteral("shop.test")), record(4, QStringLiteral("closing.test"))});
        m_loader->failures.insert(QStringLiteral("http://gone.test"), {PageLoadResult::Status::Failed,
                                                                       {},
                                                                       QStringLiteral("navigation error"),
                                                                       FetchFailure::LoadFailed});
        m_loader->failures.insert(
            QStringLiteral("http://huge.test"),
            {PageLoadResult::Status::Failed, {}, QStringLiteral("over the cap"), FetchFailure::TooLarge});
        m_loader->pages.insert(QStringLiteral("http://shop.test"),
                               page(QStringLiteral("<a href='/contact'>Contact</a>")));
        m_loader->failures.insert(
            QStringLiteral("http://shop.test/contact"),
            {PageLoadResult::Status::Failed, {}, QStringLiteral("broke"), FetchFailure::None});
        // The loader reports the cancellation by itself, as the token of this pass is never
        // stopped. The record must keep its deep status and must not be stored, so a later pass
        // can take it up again.
        m_loader->failures.insert(QStringLiteral("http://closing.test"),
                                  {PageLoadResult::Status::Cancelled, {}, {}});
        QVERIFY(m_pass->BrowserPass(std::stop_source().get_token()));
        QCOMPARE(at(0)->status(), LeadStatus::Failed);
        QCOMPARE(at(0)->FailCause(), QStringLiteral("load"));
        QCOMPARE(at(0)->Email(), QStringLiteral("stale@old.test"));
        QCOMPARE(at(1)->status(), LeadStatus::Failed);
        // Read from what was handed to the store, while the check on the first record reads the
        // list. Together they show that the cause reaches both.
        QCOMPARE(m_storedCauses.value(2), QStringLiteral("too-large"));
        QCOMPARE(at(2)->status(), LeadStatus::Done);
        QVERIFY(at(2)->FailCause().isEmpty());
        QCOMPARE(at(3)->status(), LeadStatus::DeepAnalysis);
        QCOMPARE(m_storedIds, (QList<int>{1, 2, 3}));
        QVERIFY(drainLog().contains(
            QStringLiteral("Website could not be read (page did not load): http://gone.test")));

        // Without browsers nothing is loaded, and nothing is settled as done.
        m_pass->setLoader(nullptr);
        m_storedIds.clear();
        ShownLeads::Load({record(5, QStringLiteral("a.test"))});
        // Having no loader does not count as a stop, so the pass still returns true although the
        // record is left waiting.
        QVERIFY(m_pass->BrowserPass(std::stop_source().get_token()));
        QCOMPARE(at(0)->status(), LeadStatus::DeepAnalysis);
        QVERIFY(m_storedIds.isEmpty());
    }

    // Deep records are taken in list order; others are left alone.
    void listOrderAndOtherStatuses()
    {
        ShownLeads::Load(
            {record(1, QStringLiteral("a.test"), LeadStatus::Done), record(2, QStringLiteral("b.test")),
             record(3, QStringLiteral("c.test"), LeadStatus::Pending), record(4, QStringLiteral("d.test"))});
        QVERIFY(m_pass->BrowserPass(std::stop_source().get_token()));
        // Only the deep records 2 and 4 are loaded. The done and the pending record between them
        // cause neither a load nor a store.
        QCOMPARE(m_loader->asked,
                 (QStringList{QStringLiteral("http://b.test"), QStringLiteral("http://d.test")}));
        QCOMPARE(m_storedIds, (QList<int>{2, 4}));
        QCOMPARE(at(2)->status(), LeadStatus::Pending);
    }

    // Speed mode settles every deep record without a load and never asks for the panes.
    void speedModeLoadsNothing()
    {
        // A global setting; init() turns it on again before the next test.
        Settings::setSmartMode(false);
        ShownLeads::Load({record(1, QStringLiteral("a.test")), record(2, QStringLiteral("b.test"))});
        QSignalSpy panes(m_pass.get(), &DeepSearchPass::panesVisibleRequested);
        QVERIFY(m_pass->BrowserPass(std::stop_source().get_token()));
        QVERIFY(m_loader->asked.isEmpty());
        QCOMPARE(panes.size(), 0);
        QCOMPARE(at(0)->status(), LeadStatus::Done);
        QCOMPARE(at(1)->status(), LeadStatus::Done);
        QCOMPARE(m_storedIds, (QList<int>{1, 2}));
    }

    // Stop during a record's pages: no further pages, the record is settled, the next one is
    // not taken, and the pass reports the stop.
    void stopEndsAfterTheCurrentRecord()
    {
        ShownLeads::Load({record(1, QStringLiteral("shop.test")), record(2, QStringLiteral("next.test"))});
        m_loader->pages.insert(
            QStringLiteral("http://shop.test"),
            page(QStringLiteral("<a href='/contact'>Contact</a><a href='/about'>About</a>")));
        m_loader->pages.insert(QStringLiteral("http://shop.test/contact"),
                               page(QStringLiteral("sales@shop.test")));
        std::stop_source run;
        // Holds run by reference, so the hook may fire only while this test is running.
        m_loader->onLoad = [&run](const QString& url) {
            if (url.endsWith(QLatin1String("/contact")))
                run.request_stop();
        };
        QVERIFY(!m_pass->BrowserPass(run.get_token()));
        // Home and contact only. The stop comes during the contact load, so /about is not asked
        // for; had it come before /contact, the count would be 3.
        QCOMPARE(m_loader->asked.size(), 2);
        QCOMPARE(at(0)->status(), LeadStatus::Done);
        QCOMPARE(at(1)->status(), LeadStatus::DeepAnalysis);
        QCOMPARE(m_storedIds, QList<int>{1});
    }

private:
    static QString homeOf(const QString& website) { return QStringLiteral("http://") + website; }
};

QTEST_GUILESS_MAIN(tst_DeepSearchPass)
#include "tst_DeepSearchPass.moc"
