#pragma once

#include "export/SheetRow.h"

#include <QString>

// Reads the first worksheet of a legacy .xls workbook (BIFF) through FreeXL. FreeXL keeps only a
// formula's stored result, so a formula cell gives its value; dates come as FreeXL's date text.
class XlsSheetReader
{
public:
    static bool ReadFirstSheet(const QString& filePath, const SheetRowSink& sink, QString* error);
    // FreeXL's meaning of one of its error codes.
    static QString ErrorText(int code);
};
