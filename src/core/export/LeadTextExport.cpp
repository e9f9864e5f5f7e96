/*
 * Turns merchant records into CSV, JSON or XLSX by asking a LeadRowSource for one record after the
 * other. The functions that take a list wrap it in such a source and go on to their row versions,
 * so each format has a single writing path. CSV and JSON are encoded as UTF-8 into a byte buffer
 * that is flushed to the device in blocks, while XLSX goes through XlsxTableWriter or
 * ExcelExporter. Failures come back as false, with the reason in `error`.
 */
#include "LeadTextExport.h"

#include "common/Lang.h"
#include "export/XlsxTableWriter.h"

#include <cmath>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Rows are gathered into blocks of this size before each write, so memory stays flat.
constexpr qsizetype FlushBytes = 1 << 20;

// A short write counts as a failure. The buffer is emptied only on success, after which the caller
// goes on appending to it.
bool flush(QIODevice& out, QByteArray& buffer, QString* error)
{
    if (buffer.isEmpty())
        return true;
    if (out.write(buffer) != buffer.size()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    buffer.clear();
    return true;
}

// Quotes a field only where needed and doubles the quotes inside it: 5" pipe, steel becomes "5""
// pipe, steel". The semicolon counts as special too, since spreadsheets in some locales split at
// it.
void appendCsvField(QByteArray& buffer, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    bool quote = false;
    // Looking at single bytes is enough: in UTF-8 every byte of a non-ASCII character is 0x80 or
    // above, so none can be mistaken for a separator.
    for (char c : bytes) {
        if (c == '"' || c == ',' || c == ';' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    }
    // A leading or trailing blank would be trimmed by some readers; quoting keeps it.
    if (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.back() == ' '))
        quote = true;
    if (!quote) {
        buffer.append(bytes);
        return;
    }
    buffer.append('"');
    for (char c : bytes) {
        if (c == '"')
            buffer.append('"');
        buffer.append(c);
    }
    buffer.append('"');
}

void appendJsonString(QByteArray& buffer, const QString& value)
{
    static const char hex[] = "0123456789abcdef";
    buffer.append('"');
    for (char c : value.toUtf8()) {
        // Plain char may be signed, which would make UTF-8 bytes above 0x7F negative and send them
        // into the control character branch below.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            buffer.append("\\\"");
            break;
        case '\\':
            buffer.append("\\\\");
            break;
        case '\n':
            buffer.append("\\n");
            break;
        case '\r':
            buffer.append("\\r");
            break;
        case '\t':
            buffer.append("\\t");
            break;
        default:
            if (u < 0x20) {
                buffer.append("\\u00");
                buffer.append(hex[u >> 4]);
                buffer.append(hex[u & 0xF]);
            } else {
                buffer.append(c);
            }
        }
    }
    buffer.append('"');
}

// The JSON number grammar: -?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?
bool isJsonNumber(const QString& text)
{
    // The index moves past one part of the grammar after another, and the text passes only if
    // nothing is left over. "-12.50" passes; "+49", "1." and "12 km" do not.
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digit = [&](qsizetype at) { return at < n && text.at(at) >= u'0' && text.at(at) <= u'9'; };
    if (i < n && text.at(i) == u'-')
        ++i;
    if (!digit(i))
        return false;
    // A leading zero must stand alone. For "007" the index stops at 1 while n is 3, so the text is
    // refused and keeps its zeros as a JSON string.
    if (text.at(i) == u'0')
        ++i;
    else
        while (digit(i))
            ++i;
    if (i < n && text.at(i) == u'.') {
        ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    if (i < n && (text.at(i) == u'e' || text.at(i) == u'E')) {
        ++i;
        if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
            ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    // "1e999" fits the grammar but overflows a double, so it is refused here and written as a
    // string.
    return i == n && std::isfinite(text.toDouble());
}

QString valueOf(const LeadPtr& record, const LeadTextExport::Column& column)
{
    return record ? column.value(*record) : QString();
}

} // namespace

QString LeadTextExport::SaveDialogFilter()
{
    return ExcelExporter::QtSaveDialogFilter + QStringLiteral(";;") +
           Lang::T(QStringLiteral("Export_Filter_Csv"), QStringLiteral("CSV File (*.csv)")) +
           QStringLiteral(";;") +
           Lang::T(QStringLiteral("Export_Filter_Json"), QStringLiteral("JSON File (*.json)"));
}

std::optional<LeadTextExport::Format> LeadTextExport::FormatOfName(const QString& name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("xlsx"))
        return Format::Xlsx;
    if (n == QLatin1String("csv"))
        return Format::Csv;
    if (n == QLatin1String("json"))
        return Format::Json;
    return std::nullopt;
}

