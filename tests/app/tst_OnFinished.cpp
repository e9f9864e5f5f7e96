// The continuation helper that runs UI-side work once a pool future has finished.
#include "OnFinished.h"

#include <memory>
#include <optional>
#include <QCoreApplication>
#include <QException>
#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <stdexcept>

class tst_OnFinished : public QObject
{
    Q_OBJECT

private slots:
    void continuationRunsOnTheGuardsThreadWithTheResult()
    {
        QObject guard;
        std::optional<int> seen;
        QThread* ranOn = nullptr;
        QThread* workedOn = nullptr;
        // Both lambdas write to locals of this test by reference, so the test must not return
        // before the continuation has run; the wait below sees to that.
        runOnPool(
            &guard,
            [&workedOn] {
                workedOn = QThread::currentThread();
                return 42;
            },
            [&](const QFuture<int>& f) {
                seen = f.result();
                ranOn = QThread::currentThread();
            });
        QVERIFY(!seen); // never inline: the caller's code after the call runs first
        QTRY_VERIFY(seen.has_value());
        QCOMPARE(*seen, 42);
        QCOMPARE(ranOn, guard.thread());
        QVERIFY(workedOn != guard.thread());
    }

    void aGuardGoneFirstDropsTheContinuation()
    {
        // Keeps the work unfinished until the guard is destroyed. Released earlier, the
        // continuation could run while its guard still exists.
        QSemaphore release;
        bool ran = false;
        auto guard = std::make_unique<QObject>();
        QFuture<void> work = QtConcurrent::run([&release] { release.acquire(); });
        onFinished(work, guard.get(), [&ran](const QFuture<void>&) { ran = true; });
        guard.reset();
        release.release();
        work.waitForFinished();
        QCoreApplication::processEvents();
        // A continuation that was wrongly kept would arrive as an event, so the loop gets time to
        // deliver it before the check.
        QTest::qWait(50);
        QVERIFY(!ran);
    }

    void anExceptionOfTheWorkReachesTheContinuation()
    {
        QObject guard;
        std::optional<QString> error;
        runOnPool(
            &guard, []() -> int { throw std::runtime_error("disk full"); },
            [&error](const QFuture<int>& f) {
                try {
                    // QFuture hands on an exception that is not a QException wrapped in
                    // QUnhandledException. The inner handler unwraps it, and the outer one reads
                    // the original text.
                    try {
                        (void)f.result();
                        // An empty text means the work did not throw, whereas an unset value means
                        // the continuation has not run.
                        error = QString();
                    } catch (const QUnhandledException& wrapped) {
                        std::rethrow_exception(wrapped.exception());
                    }
                } catch (const std::exception& e) {
                    error = QString::fromUtf8(e.what());
                }
            });
        QTRY_VERIFY(error.has_value());
        QCOMPARE(*error, QString("disk full"));
    }
};

// No widgets are used, so a QCoreApplication is enough to deliver the continuations.
QTEST_GUILESS_MAIN(tst_OnFinished)
#include "tst_OnFinished.moc"
