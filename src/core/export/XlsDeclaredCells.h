#pragma once

#include <QByteArray>
#include <QString>

// What FreeXL will allocate for a legacy workbook, read from the file before FreeXL sees it: FreeXL
// sets aside a cell for every place of each sheet's declared range (or of the range its cells
// span) as it opens the file, whatever the file actually holds.
namespace XlsDeclaredCells {

struct Result
{
    bool ok = false;
    qint64 cells = 0; // rows x columns, summed over the workbook's sheets
    QString error;    // when !ok: why the workbook stream could not be read
};

// `data` is the whole file: a compound document with a "Workbook" or "Book" stream. Anything else
// (bare BIFF 2-4 streams of Excel 2 to 4 included) is refused.
Result Count(const QByteArray& data);

} // namespace XlsDeclaredCells
