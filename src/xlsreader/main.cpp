// trevasko-xls-reader FILE: reads the first worksheet of a legacy .xls workbook with FreeXL and
// writes its rows as frames (export/XlsFrames.h) on standard output. The program starts it for
// every .xls import with a time and memory limit; FreeXL 1.0.6 reads out of bounds on some crafted
// files, and here that ends this process alone.
#include "export/WorkbookLimits.h"
#include "export/XlsDeclaredCells.h"
#include "export/XlsFrames.h"
#include "export/XlsxSheetReader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <freexl.h>
#include <new>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

using XlsFrames::Code;

void put(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

int refuse(Code code, qint64 a = 0, qint64 b = 0, const QString& detail = QString())
{
    put(XlsFrames::EncodeFailure(code, a, b, detail));
    std::fflush(stdout);
    return 1;
}

struct Handle
{
    const void* h = nullptr;
    ~Handle()
    {
        if (h)
            freexl_close(h);
    }
};

// The checks that need no parsing, then the declared ranges, before FreeXL allocates for them.
int checkFile(const QString& path, qint64* declaredCells)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(Code::OpenFailed, 0, 0, file.errorString());
    const qint64 cap = XlsxSheetReader::Limits().fileBytes;
    if (file.size() > cap)
        return refuse(Code::FileTooLarge, cap);
    if (file.peek(4) == QByteArray("PK\x03\x04", 4))
        return refuse(Code::IsXlsx);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return refuse(Code::OpenFailed, 0, 0, file.errorString());
    const XlsDeclaredCells::Result declared = XlsDeclaredCells::Count(bytes);
    if (!declared.ok)
        return refuse(Code::Damaged, 0, 0, declared.error);
    const qint64 budget = WorkbookLimits::LegacyCellBudget(bytes.size());
    if (declared.cells > budget)
        return refuse(Code::RangeTooLarge, declared.cells, budget);
    *declaredCells = declared.cells;
    return 0;
}

// FreeXL reports a failed allocation as whatever error the half-read file then gives. When the
// cells it sets aside for the declared ranges (16 bytes each) cannot be had within the memory
// limit, the limit was the cause.
int refuseFreexl(int rc, qint64 declaredCells)
{
    bool memory = rc == FREEXL_INSUFFICIENT_MEMORY || errno == ENOMEM;
    if (!memory && declaredCells > 0) {
        void* probe = std::malloc(size_t(declaredCells) * 16);
        memory = !probe;
        std::free(probe);
    }
    return memory ? refuse(Code::OutOfMemory) : refuse(Code::FreeXl, rc);
}

int readSheet(const QString& path, qint64 declaredCells)
{
    Handle handle;
    const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    errno = 0;
    int rc = freexl_open(name.constData(), &handle.h);
    if (rc != FREEXL_OK)
        return refuseFreexl(rc, declaredCells);
    if (!handle.h)
        return refuseFreexl(FREEXL_BIFF_WORKBOOK_NOT_FOUND, declaredCells);
    unsigned int sheets = 0;
    rc = freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &sheets);
    if (rc != FREEXL_OK)
        return refuseFreexl(rc, declaredCells);
    if (sheets == 0)
        return refuseFreexl(FREEXL_BIFF_ILLEGAL_SHEET_INDEX, declaredCells);
    rc = freexl_select_active_worksheet(handle.h, 0);
    if (rc != FREEXL_OK)
        return refuseFreexl(rc, declaredCells);
    unsigned int rows = 0;
    unsigned short columns = 0;
    rc = freexl_worksheet_dimensions(handle.h, &rows, &columns);
    if (rc != FREEXL_OK)
        return refuseFreexl(rc, declaredCells);
    if (rows > unsigned(WorkbookLimits::MaxRows))
        return refuse(Code::FreeXl, FREEXL_ILLEGAL_CELL_ROW_COL);

    quint32 sent = 0;
    for (unsigned int r = 0; r < rows; ++r) {
        SheetRow row;
        row.index = static_cast<int>(r);
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell{};
            rc = freexl_get_cell_value(handle.h, r, c, &cell);
            if (rc != FREEXL_OK)
                return refuseFreexl(rc, declaredCells);
            QString text;
            switch (cell.type) {
            case FREEXL_CELL_NULL:
                continue;
            case FREEXL_CELL_INT:
                text = QString::number(cell.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                text = XlsxSheetReader::NumberText(QString::number(cell.value.double_value, 'g', 17));
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                text = QString::fromUtf8(cell.value.text_value ? cell.value.text_value : "");
                break;
            default:
                continue;
            }
            if (text.size() > WorkbookLimits::MaxCellChars)
                return refuse(Code::CellTooLong, WorkbookLimits::MaxCellChars);
            row.cells.append({static_cast<int>(c), text});
        }
        put(XlsFrames::EncodeRow(row));
        ++sent;
    }
    put(XlsFrames::EncodeEnd(sent));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    put(QByteArray(XlsFrames::Magic, XlsFrames::MagicSize));
    if (argc != 2)
        return refuse(Code::Usage, 0, 0, QStringLiteral("usage: trevasko-xls-reader FILE"));
    // Lets the tests hold the reader still to see the parent's time limit act.
    if (const int ms = qEnvironmentVariableIntValue("TREVASKO_XLS_READER_SLEEP_MS"); ms > 0)
        QThread::msleep(ulong(ms));
    const QString path = QFile::decodeName(argv[1]);
    try {
        qint64 declaredCells = 0;
        if (const int rc = checkFile(path, &declaredCells))
            return rc;
        return readSheet(path, declaredCells);
    } catch (const std::bad_alloc&) {
        return refuse(Code::OutOfMemory);
    }
}
