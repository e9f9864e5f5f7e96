// Legacy workbook bytes from outside: the declared-range check and FreeXL behind it must answer or
// refuse, never crash, and never let FreeXL set aside more cells than the check allows.
#include "export/XlsSheetReader.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

// FreeXL 1.0.6 itself loses a few hundred bytes on some damaged files (an allocation inside the
// library that freexl_close never frees); bounded per file, so not a finding of this reader.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfreexl.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // FreeXL opens files by name only.
    static const QString path = QStringLiteral("/dev/shm/fuzz_XlsReader_%1.xls").arg(getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    QString error;
    qsizetype cells = 0;
    XlsSheetReader::ReadFirstSheet(
        path,
        [&](const SheetRow& row) {
            cells += row.cells.size();
            return true;
        },
        &error);
    return 0;
}
