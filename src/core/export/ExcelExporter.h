#pragma once

#include "model/Lead.h"

#include <functional>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class JobProgress;

// The records of an export, asked for once each in row order (0 .. count - 1), so that they can
// stream from the store; a null record writes empty cells.
struct LeadRowSource
{
    qsizetype count = 0;
    std::function<LeadPtr(qsizetype row)> at;
    static LeadRowSource Of(const LeadList& list);
};

// Merchant export: the columns chosen in the settings, in the order of the column table.
class ExcelExporter
{
public:
    struct Column
    {
        QString name; // as visible_columns names it
        QString (*value)(const Lead&);
        bool number = false; // a number cell, so that the sheet sorts it as a number
    };

    static const QString QtSaveDialogFilter;
    static const QString NoColumnChosenMessage;
    static const QString NoKnownColumnMessage;

    // A column's header in the user's language; its name where the language has no text for it.
    static QString HeaderText(const QString& columnName);
    // Every exportable column, in file order.
    static const QList<Column>& ColumnTable();
    // visible_columns split at ";", trimmed, empty entries dropped.
    static QStringList GetVisibleColumns();
    // The table's columns whose name is among `chosen` (exact, case-sensitive), in table order.
    static QList<Column> SelectColumns(const QStringList& chosen);

    // "DEvaVere_" + yyyy_MM_dd_HHmm + ".xlsx"
    static QString ProposedFileName(const QDateTime& now = QDateTime::currentDateTime());

    // Writes the records with the chosen columns; false with the reason in `error` on failure.
    // The two column failures are reported before any file is touched. With `progress`, the rows
    // written are counted there and a cancel request leaves no file (see XlsxTableWriter::Write).
    static bool ExportBindingListToXlsx(const LeadList& list, const QString& filePath,
                                        QString* error = nullptr, JobProgress* progress = nullptr);
    static bool ExportRowsToXlsx(const LeadRowSource& rows, const QString& filePath, QString* error = nullptr,
                                 JobProgress* progress = nullptr);
};
