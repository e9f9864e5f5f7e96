/*
 * Works out how many cells a legacy workbook may declare for its file size, and builds the refusal
 * texts for workbooks that go beyond a limit. Each text is looked up through Lang::T with an
 * English fallback, and its numbers are grouped by thousands before they are put in. The functions
 * hold no state and refuse nothing themselves.
 */
#include "WorkbookLimits.h"

#include "common/Lang.h"

#include <algorithm>

namespace WorkbookLimits {

qint64 LegacyCellBudget(qint64 fileBytes)
{
    // A negative size counts as an empty file, which gets the floor.
    const qint64 bytes = std::max<qint64>(fileBytes, 0);
    // Compared by division before multiplying, so a huge size cannot overflow. 1,048,576 bytes
    // give 2,097,152 cells, raised to the floor of 4,194,304; 3,145,728 bytes give 6,291,456,
    // which stands; 10,485,760 bytes get the maximum of 16,777,216.
    const qint64 byFile =
        bytes > MaxLegacyCells / LegacyCellsPerFileByte ? MaxLegacyCells : bytes * LegacyCellsPerFileByte;
    return std::min(MaxLegacyCells, std::max(LegacyCellsFloor, byFile));
}

QString Grouped(qint64 n)
{
    // The sign is set aside first; otherwise -123456 would become "-,123,456". Inserting from the
    // right keeps the remaining positions valid: 1234567 turns into 1234,567 and then 1,234,567.
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

QString TooManyRows(qint64 limit)
{
    // A translation has to keep the %1, or the limit is missing from the message.
    return Lang::T(QStringLiteral("Workbook_limit_rows"),
                   QStringLiteral("The worksheet has more than %1 rows; the file is refused."))
        .arg(Grouped(limit));
}

QString TooManyColumns(qint64 limit)
{
    return Lang::T(QStringLiteral("Workbook_limit_columns"),
                   QStringLiteral("A row of the worksheet has more than %1 cells; the file is refused."))
        .arg(Grouped(limit));
}

QString CellTooLong(qint64 limit)
{
    return Lang::T(QStringLiteral("Workbook_limit_cell_text"),
                   QStringLiteral("A cell holds more than %1 characters; the file is refused."))
        .arg(Grouped(limit));
}

QString RowTooLong(qint64 limit)
{
    return Lang::T(
               QStringLiteral("Workbook_limit_row_text"),
               QStringLiteral("A row of the worksheet holds more than %1 characters; the file is refused."))
        .arg(Grouped(limit));
}

QString TooManySharedStrings(qint64 limit)
{
    return Lang::T(QStringLiteral("Workbook_limit_shared_count"),
                   QStringLiteral("The workbook has more than %1 shared strings; the file is refused."))
        .arg(Grouped(limit));
}

QString SharedTextTooLong(qint64 limit)
{
    return Lang::T(QStringLiteral("Workbook_limit_shared_text"),
                   QStringLiteral(
                       "The workbook's shared strings hold more than %1 characters; the file is refused."))
        .arg(Grouped(limit));
}

QString LegacyRangeTooLarge(qint64 declaredCells, qint64 budget)
{
    return Lang::T(QStringLiteral("Workbook_limit_xls_cells"),
                   QStringLiteral(
                       "The workbook's sheets declare %1 cells, more than the %2 that a file of this size "
                       "may declare; the file is refused."))
        .arg(Grouped(declaredCells), Grouped(budget));
}

QString NotUtf8(const QString& part, const QString& encoding)
{
    // Both arguments go in with one call, so a "%2" inside the part's name is not taken for a
    // place marker.
    return Lang::T(QStringLiteral("Workbook_not_utf8"),
                   QStringLiteral("The workbook's part %1 is encoded as %2, not UTF-8; the file is refused."))
        .arg(part, encoding);
}

} // namespace WorkbookLimits
