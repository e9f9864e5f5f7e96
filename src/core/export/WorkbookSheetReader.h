#pragma once

#include "export/SheetRow.h"

#include <QString>

// The first sheet of a workbook: CSV for ".csv", legacy format for ".xls", else Office Open XML.
class WorkbookSheetReader
{
public:
    static bool IsLegacyPath(const QString& filePath);
    static bool ReadFirstSheet(const QString& filePath, const SheetRowSink& sink, QString* error);
};
