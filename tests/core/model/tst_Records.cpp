#include "common/Lang.h"
#include "model/KeyWordDataManager.h"
#include "model/KeyWordListModel.h"
#include "model/ShangjiaInfoModel.h"
#include "model/ShangjiainfoDataManager.h"

#include <QStringList>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

class tst_Records : public QObject
{
    Q_OBJECT

    template <typename R>
    static QStringList record(R& r, std::function<void()> act)
    {
        QStringList seen;
        auto t = r.PropertyChanged.Subscribe([&](R*, const QString& p) { seen << p; });
        act();
        r.PropertyChanged.Unsubscribe(t);
        return seen;
    }

private slots:
    void init() { Lang::Unload(); }

    void merchantSetterRules()
    {
        ShangjiaInfoModel m;
        QVERIFY(!m.Check());
        QCOMPARE(m.Id(), 0);
        QVERIFY(m.Company().isNull());

        QCOMPARE(record(m, [&] { m.setIsDo("0"); }), QStringList({"IsDo", "IsDoText", "Status"}));
        QCOMPARE(record(m, [&] { m.setIsDo("0"); }), QStringList());
        QCOMPARE(record(m, [&] { m.setIsDo("1"); }), QStringList({"IsDo", "IsDoText", "Status"}));
        m.setCompany("Acme");
        QCOMPARE(record(m, [&] { m.setCompany("Acme"); }), QStringList({"Company"}));
        QCOMPARE(record(m, [&] { m.setId(0); m.setCheck(false); }), QStringList());
        QCOMPARE(record(m, [&] { m.setId(7); m.setId(7); m.setCheck(true); }), QStringList({"Id", "Check"}));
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
        ShangjiaInfoModel m;
        m.setIsDo(code);
        QCOMPARE(m.IsDoText(), Lang::T(key));
        QCOMPARE(int(m.Status().state), badge);
        QCOMPARE(m.Status().text, translatedBadge ? Lang::T(key) : ShangjiaInfoModel::FallbackStatusText());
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
        KeyWordListModel k;
        k.setIsDo(code);
        QCOMPARE(k.IsDoText(), text);
        QCOMPARE(int(k.Status().state), badge);
    }

    void keywordSetterRulesAndKey()
    {
        KeyWordListModel k;
        QCOMPARE(record(k, [&] { k.setIsDo("0"); k.setIsDo("0"); }), QStringList({"IsDo", "IsDoText", "Status"}));
        QCOMPARE(record(k, [&] { k.setErrcount(0); k.setKeyword("x"); }), QStringList({"Errcount", "Keyword"}));
        QCOMPARE(KeyWordListModel::MakeUniqueid("pizza", QString(), QString(), "Italy"), QString("pizzaItaly"));
        QCOMPARE(KeyWordListModel::MakeUniqueid("pizza", "Rome", "Lazio", "Italy"), QString("pizzaRomeLazioItaly"));
    }

    void listLoadAndRelay()
    {
        ShangjiaInfoList three;
        for (int i = 0; i < 3; ++i) {
            auto r = std::make_shared<ShangjiaInfoModel>();
            r->setCompany(QString::number(i));
            three << r;
        }
        ShangjiainfoDataManager::Load(three);
        auto list = ShangjiainfoDataManager::shangjiainfo_List();
        QCOMPARE(list->Count(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(list->At(i), three.at(i));

        QList<ShangjiainfoDataManager::List::Change> changes;
        list->Subscribe([&](const auto& c) { changes << c; });
        three[1]->setEmail("a@b.c");
        QCOMPARE(changes.size(), 1);
        QCOMPARE(int(changes[0].kind), int(ShangjiainfoDataManager::List::Change::ItemChanged));
        QCOMPARE(list->IndexOf(changes[0].item), 1);
        QCOMPARE(changes[0].property, QString("Email"));

        list->Append(std::make_shared<ShangjiaInfoModel>());
        list->RemoveAt(0);
        QCOMPARE(changes.size(), 3);
        QCOMPARE(changes[1].index, 3);
        QCOMPARE(int(changes[2].kind), int(ShangjiainfoDataManager::List::Change::Removed));

        // A record dropped from the list is no longer relayed.
        three[0]->setEmail("x");
        QCOMPARE(changes.size(), 3);

        // The replaced list lets go of its records.
        ShangjiainfoDataManager::Load({});
        list.reset();
        QVERIFY(!three[1]->PropertyChanged.HasSubscribers());
    }

    void subscribeFromManyThreadsWhileRaising()
    {
        ShangjiaInfoModel m;
        std::atomic<bool> stop{false};
        std::atomic<long> calls{0};
        std::thread raiser([&] {
            while (!stop)
                m.setPhone("1");
        });
        std::vector<std::thread> ts;
        for (int t = 0; t < 4; ++t)
            ts.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    auto tok = m.PropertyChanged.Subscribe([&](ShangjiaInfoModel*, const QString&) { ++calls; });
                    m.PropertyChanged.Unsubscribe(tok);
                }
            });
        for (auto& t : ts)
            t.join();
        stop = true;
        raiser.join();
        QVERIFY(!m.PropertyChanged.HasSubscribers());
    }

    void keywordManager()
    {
        KeyWordList l;
        l << std::make_shared<KeyWordListModel>();
        KeyWordDataManager::Load(l);
        QCOMPARE(KeyWordDataManager::KeyWord_List()->Count(), 1);
        KeyWordDataManager::pendingSet.insert("a");
        QVERIFY(KeyWordDataManager::pendingSet.contains("a"));
    }
};

QTEST_GUILESS_MAIN(tst_Records)
#include "tst_Records.moc"
