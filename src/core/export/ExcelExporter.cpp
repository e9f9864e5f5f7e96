/*
 * Exports leads to an xlsx file with the columns chosen in Settings. The chosen names are split
 * from the stored list and matched against ColumnTable, which ties each name to a function that
 * reads one value from a lead. Headers come from the language texts, and XlsxTableWriter pulls the
 * rows through a callback, so the records can come from a list or from another row source. A
 * choice that yields no column ends the export with a message before the writer is called.
 */
#include "ExcelExporter.h"

#include "common/Lang.h"
#include "config/Settings.h"
#include "export/XlsxTableWriter.h"

const QString ExcelExporter::QtSaveDialogFilter = QStringLiteral("Excel file (*.xlsx)");
const QString ExcelExporter::NoColumnChosenMessage =
    QStringLiteral("No export column is chosen. Tick the columns to export in Settings.");
const QString ExcelExporter::NoKnownColumnMessage =
    QStringLiteral("None of the chosen export columns is known. Check the column settings.");

// The header a column has in the user's language: the table window's header text.
QString ExcelExporter::HeaderText(const QString& columnName)
{
    // The language keys of three columns are spelled differently from the column names, so the
    // name is mapped first. "Status" is looked up as Table_header_shangjiainfo_IsDoText, with
    // "Status" itself as the second argument; a name without a mapping goes in unchanged.
    QString key = columnName;
    if (key == QLatin1String("GoogleMapsUrl"))
        key = QStringLiteral("GoogleMapsURL");
    else if (key == QLatin1String("Status"))
        key = QStringLiteral("IsDoText");
    else if (key == QLatin1String("OpenStatus")) // the listing's status line
        key = QStringLiteral("StatusLine");
    return Lang::T(QStringLiteral("Table_header_shangjiainfo_") + key, columnName);
}

const QList<ExcelExporter::Column>& ExcelExporter::ColumnTable()
{
    using M = Lead;
    // Built once, at the first call. The order of the entries is the order of the columns in the
    // sheet, and the names are what visible_columns stores: renaming one here makes saved settings
    // that hold the old name lose that column. The optional last value marks a column as a number
    // for the writer; Rating and ReviewCount set it, while identifiers and phone numbers stay
    // text. A new column needs an entry here before it can be exported.
    static const QList<Column> table = {
        {QStringLiteral("Company"), [](const M& m) { return m.Company(); }},
        {QStringLiteral("Website"), [](const M& m) { return m.Website(); }},
        {QStringLiteral("Phone"), [](const M& m) { return m.Phone(); }},
        {QStringLiteral("Address"), [](const M& m) { return m.Address(); }},
        {QStringLiteral("Categories"), [](const M& m) { return m.Categories(); }},
        // Not offered by the settings window; a hand-edited visible_columns names them so.
        {QStringLiteral("Longitude"), [](const M& m) { return m.Longitude(); }},
        {QStringLiteral("Latitude"), [](const M& m) { return m.Latitude(); }},
        {QStringLiteral("GoogleMapsUrl"), [](const M& m) { return m.GoogleMapsUrl(); }},
        {QStringLiteral("Email"), [](const M& m) { return m.Email(); }},
        {QStringLiteral("Phone2"), [](const M& m) { return m.Phone2(); }},
        {QStringLiteral("Whatsapp"), [](const M& m) { return m.Whatsapp(); }},
        {QStringLiteral("Facebook"), [](const M& m) { return m.Facebook(); }},
        {QStringLiteral("Linkedin"), [](const M& m) { return m.Linkedin(); }},
        {QStringLiteral("Twitter"), [](const M& m) { return m.Twitter(); }},
        {QStringLiteral("Instagram"), [](const M& m) { return m.Instagram(); }},
        {QStringLiteral("TikTok"), [](const M& m) { return m.Tiktok(); }},
        {QStringLiteral("UniqueId"), [](const M& m) { return m.UniqueId(); }},
        {QStringLiteral("Createdon"), [](const M& m) { return m.Createdon(); }},
        {QStringLiteral("Updatedon"), [](const M& m) { return m.Updatedon(); }},
        {QStringLiteral("Status"), [](const M& m) { return ExportText(m.status()); }},
        // Place details and the keyword task that found the record.
        {QStringLiteral("Rating"), [](const M& m) { return m.Rating(); }, true},
        {QStringLiteral("ReviewCount"), [](const M& m) { return m.ReviewCount(); }, true},
        {QStringLiteral("PriceLevel"), [](const M& m) { return m.PriceLevel(); }},
        {QStringLiteral("MainCategory"), [](const M& m) { return m.MainCategory(); }},
        {QStringLiteral("OpenStatus"), [](const M& m) { return m.StatusLine(); }},
        {QStringLiteral("OpeningHours"), [](const M& m) { return m.OpeningHours(); }},
        {QStringLiteral("Street"), [](const M& m) { return m.Street(); }},
        {QStringLiteral("City"), [](const M& m) { return m.City(); }},
        {QStringLiteral("PostalCode"), [](const M& m) { return m.PostalCode(); }},
        {QStringLiteral("State"), [](const M& m) { return m.State(); }},
        {QStringLiteral("CountryCode"), [](const M& m) { return m.CountryCode(); }},
        {QStringLiteral("IntlPhone"), [](const M& m) { return m.InternationalPhone(); }},
        {QStringLiteral("TimeZone"), [](const M& m) { return m.TimeZone(); }},
        {QStringLiteral("PlaceId"), [](const M& m) { return m.PlaceId(); }},
        {QStringLiteral("KgId"), [](const M& m) { return m.KnowledgeGraphId(); }},
        {QStringLiteral("ReviewsUrl"), [](const M& m) { return m.ReviewsUrl(); }},
        {QStringLiteral("Unclaimed"),
         [](const M& m) { return m.unclaimed() ? QStringLiteral("1") : QString(); }},
        {QStringLiteral("SearchKeyword"), [](const M& m) { return m.SourceKeyword(); }},
        {QStringLiteral("SearchCountry"), [](const M& m) { return m.SourceCountry(); }},
        {QStringLiteral("SearchState"), [](const M& m) { return m.SourceState(); }},
        {QStringLiteral("SearchCity"), [](const M& m) { return m.SourceCity(); }},
    };
    return table;
}

