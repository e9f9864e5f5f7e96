#pragma once

#include "export/ExcelExporter.h"

#include <optional>
#include <QIODevice>
#include <QString>
#include <QStringList>

// The merchant export as CSV or JSON, beside the workbook. The columns are those of the
// workbook's column table, so the three formats always offer the same fields.
class JobProgress;

class LeadTextExport
{
public:
    using Column = ExcelExporter::Column;
    enum class Format
    {
        Xlsx,
        Csv,
        Json
    };

    // The save dialog's filter: one file type per format, the workbook first.
    static QString SaveDialogFilter();
    // By the file name's extension (case-insensitive); nothing for any other name.
    static std::optional<Format> FormatOfPath(const QString& filePath);
    static std::optional<Format> FormatOfName(const QString& name); // "xlsx", "csv", "json"
    // Columns of the table named in `names`, in the order given; names not in the table go to
    // `unknown` (exact, case-sensitive, as the settings name them).
    static QList<Column> ColumnsInOrder(const QStringList& names, QStringList* unknown);
    // Columns whose values are written as JSON numbers when they read as one.
    static bool IsNumericColumn(const QString& name);

    // RFC 4180 with CRLF line ends, a byte order mark first, a header row of the column names.
    static bool WriteCsv(const LeadList& list, const QList<Column>& columns, QIODevice& out, QString* error);
    // An array of objects keyed by the column names; empty and "-" values are null.
    static bool WriteJson(const LeadList& list, const QList<Column>& columns, QIODevice& out, QString* error);
    // Writes to a file beside `filePath` and moves it over `filePath` only when complete.
    static bool WriteFile(const LeadList& list, const QList<Column>& columns, Format format,
                          const QString& filePath, QString* error);

    // The window's export: the columns chosen in the settings, the format by the extension.
    // With `progress` an XLSX export counts its rows there and can be cancelled; CSV and JSON are
    // written in a fraction of the time and take no part in it.
    static bool ExportWithVisibleColumns(const LeadList& list, const QString& filePath, QString* error,
                                         JobProgress* progress = nullptr);
    // The same over records that stream in row order.
    static bool WriteCsvRows(const LeadRowSource& rows, const QList<Column>& columns, QIODevice& out,
                             QString* error);
    static bool WriteJsonRows(const LeadRowSource& rows, const QList<Column>& columns, QIODevice& out,
                              QString* error);
    static bool WriteFileRows(const LeadRowSource& rows, const QList<Column>& columns, Format format,
                              const QString& filePath, QString* error);
    static bool ExportRowsWithVisibleColumns(const LeadRowSource& rows, const QString& filePath,
                                             QString* error, JobProgress* progress = nullptr);
};
