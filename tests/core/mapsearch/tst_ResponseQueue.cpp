// The response queue and its consumer with the real parser and a real database: new records in
// response order, known pages skipped, stop and restart, and bodies that are not result pages.
#include "../storage/DiagCapture.h"
#include "common/RunLog.h"
#include "mapsearch/MapResultParser.h"
#include "mapsearch/NewLeadQueue.h"
#include "mapsearch/ResponseQueue.h"
#include "storage/LeadStore.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// One result page as the map site sends it: {"d": ")]}'\n<root>"}/*""*/, root[64] the items.
QString makeBody(const QStringList& names, bool enveloped = true)
{
    // Items are built by position, as the parser reads them: each field has a fixed index in
    // nested arrays, and null stands wherever a page has no value.
    QJsonArray items;
    for (const QString& name : names) {
        // Forty nulls make index 39 the last valid one; the assignments below replace existing
        // elements, so this count must stay above the highest index used.
        QJsonArray p;
        for (int i = 0; i < 40; ++i)
            p.append(QJsonValue::Null);
        // The host follows from the name, "Shop 6" giving "shop6.example", so different names also
        // get different sites.
        QString host = name.toLower().remove(QLatin1Char(' ')) + QStringLiteral(".example");
        p[7] = QJsonArray{QStringLiteral("https://") + host + QLatin1Char('/'), host};
        p[11] = name;
        p[39] = QStringLiteral("1 Main St");
        items.append(QJsonArray{QJsonValue::Null, p});
    }
    // The 64 nulls fill indexes 0 to 63, which puts the item list at index 64.
    QJsonArray root;
    for (int i = 0; i < 64; ++i)
        root.append(QJsonValue::Null);
    root.append(items);
    const QString payload =
        QStringLiteral(")]}'\n") + QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
    // Without the envelope the body is just the guard prefix, a newline and the root array.
    if (!enveloped)
        return payload;
    // The payload goes in as a string, so its quotes are escaped a second time. The trailing
    // comment sits outside the object, which means the whole body is not valid JSON until it is
    // cut off.
    return QString::fromUtf8(
               QJsonDocument(QJsonObject{{QStringLiteral("c"), 0}, {QStringLiteral("d"), payload}})
                   .toJson(QJsonDocument::Compact)) +
           QStringLiteral("/*\"\"*/");
}

QStringList names(const QString& prefix, int from, int to)
{
    // Both ends count: 6 to 10 gives five names, and a start beyond the end gives none.
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return out;
}

using TestSupport::drainMapRecords;

QStringList waitRecords(int count, int ms = 5000)
{
    // Polls every 20 ms, at most 250 times by default. A timeout returns what came so far, so the
    // caller's comparison fails and shows it; one drain may also bring more than the count asked
    // for.
    QStringList out;
    for (int waited = 0; out.size() < count && waited < ms; waited += 20) {
        QTest::qWait(20);
        out << drainMapRecords();
    }
    return out;
}

using TestSupport::drainLog;

} // namespace

