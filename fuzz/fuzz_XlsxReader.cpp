// Workbook bytes from outside: the .xlsx reader must answer or refuse, never crash or run away.
#include "export/XlsxSheetReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The caps an import uses, so that whatever gets past them is what a user's file could do.
    const XlsxSheetReader::Limits limits;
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
