/*
 * Picks the reader for a file by its extension alone, without looking at the contents, and passes
 * the row sink and the error text straight through to it.
 */
#include "WorkbookSheetReader.h"

#include "export/CsvSheetReader.h"
#include "export/XlsSheetReader.h"
#include "export/XlsxSheetReader.h"

#include <QFileInfo>

bool WorkbookSheetReader::IsLegacyPath(const QString& filePath)
{
    return QFileInfo(filePath).suffix().toLower() == QLatin1String("xls");
}

bool WorkbookSheetReader::ReadFirstSheet(const QString& filePath, const SheetRowSink& sink, QString* error)
{
    if (CsvSheetReader::IsCsvPath(filePath))
        return CsvSheetReader::ReadFirstSheet(filePath, sink, error);
    if (IsLegacyPath(filePath))
        return XlsSheetReader::ReadFirstSheet(filePath, sink, error);
    // Any other extension, or none, ends up here.
    return XlsxSheetReader::ReadFirstSheet(filePath, sink, error);
}