std::optional<LeadTextExport::Format> LeadTextExport::FormatOfPath(const QString& filePath)
{
    // suffix() is the part after the last dot, without the dot: "leads.csv.json" is JSON, and a
    // name without a dot gives an empty suffix and so no format.
    return FormatOfName(QFileInfo(filePath).suffix());
}

QList<LeadTextExport::Column> LeadTextExport::ColumnsInOrder(const QStringList& names, QStringList* unknown)
{
    QList<Column> columns;
    const QList<Column>& table = ExcelExporter::ColumnTable();
    // The order of `names` decides, unlike in ExcelExporter::SelectColumns. A name given twice
    // yields its column twice, and `unknown` is appended to without being cleared first.
    for (const QString& name : names) {
        auto it = std::find_if(table.begin(), table.end(), [&](const Column& c) { return c.name == name; });
        if (it != table.end())
            columns.append(*it);
        else if (unknown)
            unknown->append(name);
    }
    return columns;
}

bool LeadTextExport::IsNumericColumn(const QString& name)
{
    // These two are treated as numeric in JSON whether or not the column table marks them as
    // number cells.
    return name == QLatin1String("Longitude") || name == QLatin1String("Latitude");
}

bool LeadTextExport::WriteCsv(const LeadList& list, const QList<Column>& columns, QIODevice& out,
                              QString* error)
{
    return WriteCsvRows(LeadRowSource::Of(list), columns, out, error);
}

bool LeadTextExport::WriteCsvRows(const LeadRowSource& rows, const QList<Column>& columns, QIODevice& out,
                                  QString* error)
{
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding. With no
    // rows at all, the mark and the header row are still written.
    QByteArray buffer("\xEF\xBB\xBF");
    buffer.reserve(FlushBytes + 4096);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i)
            buffer.append(',');
        appendCsvField(buffer, columns.at(i).name);
    }
    buffer.append("\r\n");
    for (qsizetype row = 0; row < rows.count; ++row) {
        const LeadPtr record = rows.at(row);
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                buffer.append(',');
            appendCsvField(buffer, valueOf(record, columns.at(i)));
        }
        buffer.append("\r\n");
        // Checked after a whole row, so the buffer can pass FlushBytes by one row; the extra 4096
        // bytes reserved above leave room for a usual one.
        if (buffer.size() >= FlushBytes && !flush(out, buffer, error))
            return false;
    }
    return flush(out, buffer, error);
}

bool LeadTextExport::WriteJson(const LeadList& list, const QList<Column>& columns, QIODevice& out,
                               QString* error)
{
    return WriteJsonRows(LeadRowSource::Of(list), columns, out, error);
}

