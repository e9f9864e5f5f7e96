#pragma once

#include "export/SheetRow.h"
#include "export/WorkbookLimits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads the first worksheet of an .xlsx workbook (Office Open XML, transitional or strict).
// Cell text: the string of a text cell (shared, inline or rich text, _xHHHH_ escapes decoded),
// a number's text, TRUE / FALSE, an error code; for a formula the value the file stores for it,
// and the formula's text only when the file stores no value.
class XlsxSheetReader
{
public:
    struct Limits
    {
        qint64 fileBytes = 256LL << 20;    // the packed file
        qint64 metadataBytes = 16LL << 20; // relationships and the workbook part, unpacked
        qint64 sharedStringsBytes = 256LL << 20;
        qint64 sheetBytes = 512LL << 20;
        qsizetype sharedStrings = WorkbookLimits::MaxSharedStrings;
        qsizetype sharedTextChars = WorkbookLimits::MaxSharedTextChars;
        qsizetype cellChars = WorkbookLimits::MaxCellChars;
        qsizetype rowChars = WorkbookLimits::MaxRowChars;
        int rows = WorkbookLimits::MaxRows;
    };
    static constexpr int MaxRows = WorkbookLimits::MaxRows;
    static constexpr int MaxColumns = WorkbookLimits::MaxColumns;

    static bool ReadFirstSheet(const QString& filePath, const SheetRowSink& sink, QString* error);
    static bool ReadFirstSheet(const QByteArray& data, const SheetRowSink& sink, QString* error);
    static bool ReadFirstSheet(const QByteArray& data, const SheetRowSink& sink, QString* error,
                               const Limits& limits);

    // "_x000D_" and friends back to their characters.
    static QString DecodeEscapes(const QString& text);
    // A number as Excel shows it in General format: up to 15 significant digits, whole numbers in plain
    // digits.
    static QString NumberText(const QString& raw);
    // 0-based column of a reference such as "AB12"; -1 when there are no letters or it is too far.
    static int ColumnOfReference(const QString& reference);
};
