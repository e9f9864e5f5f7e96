#include "common/Lang.h"
#include "model/ShownKeywordTasks.h"
#include "model/KeywordTask.h"
#include "model/Lead.h"
#include "model/ShownLeads.h"

#include <QStringList>
#include <QTest>


namespace {

// One merchant per status code, ids from 1, websites siteN.test.
LeadList merchants(const QStringList& codes)
{
    LeadList out;
    for (int i = 0; i < codes.size(); ++i) {
        auto r = std::make_shared<Lead>();
        r->setId(i + 1);
        r->setWebsite(QStringLiteral("site%1.test").arg(i + 1));
        r->setIsDo(codes.at(i));
        out << r;
    }
    return out;
}

} // namespace

class tst_Records : public QObject
{
    Q_OBJECT

private slots:
    void init() { Lang::Unload(); }

    void merchantDefaults()
    {
        Lead m;
        QVERIFY(!m.Check());
        QCOMPARE(m.Id(), 0);
        QVERIFY(m.Company().isNull());
        // Absent and empty are different codes.
        QVERIFY(m.IsDo().isNull());
        m.setIsDo(QString(""));
        QVERIFY(!m.IsDo().isNull() && m.IsDo().isEmpty());
    }

    void merchantStatus_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("badge");
        QTest::addColumn<bool>("translatedBadge");
        QTest::newRow("done") << "1" << "FormMain_IsDoText_0" << int(BadgeState::Success) << true;
        QTest::newRow("pending") << "0" << "FormMain_IsDoText_1" << int(BadgeState::Processing) << true;
        QTest::newRow("deep") << "2" << "FormMain_IsDoText_2" << int(BadgeState::Default) << true;
        QTest::newRow("failed") << "3" << "FormMain_IsDoText_3" << int(BadgeState::Error) << true;
        QTest::newRow("other") << "9" << "FormMain_IsDoText_3" << int(BadgeState::Error) << false;
        QTest::newRow("absent") << QString() << "FormMain_IsDoText_3" << int(BadgeState::Error) << false;
    }
    void merchantStatus()
    {
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(int, badge);
        QFETCH(bool, translatedBadge);
        Lang::SetTables({{"en-US",
                          {{"FormMain_IsDoText_0", "Done"},
                           {"FormMain_IsDoText_1", "Pending"},
                           {"FormMain_IsDoText_2", "Deep"},
                           {"FormMain_IsDoText_3", "Failed"}}}},
                        "en-US");
        Lead m;
        m.setIsDo(code);
        QCOMPARE(m.IsDoText(), Lang::T(key));
        QCOMPARE(int(m.Status().state), badge);
        QCOMPARE(m.Status().text, translatedBadge ? Lang::T(key) : Lead::FallbackStatusText());
    }

    void keywordStatus_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("badge");
        QTest::newRow("done") << "1" << "K1" << int(BadgeState::Success);
        QTest::newRow("pending") << "0" << "K0" << int(BadgeState::Processing);
        QTest::newRow("failed") << "2" << "K2" << int(BadgeState::Error);
        QTest::newRow("unknown") << "3" << "Unknown" << int(BadgeState::Neutral);
    }
    void keywordStatus()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(int, badge);
        Lang::SetTables({{"en-US", {{"Keyword_IsDoText_0", "K0"}, {"Keyword_IsDoText_1", "K1"},
                                    {"Keyword_IsDoText_2", "K2"}, {"Keyword_IsDoText_3", "All"}}}},
                        "en-US");
        KeywordTask k;
        k.setIsDo(code);
        QCOMPARE(k.IsDoText(), text);
        QCOMPARE(int(k.Status().state), badge);
    }

    void keywordKey()
    {
        QCOMPARE(KeywordTask::MakeUniqueid("pizza", QString(), QString(), "Italy"), QString("pizzaItaly"));
        QCOMPARE(KeywordTask::MakeUniqueid("pizza", "Rome", "Lazio", "Italy"), QString("pizzaRomeLazioItaly"));
    }

    void listChanges()
    {
        LeadList three = merchants({"0", "1", "2"});
        ShownLeads::Load(three);
        auto list = ShownLeads::Current();
        QCOMPARE(list->Count(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(list->At(i), three.at(i));

        using Change = ShownLeads::List::Change;
        QList<Change> changes;
        const auto token = list->Subscribe([&](const Change& c) { changes << c; });
        list->Append(std::make_shared<Lead>());
        list->AppendRange({std::make_shared<Lead>(), std::make_shared<Lead>()});
        list->AppendRange({});
        list->RemoveAt(0);
        list->NotifyChanged(1, 2);
        list->NotifyChanged(2, 9); // past the end: nothing to announce
        QCOMPARE(changes.size(), 4);
        QCOMPARE(int(changes[0].kind), int(Change::Added));
        QCOMPARE(changes[0].index, 3);
        QCOMPARE(changes[1].index, 4);
        QCOMPARE(changes[1].count, 2);
        QCOMPARE(int(changes[2].kind), int(Change::Removed));
        QCOMPARE(int(changes[3].kind), int(Change::ItemsChanged));
        QCOMPARE(changes[3].index, 1);
        QCOMPARE(changes[3].count, 2);
        list->Unsubscribe(token);
        list->Clear();
        QCOMPARE(changes.size(), 4);
    }

    // Only pending and deep records are mining work; the counts cover the whole list.
    void snapshotOfTheList()
    {
        ShownLeads::Load(merchants({"0", "1", "2", "3", "1", "0"}));
        const MiningSnapshot s = ShownLeads::TakeSnapshot();
        QCOMPARE(s.total, 6);
        QCOMPARE(s.done, 2);
        QCOMPARE(s.tasks.size(), 3);
        QCOMPARE(s.tasks.at(0).id, 1);
        QCOMPARE(s.tasks.at(1).id, 3);
        QCOMPARE(s.tasks.at(1).status, QString("2"));
        QCOMPARE(s.tasks.at(2).website, QString("site6.test"));
    }

    // A batch lands on the records with its ids, as one change over the rows it touched; ids no
    // longer in the list are skipped, and a value without mined fields changes only the status.
    void applyMinedBatch()
    {
        const LeadList records = merchants({"0", "0", "0", "0", "2"});
        records.at(3)->setEmail("kept@old.test");
        ShownLeads::Load(records);
        auto list = ShownLeads::Current();
        using Change = ShownLeads::List::Change;
        QList<Change> changes;
        list->Subscribe([&](const Change& c) { changes << c; });

        MinedContacts a;
        a.id = 2;
        a.fieldsMined = true;
        a.email = "a@x.test";
        a.tiktok = "tt";
        a.status = "1";
        a.updatedOn = "2026-01-01 00:00:00";
        MinedContacts b;
        b.id = 4;
        b.status = "3";
        b.updatedOn = "2026-01-01 00:00:01";
        MinedContacts gone;
        gone.id = 99;
        gone.status = "1";
        MinedContacts later = a;
        later.status = "2"; // the last value of an id wins
        QCOMPARE(ShownLeads::ApplyMined({a, b, gone, later}), 2);
        QCOMPARE(records.at(1)->Email(), QString("a@x.test"));
        QCOMPARE(records.at(1)->Tiktok(), QString("tt"));
        QCOMPARE(records.at(1)->IsDo(), QString("2"));
        QCOMPARE(records.at(3)->Email(), QString("kept@old.test"));
        QCOMPARE(records.at(3)->IsDo(), QString("3"));
        QCOMPARE(records.at(3)->Updatedon(), QString("2026-01-01 00:00:01"));
        QCOMPARE(records.at(0)->IsDo(), QString("0"));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(int(changes[0].kind), int(Change::ItemsChanged));
        QCOMPARE(changes[0].index, 1);
        QCOMPARE(changes[0].count, 3);

        QCOMPARE(ShownLeads::ApplyMined({gone}), 0);
        QCOMPARE(changes.size(), 1);
    }

    void keywordManager()
    {
        KeywordTaskList l;
        l << std::make_shared<KeywordTask>();
        ShownKeywordTasks::Load(l);
        QCOMPARE(ShownKeywordTasks::Current()->Count(), 1);
        ShownKeywordTasks::pendingSet.insert("a");
        QVERIFY(ShownKeywordTasks::pendingSet.contains("a"));
    }
};

QTEST_GUILESS_MAIN(tst_Records)
#include "tst_Records.moc"
