/*
 * Reads a sheet by starting a separate reader program and decoding the frames from its standard
 * output. ReadFirstSheet() probes the file, settles the limits, starts the child and then
 * alternates between feeding the decoder and passing finished rows to the sink, all on the calling
 * thread. Afterwards it weighs the child's own refusal, its exit state and the completeness of the
 * stream, in that order. The options are the only state shared between calls, and a mutex guards
 * them.
 */
#include "XlsSheetReader.h"

#include "common/Lang.h"
#include "export/WorkbookLimits.h"
#include "export/XlsFrames.h"
#include "export/XlsxSheetReader.h"
#include "platform/Platform.h"

#include <freexl.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>

// The texts are fixed English and do not pass through Lang::T. A code without a case still reaches
// the user as its number.
QString XlsSheetReader::ErrorText(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("the .xls file does not exist or is not accessible for reading");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("not enough memory");
    case FREEXL_INVALID_CFBF_HEADER:
        return QStringLiteral("the file does not contain a valid CFBF header (not an .xls workbook)");
    case FREEXL_CFBF_READ_ERROR:
        return QStringLiteral("read error: a corrupt or invalid .xls file");
    case FREEXL_CFBF_SEEK_ERROR:
        return QStringLiteral("seek error: a corrupt or invalid .xls file");
    case FREEXL_CFBF_INVALID_SIGNATURE:
        return QStringLiteral("the CFBF header is broken or corrupted");
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
        return QStringLiteral("the CFBF header has an invalid sector size");
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
        return QStringLiteral("the CFBF header has an empty FAT chain");
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
        return QStringLiteral("the file contains an invalid File Allocation Table record");
    case FREEXL_BIFF_INVALID_BOF:
        return QStringLiteral("the file contains an invalid BIFF format entry");
    case FREEXL_BIFF_INVALID_SST:
        return QStringLiteral("the file contains an invalid Shared String Table");
    case FREEXL_BIFF_ILLEGAL_SST_INDEX:
        return QStringLiteral("a Shared String Table entry is not available");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("the file does not contain a valid BIFF workbook");
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
        return QStringLiteral("the workbook has no worksheet");
    case FREEXL_INVALID_CHARACTER:
        return QStringLiteral("an illegal character for the declared charset");
    case FREEXL_UNSUPPORTED_CHARSET:
        return QStringLiteral("the workbook's charset is not supported");
    case FREEXL_ILLEGAL_CELL_ROW_COL:
        return QStringLiteral("a cell is outside the valid range of the sheet");
    case FREEXL_ILLEGAL_RK_VALUE:
        return QStringLiteral("an RK number cannot be converted: a corrupt file");
    case FREEXL_INVALID_MINI_STREAM:
        return QStringLiteral("the MiniFAT stream is invalid: a corrupt file");
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
        return QStringLiteral("the MiniFAT stream contains an invalid entry: a corrupt file");
    case FREEXL_CRAFTED_FILE:
        return QStringLiteral("a severely corrupted (possibly crafted) file");
    default:
        return QStringLiteral("FreeXL error %1").arg(code);
    }
}

namespace {

// Guards `options`; readers take a copy under the lock, so a later SetOptions() does not change
// what they hold.
QMutex optionsMutex;
XlsSheetReader::ChildOptions options;

// Returns false so that a caller can set the text and leave in one statement; a null `error` drops
// the text.
bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// `why` ends the sentence, so it brings its own full stop.
QString notRead(const QString& why)
{
    return Lang::T(QStringLiteral("Workbook_xls_not_read"),
                   QStringLiteral("The workbook could not be read: %1"))
        .arg(why);
}

// The shift turns bytes into whole megabytes, rounded down: 805306368 gives 768.
QString memoryText(qint64 bytes)
{
    return notRead(Lang::T(QStringLiteral("Workbook_xls_reader_memory"),
                           QStringLiteral("reading it needs more than %1 MB of memory."))
                       .arg(WorkbookLimits::Grouped(bytes >> 20)));
}

// What the child's refusal means, in the user's language.
QString failureText(const XlsFrames::Failure& f, qint64 memoryBytes)
{
    using XlsFrames::Code;
    switch (f.code) {
    case Code::OpenFailed:
        return f.detail;
    case Code::FileTooLarge:
        return QStringLiteral("The workbook is larger than %1 MB.").arg(f.a >> 20);
    case Code::IsXlsx:
        return QStringLiteral("The file is an XLSX workbook, not an Excel 97-2003 workbook (.xls).");
    case Code::Damaged:
        return QStringLiteral("The .xls workbook cannot be read: %1.").arg(f.detail);
    case Code::RangeTooLarge:
        return WorkbookLimits::LegacyRangeTooLarge(f.a, f.b);
    case Code::FreeXl:
        // Running out of memory inside FreeXL gets the same message as the child's own OutOfMemory
        // code, with the limit that was set for this read.
        if (f.a == FREEXL_INSUFFICIENT_MEMORY)
            return memoryText(memoryBytes);
        return XlsSheetReader::ErrorText(int(f.a));
    case Code::CellTooLong:
        return WorkbookLimits::CellTooLong(f.a);
    case Code::OutOfMemory:
        return memoryText(memoryBytes);
    // A wrong call is no property of the workbook, so its detail goes into the general message
    // below.
    case Code::Usage:
        break;
    }
    return notRead(Lang::T(QStringLiteral("Workbook_xls_reader_bad_answer"),
                           QStringLiteral("the reader's answer is damaged (%1)."))
                       .arg(f.detail));
}

} // namespace

