/*
 * Parses a CSV file into sheet rows and hands them to a sink. ReadFirstSheet refuses a file by its
 * size and passes the bytes on to ReadBytes, which decodes them, picks the separator from the
 * header row and walks the text one character at a time. Two lambdas, endField and endRow, share
 * the open field, the open row and the counters, and apply the workbook limits. Rows are collected
 * until the whole text has passed, and only then does the sink see them. A refusal returns false
 * and fills the error text if the caller gave a place for it.
 */
#include "CsvSheetReader.h"

#include "common/Lang.h"
#include "export/WorkbookLimits.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>

namespace {

QString notUtf8Text()
{
    return Lang::T(
        QStringLiteral("Import_csv_not_utf8"),
        QStringLiteral(
            "The CSV file is not encoded as UTF-8; save it as \"CSV UTF-8\" and import it again."));
}

QString unclosedQuoteText(int line)
{
    return Lang::T(QStringLiteral("Import_csv_unclosed_quote"),
                   QStringLiteral("The CSV file has a quoted field opened on line %1 that is never closed."))
        .arg(line);
}

// The header row's separator: the one of ',' and ';' it holds more of outside quotes.
QChar separatorOf(QStringView text)
{
    int commas = 0;
    int semicolons = 0;
    bool quoted = false;
    for (QChar c : text) {
        // A doubled quote flips the flag twice and so changes nothing. For the header "a,b";c;d
        // the comma is inside quotes, which leaves 0 commas against 2 semicolons. A tie, such as a
        // single column with neither, goes to the comma.
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u',')
            ++commas;
        else if (!quoted && c == u';')
            ++semicolons;
    }
    return semicolons > commas ? QChar(u';') : QChar(u',');
}

} // namespace

QString CsvSheetReader::ImportDialogFilter()
{
    return Lang::T(QStringLiteral("Import_Filter_Lists"),
                   QStringLiteral("Excel or CSV Files (*.xlsx *.xls *.csv)"));
}

// Judged by the last suffix alone, in any letter case; the content is not looked at.
bool CsvSheetReader::IsCsvPath(const QString& filePath)
{
    return QFileInfo(filePath).suffix().toLower() == QLatin1String("csv");
}

bool CsvSheetReader::ReadFirstSheet(const QString& filePath, const SheetRowSink& sink, QString* error)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Every character takes at least a byte: a file within this many bytes cannot pass the limits
    // by much, a larger one is refused unread.
    const qint64 maxBytes = qint64(WorkbookLimits::MaxSharedTextChars) * 4;
    // UTF-8 needs at most three bytes for one QChar (four for a surrogate pair), so this coarse
    // bound does not refuse a text that is within the limit. ReadBytes makes the exact check after
    // decoding.
    if (file.size() > maxBytes) {
        if (error)
            *error = WorkbookLimits::SharedTextTooLong(WorkbookLimits::MaxSharedTextChars);
        return false;
    }
    return ReadBytes(file.readAll(), sink, error);
}

bool CsvSheetReader::ReadBytes(const QByteArray& bytes, const SheetRowSink& sink, QString* error)
{
    // Stateless makes a sequence cut off at the end of the data an error instead of keeping it for
    // a next call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a proxy and converts only when it is assigned to a QString. With auto
    // here, hasError() would be asked before anything was decoded.
    QString text = decode(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    if (decode.hasError()) {
        if (error)
            *error = notUtf8Text();
        return false;
    }
    if (text.size() > WorkbookLimits::MaxSharedTextChars) {
        if (error)
            *error = WorkbookLimits::SharedTextTooLong(WorkbookLimits::MaxSharedTextChars);
        return false;
    }
    const QChar separator = separatorOf(text);

    // The whole file is parsed and checked first, so a refused file delivers no row.
    QList<SheetRow> rows;
    SheetRow row;
    QString field;
    bool quoted = false;
    // Stays set after the closing quote until the field ends, so that a field written as "" can be
    // told from no field at all.
    bool wasQuoted = false;
    int line = 1;
    int quoteLine = 1;
    qsizetype rowChars = 0;
    auto endField = [&]() -> bool {
        if (field.size() > WorkbookLimits::MaxCellChars) {
            if (error)
                *error = WorkbookLimits::CellTooLong(WorkbookLimits::MaxCellChars);
            return false;
        }
        if (row.cells.size() >= WorkbookLimits::MaxColumns) {
            if (error)
                *error = WorkbookLimits::TooManyColumns(WorkbookLimits::MaxColumns);
            return false;
        }
        rowChars += field.size();
        if (rowChars > WorkbookLimits::MaxRowChars) {
            if (error)
                *error = WorkbookLimits::RowTooLong(WorkbookLimits::MaxRowChars);
            return false;
        }
        // An empty field is stored too, because the number of cells so far is the next column's
        // index. For a,,c the cells get 0, 1 and 2; endRow later drops cell 1, and c keeps column
        // 2.
        if (!field.isEmpty())
            row.cells.append({int(row.cells.size()), field});
        else
            row.cells.append({int(row.cells.size()), QString()});
        field.clear();
        wasQuoted = false;
        return true;
    };
    int rowIndex = 0;
    auto endRow = [&]() -> bool {
        // A line holding just "" or a lone separator is not blank: it becomes a row without cells
        // and still takes a row index.
        const bool blank = row.cells.isEmpty() && field.isEmpty() && !wasQuoted;
        if (!blank && !endField())
            return false;
        if (!blank) {
            if (rowIndex >= WorkbookLimits::MaxRows) {
                if (error)
                    *error = WorkbookLimits::TooManyRows(WorkbookLimits::MaxRows);
                return false;
            }
            // Only the cells that hold text, as the workbook readers deliver them.
            SheetRow out;
            // Counts kept rows only, so after an empty line the index no longer matches the line
            // in the file.
            out.index = rowIndex++;
            for (auto& c : row.cells)
                if (!c.second.isEmpty())
                    out.cells.append(std::move(c));
            rows.append(std::move(out));
        }
        row = SheetRow();
        rowChars = 0;
        return true;
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                // Inside quotes, two quotes stand for one: "a""b" gives a"b. The second is skipped
                // so that it does not close the field.
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    field.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // A line break inside quotes belongs to the field but still counts, which keeps
                // the line in the unclosed-quote message right. CRLF counts once, by its line
                // feed.
                if (c == u'\n')
                    ++line;
                field.append(c);
            }
            continue;
        }
        if (c == u'"' && field.isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
            quoteLine = line;
        } else if (c == separator) {
            if (!endField())
                return false;
        } else if (c == u'\r' || c == u'\n') {
            // CRLF is taken as one line end; a carriage return alone also ends the row.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            ++line;
            if (!endRow())
                return false;
        } else {
            field.append(c); // a stray quote inside an unquoted field is kept, as Excel does
        }
    }
    if (quoted) {
        if (error)
            *error = unclosedQuoteText(quoteLine);
        return false;
    }
    // Delivers a last line that has no line end. After a final line break nothing is open, and the
    // call adds no row.
    if (!endRow())
        return false;
    // A sink that returns false stops the delivery, but the read still counts as a success.
    for (const SheetRow& r : rows)
        if (!sink(r))
            break;
    return true;
}
