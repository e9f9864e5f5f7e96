/*
 * Checks the lead and keyword-task records and the two shared lists that show them. The record
 * checks cover defaults, text storage, and the texts and badges each status maps to. The list
 * checks load hand-made leads into ShownLeads, subscribe to the list it returns, and then compare
 * both the records and the change events after edits, mined batches and stored records. Language
 * tables and the shown lists are shared by the whole process, so a function loads the tables or
 * list it needs before reading them.
 */
#include "common/Lang.h"
#include "model/KeywordTask.h"
#include "model/Lead.h"
#include "model/ShownKeywordTasks.h"
#include "model/ShownLeads.h"

#include <array>
#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

namespace {

// Short names keep the status lists and data rows below readable as tables; Deep stands for
// DeepAnalysis.
constexpr LeadStatus Pending = LeadStatus::Pending, Done = LeadStatus::Done, Deep = LeadStatus::DeepAnalysis,
                     Failed = LeadStatus::Failed, Unknown = LeadStatus::Unknown;

// One merchant per status, ids from 1, websites siteN.test.
LeadList merchants(const QList<LeadStatus>& statuses)
{
    LeadList out;
    for (int i = 0; i < statuses.size(); ++i) {
        auto r = std::make_shared<Lead>();
        // Ids start at 1 because 0 is the id of a default Lead. Row and id therefore differ by
        // one: merchants({Pending, Done, Deep}) puts id 3 at index 2, and the checks below count
        // on this.
        r->setId(i + 1);
        r->setWebsite(QStringLiteral("site%1.test").arg(i + 1));
        r->setStatus(statuses.at(i));
        out << r;
    }
    return out;
}

} // namespace

