#pragma once

#include "model/KeyWordListModel.h"

#include <QString>

// Keyword task export: seven fixed columns.
class ExcelExporter_keyword
{
public:
    static const QStringList& Headers();
    static bool ExportBindingListToXlsx(const KeyWordList& list, const QString& filePath, QString* error = nullptr);
};
