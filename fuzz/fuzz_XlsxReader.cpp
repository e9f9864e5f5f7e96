// Workbook bytes from outside: the .xlsx reader must answer or refuse, never crash or run away.
#include "export/XlsxSheetReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XlsxSheetReader::Limits limits;
    limits.metadataBytes = 1 << 20;
    limits.sharedStringsBytes = 4 << 20;
    limits.sheetBytes = 8 << 20;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    qsizetype cells = 0;
    XlsxSheetReader::ReadFirstSheet(
        bytes,
        [&](const SheetRow& row) {
            for (const auto& c : row.cells)
                cells += c.second.size() > 0 ? 1 : 0;
            return true;
        },
        &error, limits);
    return 0;
}