XlsSheetReader::ChildOptions XlsSheetReader::Options()
{
    QMutexLocker lock(&optionsMutex);
    return options;
}

void XlsSheetReader::SetOptions(const ChildOptions& o)
{
    QMutexLocker lock(&optionsMutex);
    options = o;
}

// Only picks a path and does not test it; ReadFirstSheet() does that. Without a QCoreApplication
// there is no program directory to look in, and the result may be empty.
QString XlsSheetReader::ReaderProgram()
{
    const QString chosen = Options().program;
    if (!chosen.isEmpty())
        return chosen;
    // The build tree's tests and benchmarks name the reader of their build.
    const QString fromEnvironment = qEnvironmentVariable("TREVASKO_XLS_READER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("trevasko-xls-reader"));
}

// A file of 10 MB is allowed 768 + 30 = 798 MB. A negative size counts as zero.
qint64 XlsSheetReader::MemoryLimitFor(qint64 fileBytes)
{
    // The libraries, the file read whole for the check of its ranges, FreeXL's copy of the stream and
    // its cells (at most the legacy cell budget, 16 bytes each).
    return (768LL << 20) + 3 * std::max<qint64>(fileBytes, 0);
}

bool XlsSheetReader::ReadFirstSheet(const QString& filePath, const SheetRowSink& sink, QString* error)
{
    // The checks that need no parsing stay here, for a clear message without a process.
    qint64 fileBytes = 0;
    {
        QFile probe(filePath);
        if (!probe.open(QIODevice::ReadOnly))
            return failWith(error, probe.errorString());
        // The size serves twice: for the cap here and for the child's memory limit below.
        fileBytes = probe.size();
        if (fileBytes > XlsxSheetReader::Limits().fileBytes)
            return failWith(error, QStringLiteral("The workbook is larger than %1 MB.")
                                       .arg(XlsxSheetReader::Limits().fileBytes >> 20));
        // These four bytes open a ZIP package, which is what an .xlsx file is. A file shorter than
        // that simply does not match.
        if (probe.peek(4) == QByteArray("PK\x03\x04", 4))
            return failWith(
                error, QStringLiteral("The file is an XLSX workbook, not an Excel 97-2003 workbook (.xls)."));
    }

    const ChildOptions o = Options();
    const QString program = ReaderProgram();
    // Any negative option means "derive it from the file"; zero counts as a set value.
    const qint64 memory = o.memoryBytes >= 0 ? o.memoryBytes : MemoryLimitFor(fileBytes);
    // At least 1 ms, because QProcess takes a wait of -1 as waiting without end.
    const int timeLimit = std::max(1, o.timeLimitMs);
    const QString missing = Lang::T(QStringLiteral("Workbook_xls_reader_missing"),
                                    QStringLiteral("the reader program %1 cannot be started (%2)."));
    // The two-argument arg() fills both places in one pass, so a "%2" inside the program's path is
    // left as it is.
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return failWith(error, notRead(missing.arg(program, QStringLiteral("not found"))));

    // Starts before the child does, so its start-up counts towards the limit. The limits object
    // below gets whole seconds plus two: 30000 ms gives 32.
    QElapsedTimer clock;
    clock.start();
    // Outlives the child, whose job it may hold.
    Platform::ChildLimits limits(memory, timeLimit / 1000 + 2);
    QProcess child;
    child.setProgram(program);
    // A list, never a command line: no shell sees the file's name.
    child.setArguments({QFileInfo(filePath).absoluteFilePath()});
    // Only standard output carries the answer. With null devices the child finds its input at an
    // end, and its error text does not pile up in the parent.
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    // Prepare() has to come before the start and Confine() after it, as the one takes the
    // configured process and the other the running one.
    limits.Prepare(child);
    child.start(QIODevice::ReadOnly);
    if (!child.waitForStarted(timeLimit))
        return failWith(error, notRead(missing.arg(program, child.errorString())));

    // Waits after the kill so that the process is gone before the QProcess is destroyed; does
    // nothing if the child has already ended.
    auto stop = [&child] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(5000);
        }
    };
    if (!limits.Confine(child)) {
        stop(); // never let the reader run without its bounds
        return failWith(error, notRead(missing.arg(program, QStringLiteral("its limits cannot be set"))));
    }
    XlsFrames::Decoder decoder;
    // Hands on every complete event; false when the read is over (its answer in `result`).
    bool result = false;
    // `over` means the answer is settled and the child can be stopped. `refused` only notes a
    // Failure frame: reading goes on, so stray bytes after that frame are still caught as a
    // damaged stream.
    bool over = false;
    bool refused = false;
    auto drain = [&] {
        for (;;) {
            switch (decoder.Next()) {
            case XlsFrames::Decoder::Event::NeedMore:
                return;
            case XlsFrames::Decoder::Event::Row:
                // A sink that returns false ends the read as a success, and `error` is left
                // untouched.
                if (!sink(decoder.Row())) {
                    result = true; // the caller has what it wants
                    over = true;
                    return;
                }
                break;
            // Leaves the switch but not the loop, so the next call of Next() can find bytes after
            // the end mark.
            case XlsFrames::Decoder::Event::End:
                break;
            case XlsFrames::Decoder::Event::Failure:
                refused = true;
                break;
            case XlsFrames::Decoder::Event::Bad:
                result = failWith(error, notRead(decoder.Reason()));
                over = true;
                return;
            }
        }
    };

    while (!over) {
        // The sink runs inside this loop, so the time it takes is counted too.
        const qint64 left = timeLimit - clock.elapsed();
        if (left <= 0) {
            stop();
            const QString seconds = QString::number(timeLimit / 1000.0, 'g', 3);
            return failWith(error, notRead(Lang::T(QStringLiteral("Workbook_xls_reader_timeout"),
                                                   QStringLiteral("reading it took longer than %1 seconds."))
                                               .arg(seconds)));
        }
        // Both conditions are needed: a child that has ended may have left output that is not yet
        // taken.
        if (child.bytesAvailable() == 0 && child.state() == QProcess::NotRunning)
            break;
        // Waits 250 ms at most, or less near the limit: with 100 ms left it waits 100. A wait that
        // brings nothing is harmless, since Feed() ignores an empty piece.
        child.waitForReadyRead(int(std::min<qint64>(left, 250)));
        decoder.Feed(child.readAll());
        drain();
    }
    // The child may still be writing here, either because the sink has enough or because the
    // stream is broken.
    if (over) {
        stop();
        return result;
    }
    // The child has ended and everything it wrote has been taken.
    decoder.Feed(child.readAll());
    drain();
    // No stop() is needed, as the child has already ended.
    if (over)
        return result;
    // Comes before the exit checks because the child's stated reason says more than an exit code.
    if (refused)
        return failWith(error, failureText(decoder.Failure(), memory));
    if (child.exitStatus() == QProcess::CrashExit)
        return failWith(
            error, notRead(Lang::T(QStringLiteral("Workbook_xls_reader_crashed"),
                                   QStringLiteral("the reader stopped on a fault in the file, which may be "
                                                  "damaged or crafted."))));
    // Refuses the read even if an End frame arrived.
    if (child.exitCode() != 0)
        return failWith(error,
                        notRead(Lang::T(QStringLiteral("Workbook_xls_reader_no_answer"),
                                        QStringLiteral("the reader ended without an answer (exit code %1)."))
                                    .arg(child.exitCode())));
    // Catches a child that exits with 0 but never sent its End frame. The rows have reached the
    // sink by now, so a false result here comes after them.
    if (!decoder.Finish())
        return failWith(error, notRead(decoder.Reason()));
    return true;
}