class tst_ResponseQueue : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init()
    {
        QVERIFY(TestSupport::useTemporaryDatabase(m_dir));
        // The pipeline outlives a test function. One test below leaves a store step that refers to
        // its own local counter, so it has to be replaced before another body is processed.
        ResponseQueue::SetPipeline({}, {});
        ResponseQueue::Clear();
        NewLeadQueue::queue.Clear();
        RunLog::Clear();
    }
    void cleanup()
    {
        // Zero for both brings back the default bounds; the flood test relies on this after the
        // small limits of the test before it.
        ResponseQueue::SetLimits(0, 0);
        ResponseQueue::Shutdown();
        QVERIFY(!ResponseQueue::IsConsumerRunning());
    }

    void newRecordsInResponseOrder()
    {
        // 5 of the 20 results are known already.
        LeadList known =
            MapResultParser::Instance().ProcessData(makeBody(names(QStringLiteral("Shop"), 6, 10)));
        // Stored directly rather than through the queue, so these five never show up among the map
        // records.
        QCOMPARE(LeadStore::InsertNewLeads(known).size(), 5);
        ResponseQueue::Enqueue(makeBody(names(QStringLiteral("Shop"), 1, 20)));
        ResponseQueue::Enqueue(makeBody(names(QStringLiteral("Bare"), 1, 2), false));
        ResponseQueue::StartConsumer();
        ResponseQueue::StartConsumer(); // one consumer only
        // The 17 new ones: 5 before the known block, 10 after it and the 2 from the bare page.
        QStringList expected = names(QStringLiteral("Shop"), 1, 5) + names(QStringLiteral("Shop"), 11, 20) +
                               names(QStringLiteral("Bare"), 1, 2);
        QCOMPARE(waitRecords(expected.size()), expected);
        // A page that is only partly known gets no such line. Reading the log here also empties it
        // for the count further down.
        QVERIFY(!drainLog().contains(QStringLiteral("Already stored, skipped")));

        // A page of known results only: one log line and nothing for the table.
        ResponseQueue::Enqueue(makeBody(names(QStringLiteral("Shop"), 1, 3)));
        QTRY_COMPARE_WITH_TIMEOUT(ResponseQueue::Count(), 0, 3000);
        // An empty queue shows only that the body was taken out, so this leaves time for it to be
        // processed.
        QTest::qWait(300);
        QCOMPARE(drainMapRecords(), QStringList{});
        QCOMPARE(drainLog().count(QStringLiteral("Already stored, skipped")), 1);
        // 5 stored beforehand, 15 new from the first page and 2 bare ones; the repeated page added
        // none.
        QCOMPARE(LeadStore::SearchLeadRows().size(), 22);
    }

    // Each body keeps the task that was searching when it arrived, though it is stored later.
    void recordsKeepTheTaskThatFoundThem()
    {
        // All three bodies are queued before the consumer starts. If the source were read at
        // storing time, every record would carry the last, empty one.
        ResponseQueue::SetSource({"coffee", "Greece", "Attica", "Athens"});
        ResponseQueue::Enqueue(makeBody({QStringLiteral("Cafe One")}));
        ResponseQueue::SetSource({"tea", "Cyprus", {}, {}});
        ResponseQueue::Enqueue(makeBody({QStringLiteral("Tea Two")}));
        ResponseQueue::SetSource({});
        ResponseQueue::Enqueue(makeBody({QStringLiteral("Manual Three")}));
        ResponseQueue::StartConsumer();
        QCOMPARE(waitRecords(3).size(), 3);
        const LeadList rows = LeadStore::SearchLeadRows();
        QCOMPARE(rows.size(), 3);
        const auto source = [](const Lead& r) {
            return QStringList{r.SourceKeyword(), r.SourceCountry(), r.SourceState(), r.SourceCity()};
        };
        QCOMPARE(source(*rows[0]), QStringList({"coffee", "Greece", "Attica", "Athens"}));
        QCOMPARE(source(*rows[1]), QStringList({"tea", "Cyprus", "", ""}));
        // Checked with isNull because QString compares null and empty as equal, so a list
        // comparison could not tell them apart.
        QVERIFY(rows[2]->SourceKeyword().isNull() && rows[2]->SourceCountry().isNull());
    }

    void stopLeavesBodiesForTheNextConsumer()
    {
        ResponseQueue::StartConsumer();
        ResponseQueue::StopConsumer();
        // StopConsumer does not wait for the consumer to end. Bodies queued before it has ended
        // could still be taken by it.
        QTRY_VERIFY_WITH_TIMEOUT(!ResponseQueue::IsConsumerRunning(), 10000);
        for (int i = 1; i <= 3; ++i)
            ResponseQueue::Enqueue(makeBody({QStringLiteral("Waiting %1").arg(i)}));
        // Two poll intervals are long enough for a consumer that was still alive to take a body.
        QTest::qWait(2 * ResponseQueue::PollIntervalMs);
        QCOMPARE(ResponseQueue::Count(), 3);
        ResponseQueue::StartConsumer();
        ResponseQueue::StopConsumer();
        ResponseQueue::StartConsumer(); // a fresh one even while the old one winds down
        QCOMPARE(waitRecords(3), names(QStringLiteral("Waiting"), 1, 3));
    }

    void badBodiesGiveNothingAndALine()
    {
        // QJsonObject writes its keys sorted, so "c" comes first and the padding lands at the
        // front of the envelope, ahead of the payload.
        QString huge = makeBody({QStringLiteral("Huge")});
        huge.insert(huge.indexOf(QStringLiteral("\"c\"")),
                    QStringLiteral("\"pad\":\"%1\",").arg(QString(10 * 1024 * 1024, QLatin1Char('x'))));
        const QStringList bodies{
            QStringLiteral("not json at all {{{"),
            QStringLiteral(")]}'"),
            QStringLiteral("{\"d\": 5}/*\"\"*/"),
            QStringLiteral("{\"c\":0,\"d\":\")]}'\\n[1,2,3]\"}/*\"\"*/"), // a root of another layout
            QString(10 * 1024 * 1024, QLatin1Char('[')),
            QString(),
        };
        // ProcessBody is called directly, with no consumer, so records and log lines can be
        // checked as soon as it returns.
        DiagCapture diag;
        for (const QString& b : bodies)
            ResponseQueue::ProcessBody(b);
        ResponseQueue::ProcessBody(huge); // a real page padded to 10 MB still reads
        diag.stop();
        QCOMPARE(drainMapRecords(), QStringList{QStringLiteral("Huge")});
        // One zero-records line for each of the six bad bodies; the padded page must not add a
        // seventh.
        QCOMPARE(diag.lines().filter(QStringLiteral("解析到商家数据 0 条")).size(), bodies.size());
    }

    // With nothing consuming, the queue stops at its bound in bodies and in bytes: later bodies
    // are refused with a line, and what is taken out makes room again.
    void queueIsBounded_data()
    {
        QTest::addColumn<qsizetype>("maxBodies");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("accepted");
        // Each body below is 1000 characters, 2000 bytes of text.
        QTest::newRow("by bodies") << qsizetype(3) << qint64(1024 * 1024) << 3;
        // Two bodies make 4000 bytes; a third would reach 6000 and pass the 5000 allowed.
        QTest::newRow("by bytes") << qsizetype(100) << qint64(5000) << 2;
        // The bound itself is still allowed: the third body brings the total to exactly 6000.
        QTest::newRow("exactly full by bytes") << qsizetype(100) << qint64(6000) << 3;
    }
    void queueIsBounded()
    {
        QFETCH(qsizetype, maxBodies);
        QFETCH(qint64, maxBytes);
        QFETCH(int, accepted);
        ResponseQueue::SetLimits(maxBodies, maxBytes);
        const QString body(1000, QLatin1Char('b'));
        DiagCapture diag;
        int taken = 0;
        for (int i = 0; i < 6; ++i)
            taken += ResponseQueue::Enqueue(body) ? 1 : 0;
        diag.stop();
        QCOMPARE(taken, accepted);
        QCOMPARE(ResponseQueue::Count(), qsizetype(accepted));
        QCOMPARE(ResponseQueue::QueuedBytes(), qint64(accepted) * 2000);
        // Each refusal writes its own line: 3 of the 6 offers by bodies, 4 in the 5000 byte case.
        QCOMPARE(diag.lines().filter(QStringLiteral("Response queue full")).size(), 6 - accepted);

        // Taking one body out makes room for exactly one more. With 5000 bytes the total goes from
        // 4000 to 2000 and back to 4000, and the next body is refused again.
        QVERIFY(ResponseQueue::TryDequeue().has_value());
        QCOMPARE(ResponseQueue::QueuedBytes(), qint64(accepted - 1) * 2000);
        QVERIFY(ResponseQueue::Enqueue(body));
        QVERIFY(!ResponseQueue::Enqueue(body));
        ResponseQueue::Clear();
        // Clear has to reset the byte total along with the bodies, or the next Enqueue would be
        // refused on an empty queue.
        QCOMPARE(ResponseQueue::QueuedBytes(), qint64(0));
        QVERIFY(ResponseQueue::Enqueue(body));
    }

    // 200 bodies of 1 Mi characters with nothing consuming: the defaults stop the flood.
    void defaultBoundsStopAFlood()
    {
        // Each body takes 2 MiB as UTF-16, so the 200 offer 400 MiB in all.
        const QString body(1024 * 1024, QLatin1Char('r'));
        int taken = 0;
        DiagCapture diag;
        for (int i = 0; i < 200; ++i)
            taken += ResponseQueue::Enqueue(body) ? 1 : 0;
        diag.stop();
        // The lower limit guards against defaults too tight for real use: at least 21 bodies, 42
        // MiB, must fit.
        QVERIFY(taken > 20 && taken < 200);
        QVERIFY(ResponseQueue::QueuedBytes() <= ResponseQueue::DefaultMaxBytes);
        QCOMPARE(diag.lines().filter(QStringLiteral("Response queue full")).size(), 200 - taken);
        ResponseQueue::Clear();
    }

    void failingStepLosesOnlyItsBody()
    {
        int calls = 0;
        // Only the first call throws, so the body queued first is lost and the second goes to the
        // real store. The consumer has to survive the exception to reach it.
        ResponseQueue::SetPipeline({}, [&calls](const LeadList& l) {
            if (++calls == 1)
                throw std::runtime_error("disk full");
            return LeadStore::InsertLeads(l);
        });
        ResponseQueue::Enqueue(makeBody({QStringLiteral("Lost")}));
        ResponseQueue::Enqueue(makeBody({QStringLiteral("Kept")}));
        DiagCapture diag;
        ResponseQueue::StartConsumer();
        // Bodies are handled in order, so once "Kept" arrives the failure line for "Lost" has been
        // written.
        const QStringList got = waitRecords(1);
        diag.stop();
        QCOMPARE(got, QStringList{QStringLiteral("Kept")});
        QCOMPARE(diag.lines().filter(QStringLiteral("Processing a map response failed: disk full")).size(),
                 1);
    }
    // A store that refuses the records is a failure in the run log, not a page of known places.
    void failedStoreIsNotReportedAsDuplicates()
    {
        RunLog::Clear();
        // The empty list alone would look just like a page with nothing new; only the failed
        // result beside it tells the two apart.
        ResponseQueue::SetPipeline({}, [](const LeadList&) {
            return StoreRead<LeadList>{{}, StoreResult::Failed(QStringLiteral("disk I/O error"))};
        });
        ResponseQueue::Enqueue(makeBody({QStringLiteral("Refused")}));
        ResponseQueue::StartConsumer();
        QStringList log;
        // Lines are taken out of the log as they are read, so they are gathered here for the
        // checks below.
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (const auto line = RunLog::TryTake())
                    log << *line;
                return !log.isEmpty();
            },
            10000));
        ResponseQueue::StopConsumer();
        ResponseQueue::SetPipeline({}, {});
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains(QStringLiteral("failed")) &&
                     log.first().contains(QStringLiteral("disk I/O error")),
                 qPrintable(log.first()));
    }
};

// The waits need an event loop but no window, so a core application is enough.
QTEST_GUILESS_MAIN(tst_ResponseQueue)
#include "tst_ResponseQueue.moc"
