/*
 * Declares the static functions that name and write the keyword task workbook; they keep no state
 * between calls.
 */
#pragma once

#include "model/KeywordTask.h"

#include <QDateTime>
#include <QString>

// Keyword task export: seven fixed columns.
class ExcelExporter_keyword
{
public:
    // The untranslated names; the export looks up their translations itself.
    static const QStringList& Headers();
    // "KeyWord_Task_" + yyyy_MM_dd_HHmm + ".xlsx"
    static QString ProposedFileName(const QDateTime& now = QDateTime::currentDateTime());
    static bool ExportBindingListToXlsx(const KeywordTaskList& list, const QString& filePath,
                                        QString* error = nullptr);
};