QString ExcelExporter::ProposedFileName(const QDateTime& now)
{
    // The time has no colon, which Windows does not allow in file names. It stops at the minute,
    // so two exports within the same minute are offered the same name.
    return QStringLiteral("leads_") + now.toString(QStringLiteral("yyyy-MM-dd_HHmm")) +
           QStringLiteral(".xlsx");
}

QStringList ExcelExporter::GetVisibleColumns()
{
    QStringList chosen;
    // Blanks around a name and empty parts are dropped: "Company; ;Email;" gives Company and
    // Email. Names are not checked here, so the result may hold unknown ones; SelectColumns leaves
    // those out.
    for (const QString& part : Settings::visibleColumns().split(QLatin1Char(';'))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            chosen.append(name);
    }
    return chosen;
}

QList<ExcelExporter::Column> ExcelExporter::SelectColumns(const QStringList& chosen)
{
    // The loop runs over the table, not over the choice, so the user's order has no effect and a
    // name listed twice gives one column. "Email;Company" still puts Company first. Letter case
    // must match: "email" selects nothing.
    QList<Column> columns;
    for (const Column& c : ColumnTable())
        if (chosen.contains(c.name, Qt::CaseSensitive))
            columns.append(c);
    return columns;
}

LeadRowSource LeadRowSource::Of(const LeadList& list)
{
    // The lambda captures the list by value, so the source does not depend on the caller's list
    // object staying alive. The count is taken at the same moment; row must lie between 0 and
    // count - 1.
    return {list.size(), [list](qsizetype row) { return list.at(row); }};
}

bool ExcelExporter::ExportBindingListToXlsx(const LeadList& list, const QString& filePath, QString* error,
                                            JobProgress* progress)
{
    // The list is only wrapped as a row source, so both entry points share the same column choice,
    // messages and writer.
    return ExportRowsToXlsx(LeadRowSource::Of(list), filePath, error, progress);
}

bool ExcelExporter::ExportRowsToXlsx(const LeadRowSource& rows, const QString& filePath, QString* error,
                                     JobProgress* progress)
{
    // Read from Settings at each export, so a changed choice applies from the next one.
    const QStringList chosen = GetVisibleColumns();
    if (chosen.isEmpty()) {
        if (error)
            *error = Lang::T(QStringLiteral("Export_no_column"), NoColumnChosenMessage);
        return false;
    }
    const QList<Column> columns = SelectColumns(chosen);
    // Kept apart from the empty choice above because the user has to do something else: here names
    // are stored, but none matches the table, for instance after a spelling mistake in a
    // hand-edited file.
    if (columns.isEmpty()) {
        if (error)
            *error = Lang::T(QStringLiteral("Export_no_known_column"), NoKnownColumnMessage);
        return false;
    }

    // Headers and number flags are filled in the same loop, so index i in both belongs to
    // columns[i]. The row callback below must keep that order too, or values would land under the
    // wrong header.
    QStringList headers;
    QList<bool> numbers;
    for (const Column& c : columns) {
        headers.append(HeaderText(c.name));
        numbers.append(c.number);
    }
    // The callback holds rows and columns by reference; columns is a local, so the callback must
    // not be called after this method has returned.
    return XlsxTableWriter::Write(
        filePath, headers, rows.count,
        [&](qsizetype row, QStringList& cells) {
            // Each record is fetched when its row is asked for, so this method does not gather the
            // records itself beforehand.
            const LeadPtr record = rows.at(row);
            // A source may return null for a row. It then gets one empty cell per column, so the
            // row keeps its place and its width.
            for (const Column& c : columns)
                cells.append(record ? c.value(*record) : QString());
        },
        error, progress, numbers);
}
