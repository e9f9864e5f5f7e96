#include "XlsSheetReader.h"

#include "export/WorkbookLimits.h"
#include "export/XlsDeclaredCells.h"
#include "export/XlsxSheetReader.h"

#include <QFile>
#include <QFileInfo>

#include <freexl.h>

QString XlsSheetReader::ErrorText(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: return QStringLiteral("the .xls file does not exist or is not accessible for reading");
    case FREEXL_INSUFFICIENT_MEMORY: return QStringLiteral("not enough memory");
    case FREEXL_INVALID_CFBF_HEADER: return QStringLiteral("the file does not contain a valid CFBF header (not an .xls workbook)");
    case FREEXL_CFBF_READ_ERROR: return QStringLiteral("read error: a corrupt or invalid .xls file");
    case FREEXL_CFBF_SEEK_ERROR: return QStringLiteral("seek error: a corrupt or invalid .xls file");
    case FREEXL_CFBF_INVALID_SIGNATURE: return QStringLiteral("the CFBF header is broken or corrupted");
    case FREEXL_CFBF_INVALID_SECTOR_SIZE: return QStringLiteral("the CFBF header has an invalid sector size");
    case FREEXL_CFBF_EMPTY_FAT_CHAIN: return QStringLiteral("the CFBF header has an empty FAT chain");
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY: return QStringLiteral("the file contains an invalid File Allocation Table record");
    case FREEXL_BIFF_INVALID_BOF: return QStringLiteral("the file contains an invalid BIFF format entry");
    case FREEXL_BIFF_INVALID_SST: return QStringLiteral("the file contains an invalid Shared String Table");
    case FREEXL_BIFF_ILLEGAL_SST_INDEX: return QStringLiteral("a Shared String Table entry is not available");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return QStringLiteral("the file does not contain a valid BIFF workbook");
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX: return QStringLiteral("the workbook has no worksheet");
    case FREEXL_INVALID_CHARACTER: return QStringLiteral("an illegal character for the declared charset");
    case FREEXL_UNSUPPORTED_CHARSET: return QStringLiteral("the workbook's charset is not supported");
    case FREEXL_ILLEGAL_CELL_ROW_COL: return QStringLiteral("a cell is outside the valid range of the sheet");
    case FREEXL_ILLEGAL_RK_VALUE: return QStringLiteral("an RK number cannot be converted: a corrupt file");
    case FREEXL_INVALID_MINI_STREAM: return QStringLiteral("the MiniFAT stream is invalid: a corrupt file");
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY: return QStringLiteral("the MiniFAT stream contains an invalid entry: a corrupt file");
    case FREEXL_CRAFTED_FILE: return QStringLiteral("a severely corrupted (possibly crafted) file");
    default: return QStringLiteral("FreeXL error %1").arg(code);
    }
}

namespace {

bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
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

} // namespace

bool XlsSheetReader::ReadFirstSheet(const QString& filePath, const SheetRowSink& sink, QString* error)
{
    // FreeXL opens by name; check readability first for a clearer message.
    {
        QFile probe(filePath);
        if (!probe.open(QIODevice::ReadOnly))
            return failWith(error, probe.errorString());
        // The same bound as for .xlsx files; FreeXL keeps the whole workbook in memory.
        if (probe.size() > XlsxSheetReader::Limits().fileBytes)
            return failWith(error, QStringLiteral("The workbook is larger than %1 MB.").arg(XlsxSheetReader::Limits().fileBytes >> 20));
        if (probe.peek(4) == QByteArray("PK\x03\x04", 4))
            return failWith(error, QStringLiteral("The file is an XLSX workbook, not an Excel 97-2003 workbook (.xls)."));
        // FreeXL sets aside every cell of the declared sheet ranges as it opens the file.
        const QByteArray bytes = probe.readAll();
        if (probe.error() != QFileDevice::NoError)
            return failWith(error, probe.errorString());
        const XlsDeclaredCells::Result declared = XlsDeclaredCells::Count(bytes);
        if (!declared.ok)
            return failWith(error, QStringLiteral("The .xls workbook cannot be read: %1.").arg(declared.error));
        const qint64 budget = WorkbookLimits::LegacyCellBudget(bytes.size());
        if (declared.cells > budget)
            return failWith(error, WorkbookLimits::LegacyRangeTooLarge(declared.cells, budget));
    }
    Handle handle;
    const QByteArray name = QFile::encodeName(QFileInfo(filePath).absoluteFilePath());
    int rc = freexl_open(name.constData(), &handle.h);
    if (rc != FREEXL_OK)
        return failWith(error, ErrorText(rc));
    if (!handle.h)
        return failWith(error, ErrorText(FREEXL_BIFF_WORKBOOK_NOT_FOUND));
    unsigned int sheets = 0;
    rc = freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &sheets);
    if (rc != FREEXL_OK)
        return failWith(error, ErrorText(rc));
    if (sheets == 0)
        return failWith(error, ErrorText(FREEXL_BIFF_ILLEGAL_SHEET_INDEX));
    rc = freexl_select_active_worksheet(handle.h, 0);
    if (rc != FREEXL_OK)
        return failWith(error, ErrorText(rc));
    unsigned int rows = 0;
    unsigned short columns = 0;
    rc = freexl_worksheet_dimensions(handle.h, &rows, &columns);
    if (rc != FREEXL_OK)
        return failWith(error, ErrorText(rc));

    for (unsigned int r = 0; r < rows; ++r) {
        SheetRow row;
        row.index = static_cast<int>(r);
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell{};
            rc = freexl_get_cell_value(handle.h, r, c, &cell);
            if (rc != FREEXL_OK)
                return failWith(error, ErrorText(rc));
            QString text;
            switch (cell.type) {
            case FREEXL_CELL_NULL: continue;
            case FREEXL_CELL_INT: text = QString::number(cell.value.int_value); break;
            case FREEXL_CELL_DOUBLE:
                text = XlsxSheetReader::NumberText(QString::number(cell.value.double_value, 'g', 17));
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: text = QString::fromUtf8(cell.value.text_value ? cell.value.text_value : ""); break;
            default: continue;
            }
            if (text.size() > WorkbookLimits::MaxCellChars)
                return failWith(error, WorkbookLimits::CellTooLong(WorkbookLimits::MaxCellChars));
            row.cells.append({static_cast<int>(c), text});
        }
        if (!sink(row))
            break;
    }
    return true;
}