bool LeadTextExport::WriteJsonRows(const LeadRowSource& rows, const QList<Column>& columns, QIODevice& out,
                                   QString* error)
{
    QList<QByteArray> keys;
    QList<bool> numeric;
    // Keys are the same in each object, so they are escaped once here, colon included; `keys` and
    // `numeric` run parallel to `columns`.
    for (const Column& c : columns) {
        QByteArray key;
        appendJsonString(key, c.name);
        keys.append(key + ':');
        numeric.append(c.number ||
                       IsNumericColumn(c.name)); // rating and review count are number cells in XLSX too
    }
    QByteArray buffer("[");
    buffer.reserve(FlushBytes + 4096);
    bool first = true;
    for (qsizetype row = 0; row < rows.count; ++row) {
        const LeadPtr record = rows.at(row);
        // The separator goes before an object instead of after it, so no comma is left behind the
        // last one.
        buffer.append(first ? "\n{" : ",\n{");
        first = false;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                buffer.append(',');
            buffer.append(keys.at(i));
            const QString value = valueOf(record, columns.at(i));
            // The null test comes first, so a missing value never reaches the number check. A
            // number is copied as its own text, so "4.50" stays 4.50, and toLatin1 loses nothing
            // because isJsonNumber admits only ASCII. A numeric column whose text is no number
            // falls back to a string.
            if (value.isEmpty() || value == QLatin1String(Lead::NoValue))
                buffer.append("null");
            else if (numeric.at(i) && isJsonNumber(value))
                buffer.append(value.toLatin1());
            else
                appendJsonString(buffer, value);
        }
        buffer.append('}');
        if (buffer.size() >= FlushBytes && !flush(out, buffer, error))
            return false;
    }
    // `first` is still true when there were no rows, which gives "[]" on one line.
    buffer.append(first ? "]\n" : "\n]\n");
    return flush(out, buffer, error);
}

bool LeadTextExport::WriteFile(const LeadList& list, const QList<Column>& columns, Format format,
                               const QString& filePath, QString* error)
{
    return WriteFileRows(LeadRowSource::Of(list), columns, format, filePath, error);
}

bool LeadTextExport::WriteFileRows(const LeadRowSource& rows, const QList<Column>& columns, Format format,
                                   const QString& filePath, QString* error)
{
    // XLSX needs no QSaveFile here, as XlsxTableWriter takes the path itself. The headers are the
    // plain column names, not the translated texts.
    if (format == Format::Xlsx) {
        QStringList headers;
        for (const Column& c : columns)
            headers.append(c.name);
        return XlsxTableWriter::Write(
            filePath, headers, rows.count,
            [&](qsizetype row, QStringList& cells) {
                const LeadPtr record = rows.at(row);
                for (const Column& c : columns)
                    cells.append(valueOf(record, c));
            },
            error);
    }
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // XLSX has returned above, so whatever is not CSV here is JSON. Both writers fill in `error`
    // themselves.
    const bool written = format == Format::Csv ? WriteCsvRows(rows, columns, file, error)
                                               : WriteJsonRows(rows, columns, file, error);
    if (!written) {
        // Drops the temporary file, so a file already at `filePath` keeps its contents.
        file.cancelWriting();
        return false;
    }
    // The move over the target happens only here, so this can fail even though all rows were
    // written.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool LeadTextExport::ExportWithVisibleColumns(const LeadList& list, const QString& filePath, QString* error,
                                              JobProgress* progress)
{
    return ExportRowsWithVisibleColumns(LeadRowSource::Of(list), filePath, error, progress);
}

bool LeadTextExport::ExportRowsWithVisibleColumns(const LeadRowSource& rows, const QString& filePath,
                                                  QString* error, JobProgress* progress)
{
    const std::optional<Format> format = FormatOfPath(filePath);
    // An unknown or absent extension is exported as a workbook, to the path as given.
    // ExportRowsToXlsx picks the visible columns itself, so the checks below serve CSV and JSON
    // only.
    if (!format || *format == Format::Xlsx)
        return ExcelExporter::ExportRowsToXlsx(rows, filePath, error, progress);
    const QStringList chosen = ExcelExporter::GetVisibleColumns();
    if (chosen.isEmpty()) {
        if (error)
            *error = ExcelExporter::NoColumnChosenMessage;
        return false;
    }
    const QList<Column> columns = ExcelExporter::SelectColumns(chosen);
    // Names were chosen, but none of them is in the column table; the settings compare
    // case-sensitively.
    if (columns.isEmpty()) {
        if (error)
            *error = ExcelExporter::NoKnownColumnMessage;
        return false;
    }
    return WriteFileRows(rows, columns, *format, filePath, error);
}
