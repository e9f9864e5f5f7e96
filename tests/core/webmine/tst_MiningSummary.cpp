#include "common/Lang.h"
#include "webmine/MiningSummary.h"

#include <QTest>

class tst_MiningSummary : public QObject
{
    Q_OBJECT

    static LeadPtr lead(const QString& website, LeadStatus status, const QString& email = {},
                        const QString& phone2 = {}, const QString& instagram = {})
    {
        auto r = std::make_shared<Lead>();
        r->setWebsite(website);
        r->setStatus(status);
        r->setEmail(email);
        r->setPhone2(phone2);
        r->setInstagram(instagram);
        return r;
    }

private slots:
    void initTestCase() { Lang::Unload(); }

    // Records without a website do not count; "-" is no value; shares are of the records counted.
    void countsAndShares()
    {
        const LeadList list = {
            lead("a.test", LeadStatus::Done, "a@a.test", "+1 555 0100", "https://instagram.com/a"),
            lead("b.test", LeadStatus::Done, "-", "+1 555 0101"),
            lead("c.test", LeadStatus::Failed),
            lead("d.test", LeadStatus::DeepAnalysis, QString(), QString(), "https://instagram.com/d"),
            lead("-", LeadStatus::Done, "x@x.test"),
            lead("", LeadStatus::Done, "y@y.test"),
            nullptr,
        };
        const MiningSummary s = MiningSummary::Of(list);
        QCOMPARE(s.records, 4);
        QCOMPARE(s.done, 2);
        QCOMPARE(s.failed, 1);
        QCOMPARE(s.deepLeft, 1);
        QCOMPARE(s.withEmail, 1);
        QCOMPARE(s.withPhone, 2);
        QCOMPARE(s.withSocial, 2);
        QCOMPARE(s.Text(),
                 QStringLiteral("Sites done: 2 of 4, failed: 1, left for deep analysis: 1. With an e-mail: "
                                "1 (25.0 %), with a phone: 2 (50.0 %), with a social link: 2 (50.0 %)."));
    }

    void emptyRun()
    {
        const MiningSummary s = MiningSummary::Of({});
        QCOMPARE(s.records, 0);
        QVERIFY(s.Text().contains(QStringLiteral("(0.0 %)")));
    }
};

QTEST_GUILESS_MAIN(tst_MiningSummary)
#include "tst_MiningSummary.moc"
