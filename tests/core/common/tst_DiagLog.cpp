// The diagnostic log file: whole time-stamped lines, rotated at its size cap with a fixed number of
// files kept, and the terminal only on request.
#include "../storage/DiagCapture.h"
#include "common/Diag.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <vector>

// The log file and the terminal switch belong to the process, not to an object, so the slots share
// them and rely on cleanup() between them.
class tst_DiagLog : public QObject
{
    Q_OBJECT

    static QStringList lines(const QString& path)
    {
        // A file that cannot be opened gives an empty list. Empty parts are skipped, so the line
        // end after the last line does not count as one more line.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    // Runs after each slot, a failed one included. Without it a slot that stopped half way would
    // leave its file open and the next slot's lines would go there.
    void cleanup()
    {
        Diag::CloseLogFile();
        Diag::SetTerminal(false);
    }

    void linesGoToTheFileAndTheTerminalOnlyOnRequest()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("trevasko.log");
        QVERIFY(Diag::OpenLogFile(path));
        {
            DiagCapture terminal;
            Diag::Line("quiet line");
            Diag::SetTerminal(true);
            Diag::Line("verbose line");
            // The capture is stopped before its lines are read. The switch affects only what
            // follows it, so the quiet line is in the file but not here.
            terminal.stop();
            QCOMPARE(terminal.lines(), QStringList{"verbose line"});
        }
        const QStringList written = lines(path);
        QCOMPARE(written.size(), 2);
        const QRegularExpression stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (quiet|verbose) line$)");
        for (const QString& l : written)
            QVERIFY2(stamped.match(l).hasMatch(), qPrintable(l));

        // Closed, the lines are back on standard output.
        Diag::CloseLogFile();
        // The switch is off again, so the next line reaches standard output only because no file
        // is open.
        Diag::SetTerminal(false);
        DiagCapture terminal;
        Diag::Line("after close");
        terminal.stop();
        QCOMPARE(terminal.lines(), QStringList{"after close"});
        QCOMPARE(lines(path).size(), 2);
    }

    void rotatesAtTheCapAndKeepsThreeFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("trevasko.log");
        // Each line has at least 80 characters, so 1000 lines make over 80,000 bytes against 3 *
        // 4096 = 12,288 that may be kept. Many rotations therefore happen while the threads are
        // writing.
        const qint64 cap = 4096;
        QVERIFY(Diag::OpenLogFile(path, cap, 3));
        // From four threads at once: every line stays whole.
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < 250; ++i)
                    Diag::Line(QStringLiteral("writer %1 line %2 ").arg(t).arg(i) +
                               QString(40, QLatin1Char('x')));
            });
        for (auto& w : writers)
            w.join();
        Diag::CloseLogFile();

        QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        // The limit of three includes the current file, so the highest suffix is 2.
        QCOMPARE(files, QStringList({"trevasko.log", "trevasko.log.1", "trevasko.log.2"}));
        // The first two words are the date and the time. Two lines mixed together or one cut at a
        // rotation would break the exact run of 40 x.
        const QRegularExpression whole(R"(^\S+ \S+ writer \d line \d+ x{40}$)");
        for (const QString& name : files) {
            QVERIFY2(QFileInfo(dir.filePath(name)).size() <= cap, qPrintable(name));
            for (const QString& l : lines(dir.filePath(name)))
                QVERIFY2(whole.match(l).hasMatch(), qPrintable(l));
        }
        // The newest lines are in the current file; the oldest went.
        QVERIFY(lines(path).last().contains(" line 249 "));
        QVERIFY(!lines(dir.filePath("trevasko.log.2")).join('\n').contains(" line 0 x"));
    }

    void aFileThatCannotBeOpenedLeavesTheTerminal()
    {
        QTemporaryDir dir;
        // Missing parent folders are not created; the open fails and reports it.
        QVERIFY(!Diag::OpenLogFile(dir.filePath("no/such/folder/trevasko.log")));
        DiagCapture terminal;
        Diag::Line("still seen");
        terminal.stop();
        QCOMPARE(terminal.lines(), QStringList{"still seen"});
    }
};

QTEST_MAIN(tst_DiagLog)
#include "tst_DiagLog.moc"