class tst_Records : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and each data row, so tables set by one status
    // row are gone before the next one.
    void init() { Lang::Unload(); }

    void merchantDefaults()
    {
        Lead m;
        QVERIFY(!m.Check());
        // Id 0 means the record has no id yet; applyStoredRecords below shows that such a record
        // is passed over.
        QCOMPARE(m.Id(), 0);
        QVERIFY(m.Company().isNull());
        // A new lead waits for mining, as a new row does.
        QCOMPARE(m.status(), LeadStatus::Pending);
        QCOMPARE(KeywordTask().status(), TaskStatus::Pending);
    }

    // The texts share one buffer: setting a field in any order, to null, empty, a long or a
    // non-Latin text, leaves every other field as it was.
    void merchantTexts()
    {
        // Null and empty are separate entries because the check below tells them apart. The long
        // entries use different letters, so text that slips from one field into another shows up
        // even at nearly equal lengths.
        const QStringList values = {QString(),
                                    QStringLiteral(""),
                                    QStringLiteral("-"),
                                    QStringLiteral("Καφέ Ωμέγα 咖啡 ☕"),
                                    QString(127, QLatin1Char('a')),
                                    QString(128, QLatin1Char('b')),
                                    QString(6000, QChar(0x4e2d))}; // 18,000 bytes: a three-byte length
        Lead r;
        // The array starts with null strings, which is also what a field must return before its
        // first setText.
        std::array<QString, Lead::TextFieldCount> expected;
        // A fixed seed repeats the same sequence on each run, so the step number in a failure
        // message leads back to the same state.
        QRandomGenerator random(25);
        for (int step = 0; step < 1000; ++step) {
            const int field = int(random.bounded(Lead::TextFieldCount));
            const QString& value = values.at(int(random.bounded(qsizetype(values.size()))));
            r.setText(Lead::TextField(field), value);
            expected[size_t(field)] = value;
            // The squeeze comes after the set and before the comparison, at steps 0, 200, 400, 600
            // and 800. It must keep all texts intact, and the sets that follow must still work on
            // the squeezed buffer.
            if (step % 200 == 0)
                r.squeeze();
            for (int f = 0; f < Lead::TextFieldCount; ++f) {
                const QString got = r.text(Lead::TextField(f));
                // QString treats a null and an empty string as equal, so isNull is compared as
                // well; without it, a null that turned into "" would pass.
                if (got != expected[size_t(f)] || got.isNull() != expected[size_t(f)].isNull())
                    QFAIL(qPrintable(QStringLiteral("step %1: field %2 after setting field %3")
                                         .arg(step)
                                         .arg(f)
                                         .arg(field)));
            }
        }
        // The named accessors are the same fields.
        r.setCompany(QStringLiteral("Bakery"));
        // The random steps have probably filled this field, so a null result shows that setting
        // null clears it rather than being ignored.
        r.setSourceCity(QString());
        QCOMPARE(r.text(Lead::TextField::Company), QStringLiteral("Bakery"));
        QVERIFY(r.SourceCity().isNull());
    }

    void merchantStatus_data()
    {
        QTest::addColumn<LeadStatus>("status");
        QTest::addColumn<QString>("key");
        // Badge states travel as int, so the comparison below casts both sides to plain numbers.
        QTest::addColumn<int>("badge");
        QTest::addColumn<bool>("translatedBadge");
        QTest::newRow("done") << Done << "FormMain_IsDoText_0" << int(BadgeState::Success) << true;
        QTest::newRow("pending") << Pending << "FormMain_IsDoText_1" << int(BadgeState::Processing) << true;
        QTest::newRow("deep") << Deep << "FormMain_IsDoText_2" << int(BadgeState::Default) << true;
        QTest::newRow("failed") << Failed << "FormMain_IsDoText_3" << int(BadgeState::Error) << true;
        // The table says unknown; the export writes it as failed.
        QTest::newRow("unknown") << Unknown << "FormMain_IsDoText_3" << int(BadgeState::Error) << false;
    }
    void merchantStatus()
    {
        QFETCH(LeadStatus, status);
        QFETCH(QString, key);
        QFETCH(int, badge);
        QFETCH(bool, translatedBadge);
        // Each key gets a different text, so a status mapped to the wrong key cannot match by
        // chance.
        Lang::SetTables({{"en-US",
                          {{"FormMain_IsDoText_0", "Done"},
                           {"FormMain_IsDoText_1", "Pending"},
                           {"FormMain_IsDoText_2", "Deep"},
                           {"FormMain_IsDoText_3", "Failed"}}}},
                        "en-US");
        QCOMPARE(ExportText(status), Lang::T(key));
        QCOMPARE(int(BadgeOf(status).state), badge);
        // An unknown status takes its badge text from StatusBadge instead of the table, although
        // ExportText still uses the key for failed.
        QCOMPARE(BadgeOf(status).text, translatedBadge ? Lang::T(key) : StatusBadge::UnknownText());
    }

    void keywordStatus_data()
    {
        QTest::addColumn<TaskStatus>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("badge");
        // The key numbers run differently from those for leads: here 0 is pending and 1 is done,
        // while FormMain_IsDoText_0 is done and _1 is pending. Sharing one mapping between the two
        // enums would swap the texts.
        QTest::newRow("done") << TaskStatus::Done << "K1" << int(BadgeState::Success);
        QTest::newRow("pending") << TaskStatus::Pending << "K0" << int(BadgeState::Processing);
        QTest::newRow("failed") << TaskStatus::Failed << "K2" << int(BadgeState::Error);
        // The expected text is in none of the entries loaded below, and the entry numbered 3 reads
        // "All", so an unknown status must not be turned into a key by its number.
        QTest::newRow("unknown") << TaskStatus::Unknown << "Unknown" << int(BadgeState::Neutral);
    }
    void keywordStatus()
    {
        QFETCH(TaskStatus, status);
        QFETCH(QString, text);
        QFETCH(int, badge);
        Lang::SetTables({{"en-US",
                          {{"Keyword_IsDoText_0", "K0"},
                           {"Keyword_IsDoText_1", "K1"},
                           {"Keyword_IsDoText_2", "K2"},
                           {"Keyword_IsDoText_3", "All"}}}},
                        "en-US");
        QCOMPARE(BadgeOf(status).text, text);
        QCOMPARE(int(BadgeOf(status).state), badge);
    }

    void keywordKey()
    {
        // The parts are joined in order with no separator, and a null part adds nothing: "pizza" +
        // "" + "" + "Italy" gives "pizzaItaly".
        QCOMPARE(KeywordTask::MakeUniqueid("pizza", QString(), QString(), "Italy"), QString("pizzaItaly"));
        QCOMPARE(KeywordTask::MakeUniqueid("pizza", "Rome", "Lazio", "Italy"),
                 QString("pizzaRomeLazioItaly"));
    }

    void listChanges()
    {
        LeadList three = merchants({Pending, Done, Deep});
        ShownLeads::Load(three);
        auto list = ShownLeads::Current();
        QCOMPARE(list->Count(), 3);
        // LeadPtr compares by address, so this shows that the list holds the very records it was
        // given, not copies.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(list->At(i), three.at(i));

        using Change = ShownLeads::List::Change;
        QList<Change> changes;
        // Events are collected during the call that causes them: no event loop runs between the
        // edits and the checks.
        const auto token = list->Subscribe([&](const Change& c) { changes << c; });
        // Starting from three rows, the new one lands at index 3. The pair after it starts at
        // index 4 and makes six rows, the empty range announces nothing, and RemoveAt(0) leaves
        // five.
        list->Append(std::make_shared<Lead>());
        list->AppendRange({std::make_shared<Lead>(), std::make_shared<Lead>()});
        list->AppendRange({});
        list->RemoveAt(0);
        list->NotifyChanged(1, 2);
        // The range starts inside the five rows but runs beyond them, and it is dropped whole, not
        // cut down to the rows that exist.
        list->NotifyChanged(2, 9); // past the end: nothing to announce
        // One event each for Append, the range of two, RemoveAt and the first NotifyChanged; a
        // range is announced once with its count, not once per row.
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
        // Clear changes the list but must no longer reach the callback, so the size stays at four.
        list->Clear();
        QCOMPARE(changes.size(), 4);
    }

    // Only pending and deep records are mining work; the counts cover the whole list.
    void snapshotOfTheList()
    {
        // Ids 1 to 7 in this order make 1, 3 and 6 the work to do. The failed and unknown records,
        // 4 and 7, count towards the total but are neither done nor tasks.
        ShownLeads::Load(merchants({Pending, Done, Deep, Failed, Done, Pending, Unknown}));
        const MiningSnapshot s = ShownLeads::TakeSnapshot();
        QCOMPARE(s.total, 7);
        QCOMPARE(s.done, 2);
        QCOMPARE(s.tasks.size(), 3);
        QCOMPARE(s.tasks.at(0).id, 1);
        QCOMPARE(s.tasks.at(1).id, 3);
        // The task carries its status along, so deep work can be told from a first pass without
        // going back to the record.
        QCOMPARE(s.tasks.at(1).status, Deep);
        QCOMPARE(s.tasks.at(2).website, QString("site6.test"));
    }

    // A batch lands on the records with its ids, as one change over the rows it touched; ids no
    // longer in the list are skipped, and a value without mined fields changes only the status.
    void applyMinedBatch()
    {
        const LeadList records = merchants({Pending, Pending, Pending, Pending, Deep});
        // Index 3 is id 4, the record that b addresses without mined fields; this email must
        // survive the batch.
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
        a.status = Done;
        a.updatedOn = "2026-01-01 00:00:00";
        // fieldsMined keeps its default here, so the empty contact texts in b must not overwrite
        // what the record holds.
        MinedContacts b;
        b.id = 4;
        b.status = Failed;
        b.updatedOn = "2026-01-01 00:00:01";
        MinedContacts gone;
        gone.id = 99;
        gone.status = Done;
        MinedContacts later = a;
        later.status = Deep; // the last value of an id wins
        // The result counts records, not values: four values come in, two share id 2, and 99
        // matches nothing, which leaves ids 2 and 4.
        QCOMPARE(ShownLeads::ApplyMined({a, b, gone, later}), 2);
        QCOMPARE(records.at(1)->Email(), QString("a@x.test"));
        QCOMPARE(records.at(1)->Tiktok(), QString("tt"));
        QCOMPARE(records.at(1)->status(), LeadStatus::DeepAnalysis);
        QCOMPARE(records.at(3)->Email(), QString("kept@old.test"));
        QCOMPARE(records.at(3)->status(), LeadStatus::Failed);
        QCOMPARE(records.at(3)->Updatedon(), QString("2026-01-01 00:00:01"));
        QCOMPARE(records.at(0)->status(), LeadStatus::Pending);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(int(changes[0].kind), int(Change::ItemsChanged));
        QCOMPARE(changes[0].index, 1);
        // Ids 2 and 4 sit at rows 1 and 3, so the single event spans rows 1 to 3. It includes row
        // 2, which did not change; listeners must read the range as an outer bound.
        QCOMPARE(changes[0].count, 3);

        // A batch that matches nothing returns 0 and stays silent, so listeners do not redraw for
        // it.
        QCOMPARE(ShownLeads::ApplyMined({gone}), 0);
        QCOMPARE(changes.size(), 1);
    }

    // Records read back from the store: a shown one takes the stored values in place (the user's
    // check mark stays), the others join the end in id order, once each; with appendNew off they
    // are skipped.
    void applyStoredRecords()
    {
        const LeadList records = merchants({Pending, Pending, Done});
        records.at(1)->setCheck(true);
        ShownLeads::Load(records);
        auto list = ShownLeads::Current();
        using Change = ShownLeads::List::Change;
        QList<Change> changes;
        list->Subscribe([&](const Change& c) { changes << c; });

        // Ids 1 to 5 are built, but only some are handed over below, out of order and mixed with a
        // null pointer and a record without an id.
        LeadList stored = merchants({Pending, Done, Pending, Pending, Pending});
        stored.at(1)->setEmail("b@x.test");
        stored.at(1)->setClosure(PlaceClosure::Temporarily);
        const LeadPtr noId = std::make_shared<Lead>();
        const ShownLeads::StoredApplied applied =
            ShownLeads::ApplyStored({stored.at(4), stored.at(1), nullptr, noId, stored.at(3)});
        // Of the ids 5, 2, null, 0 and 4, only 2 is shown and gets updated. Ids 4 and 5 are new,
        // and the null pointer and the record with id 0 count in neither number.
        QCOMPARE(applied.updated, 1);
        QCOMPARE(applied.appended, 2);
        QCOMPARE(list->Count(), 5);
        // Pointers are compared, so code that still holds the old LeadPtr sees the new values too.
        QVERIFY(list->At(1) == records.at(1)); // the same record, changed
        QCOMPARE(records.at(1)->Email(), QString("b@x.test"));
        QCOMPARE(records.at(1)->status(), LeadStatus::Done);
        QCOMPARE(records.at(1)->closure(), PlaceClosure::Temporarily);
        QVERIFY(records.at(1)->Check());
        QCOMPARE(list->At(3)->Id(), 4);
        QCOMPARE(list->At(4)->Id(), 5);
        // Updates are announced before additions, each as one event, so the index of the first
        // event still refers to the rows as they were.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(int(changes[0].kind), int(Change::ItemsChanged));
        QCOMPARE(changes[0].index, 1);
        QCOMPARE(changes[0].count, 1);
        QCOMPARE(int(changes[1].kind), int(Change::Added));
        QCOMPARE(changes[1].index, 3);
        QCOMPARE(changes[1].count, 2);

        const LeadList more = merchants({Failed, Pending, Pending, Pending, Pending, Pending});
        // Id 6 is not in the list and is left out because of the false argument; id 1 is shown and
        // still takes its new status, which gives the third event.
        const ShownLeads::StoredApplied filtered = ShownLeads::ApplyStored({more.at(5), more.at(0)}, false);
        QCOMPARE(filtered.updated, 1);
        QCOMPARE(filtered.appended, 0);
        QCOMPARE(list->Count(), 5);
        QCOMPARE(records.at(0)->status(), LeadStatus::Failed);
        QCOMPARE(changes.size(), 3);
    }

    void keywordManager()
    {
        KeywordTaskList l;
        l << std::make_shared<KeywordTask>();
        ShownKeywordTasks::Load(l);
        QCOMPARE(ShownKeywordTasks::Current()->Count(), 1);
        // pendingSet belongs to the class, not to the loaded list, so an entry stays until
        // something removes it, even after this function ends.
        ShownKeywordTasks::pendingSet.insert("a");
        QVERIFY(ShownKeywordTasks::pendingSet.contains("a"));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_Records)
#include "tst_Records.moc"
