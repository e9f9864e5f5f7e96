#pragma once

#include "export/SheetRow.h"

#include <QByteArray>
#include <QString>

// A CSV file as one sheet, as Excel writes it in different locales: UTF-8 with or without a byte
// order mark, fields separated by commas or semicolons (whichever the header row uses more,
// outside quotes), quoted fields per RFC 4180, CRLF or LF line ends. Empty lines are skipped.
// The workbook limits apply: a file beyond one is refused before any row is delivered.
class CsvSheetReader
{
public:
    // The import dialog's filter: the workbooks and CSV files together.
    static QString ImportDialogFilter();
    static bool IsCsvPath(const QString& filePath);
    static bool ReadFirstSheet(const QString& filePath, const SheetRowSink& sink, QString* error);
    static bool ReadBytes(const QByteArray& bytes, const SheetRowSink& sink, QString* error);
};
