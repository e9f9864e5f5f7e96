#pragma once

#include <functional>
#include <QList>
#include <QString>
#include <QStringList>

class JobProgress;

// Writes one sheet "Sheet1" of text cells: a styled, frozen header row, then the data rows.
// Rows stream through the library's constant-memory mode, so memory stays flat however many rows.
class XlsxTableWriter
{
public:
    static constexpr int CellLimit = 32767; // characters a cell of the format can hold
    static constexpr int CutLength = 32761;
    static const QString CutMarker;
    static constexpr double ColumnWidth = 20; // characters (5120 units)

    // A value over the cell limit keeps its first CutLength characters plus the marker.
    static QString LimitCellText(const QString& value);

    // Fills `cells` with the texts of data row `row` (0-based), one per header.
    using RowSource = std::function<void(qsizetype row, QStringList& cells)>;

    // Writes the workbook to a file beside `filePath` and moves it over `filePath` only when
    // it is complete, so a failed export never destroys an existing file. With `progress`, the rows
    // written are counted there, and a cancel request ends the write with no new file (false, and
    // CancelledText() as the error). A column flagged in `numberColumns` gets number cells for the
    // texts that read as numbers (blank when empty).
    static bool Write(const QString& filePath, const QStringList& headers, qsizetype rowCount,
                      const RowSource& rowAt, QString* error, JobProgress* progress = nullptr,
                      const QList<bool>& numberColumns = {});
    // The error of a cancelled write, in the user's language.
    static QString CancelledText();
};
