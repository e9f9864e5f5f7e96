#pragma once

#include <QString>
#include <QtGlobal>

// Bounds of what an imported workbook may hold. A file beyond one is refused whole, before its
// rows reach the importer, so that a small hostile file cannot take the machine's memory.
namespace WorkbookLimits {

// Excel's own limits.
constexpr qsizetype MaxCellChars = 32767;
constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;

// Shared strings: a genuine sheet of 1,048,576 rows and two text columns fits with room to spare.
constexpr qsizetype MaxSharedStrings = 4 * 1024 * 1024;
constexpr qsizetype MaxSharedTextChars = 64 * 1024 * 1024;
// Text of one row, all its cells together.
constexpr qsizetype MaxRowChars = 16 * 1024 * 1024;

// Legacy workbooks: the reader allocates every cell of each sheet's declared range when it opens
// the file. The declared cells of all sheets together may reach the floor whatever the file's
// size, beyond it only as many as the file's bytes could describe (a blank cell takes at least two
// bytes), and never more than one full sheet of the format (65,536 x 256).
constexpr qint64 LegacyCellsFloor = 4 * 1024 * 1024;
constexpr qint64 LegacyCellsPerFileByte = 2;
constexpr qint64 MaxLegacyCells = 65536LL * 256;
qint64 LegacyCellBudget(qint64 fileBytes);

// Refusal texts in the user's language; each names its limit.
QString TooManyRows(qint64 limit);
QString TooManyColumns(qint64 limit);
QString CellTooLong(qint64 limit);
QString RowTooLong(qint64 limit);
QString TooManySharedStrings(qint64 limit);
QString SharedTextTooLong(qint64 limit);
QString LegacyRangeTooLarge(qint64 declaredCells, qint64 budget);
QString NotUtf8(const QString& part, const QString& encoding);

// 1048576 -> "1,048,576"
QString Grouped(qint64 n);

} // namespace WorkbookLimits
