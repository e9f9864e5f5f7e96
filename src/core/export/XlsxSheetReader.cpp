/*
 * Finds the first sheet of an XLSX workbook held in memory and passes its rows to a sink as they
 * are parsed. ReadFirstSheet follows the relationships from the package to the workbook part, and
 * from there to the sheet and the shared strings. The shared strings are loaded before the sheet,
 * because cells refer to them by index. SheetParser then walks the sheet's XML nodes, gathers one
 * row at a time and calls the sink at the end of each. Size limits are checked during reading, so
 * a failure can come after some rows were delivered. A sink that returns false ends the reading
 * early, which counts as success.
 */
#include "XlsxSheetReader.h"

#include "export/XlsxPackage.h"
#include "export/XlsxXmlReader.h"

#include <cmath>
#include <QFile>
#include <QHash>
#include <vector>

namespace {

// Returns false so that a caller can set the message and leave in one statement; `error` may be
// null.
bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Directory part of a part name, with a trailing slash ("" at the root).
QString folderOf(const QString& part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    // "xl/workbook.xml" gives "xl/", and a bare "workbook.xml" gives an empty string.
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship target against the folder of its source part.
QString resolveTarget(const QString& sourceFolder, QString target)
{
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A leading slash means the target counts from the package root. From folder "xl/",
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and so does
    // "/xl/worksheets/sheet1.xml".
    const QString joined = target.startsWith(QLatin1Char('/')) ? target.mid(1) : sourceFolder + target;
    QStringList out;
    for (const QString& seg : joined.split(QLatin1Char('/'))) {
        if (seg.isEmpty() || seg == QLatin1String("."))
            continue;
        if (seg == QLatin1String("..")) {
            // A ".." at the root is dropped, so the result cannot climb above the package.
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(seg);
    }
    return out.join(QLatin1Char('/'));
}

// The relationships of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels".
QString relsOf(const QString& part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return folderOf(part) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

struct Relationship
{
    QString type;
    QString target; // resolved part name
};

// Fills `out` with relationships by id, their targets already resolved to part names. Entries
// without an id or a target are passed over.
bool readRelationships(XlsxPackage& pkg, const QString& relsPart, const QString& sourceFolder, qint64 cap,
                       QHash<QString, Relationship>* out, QString* error)
{
    XlsxXmlReader xml(pkg, relsPart, cap);
    while (xml.Next()) {
        if (xml.Type() != XlsxXmlReader::Node::Start || xml.Name() != "Relationship")
            continue;
        // An external target is an address outside the package and names no part.
        if (xml.Attribute("TargetMode").compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
            continue;
        const QString id = xml.Attribute("Id");
        const QString target = xml.Attribute("Target");
        if (id.isNull() || target.isEmpty())
            continue;
        // A repeated id replaces the earlier entry.
        out->insert(id, {xml.Attribute("Type"), resolveTarget(sourceFolder, target)});
    }
    if (!xml.Finish())
        return failWith(error, xml.Error());
    return true;
}

// An escape such as "_x000D_" takes seven characters for one, so raw text may run to seven times
// a cell's limit before its decoded length is known.
constexpr qsizetype EscapeWidth = 7;

// Appends `more` unless the raw text would pass `rawCap`.
bool appendBounded(QString* text, const QString& more, qsizetype rawCap)
{
    // All or nothing: a piece that does not fit is not cut, and `text` keeps what it had. Reaching
    // rawCap exactly is allowed.
    if (text->size() + more.size() > rawCap)
        return false;
    text->append(more);
    return true;
}

// Text of the <t> elements below the current element (an <si> or an <is>), phonetic runs left out.
// False on an XML error, or with *tooLong set when the text passes `rawCap`.
bool readRichText(XlsxXmlReader& xml, QString* text, qsizetype rawCap, bool* tooLong)
{
    if (xml.IsEmpty())
        return true;
    // Counts the open elements below the outer one, so an End node at depth 0 must be the outer
    // element's own.
    int depth = 0;
    int phonetic = 0; // depth inside <rPh>
    bool inT = false;
    while (xml.Next()) {
        switch (xml.Type()) {
        case XlsxXmlReader::Node::Start: {
            const QByteArray n = xml.Name();
            // A self-closed element is not counted, which relies on no End node following it.
            if (xml.IsEmpty())
                break;
            ++depth;
            // Keeps the depth of the outermost <rPh>. In
            // <si><r><t>a</t></r><rPh><t>b</t></rPh></si>, <rPh> opens at depth 1, so "b" at depth
            // 2 is skipped and the result is "a".
            if (n == "rPh")
                phonetic = phonetic ? phonetic : depth;
            else if (n == "t")
                inT = true;
            break;
        }
        case XlsxXmlReader::Node::End:
            if (depth == 0)
                return true; // end of the outer element
            if (xml.Name() == "t")
                inT = false;
            // Must run before depth goes down, since `phonetic` holds the depth the element had
            // while open. Depth is at least 1 here, so a `phonetic` of 0 cannot match.
            if (phonetic == depth)
                phonetic = 0;
            --depth;
            break;
        case XlsxXmlReader::Node::Text:
            if (inT && !phonetic && !appendBounded(text, xml.Text(), rawCap)) {
                *tooLong = true;
                return false;
            }
            break;
        case XlsxXmlReader::Node::Other:
            break;
        }
    }
    return !xml.Failed();
}

// The shared strings in one buffer: a QString each would cost more than most of their texts.
class SharedStrings
{
public:
    // m_starts holds one entry more than there are strings: the leading 0.
    qsizetype size() const { return static_cast<qsizetype>(m_starts.size()) - 1; }
    // After "ab" and "cde" the starts are 0, 2 and 5, so at(1) takes 3 characters from position 2.
    // The index is not checked here; it must lie in 0 to size() - 1.
    QString at(qsizetype i) const { return m_text.mid(m_starts[i], m_starts[i + 1] - m_starts[i]); }
    void append(const QString& s)
    {
        m_text.append(s);
        // The end of this string is also the start of the next.
        m_starts.push_back(m_text.size());
    }
    qsizetype textSize() const { return m_text.size(); }

private:
    QString m_text;
    std::vector<qsizetype> m_starts{0};
};

// The position of each <si> is the number that cells use, so none may be skipped: an empty one is
// stored as an empty string.
bool readSharedStrings(XlsxPackage& pkg, const QString& part, const XlsxSheetReader::Limits& limits,
                       SharedStrings* strings, QString* error)
{
    XlsxXmlReader xml(pkg, part, limits.sharedStringsBytes);
    QString problem;
    while (problem.isEmpty() && xml.Next()) {
        if (xml.Type() != XlsxXmlReader::Node::Start || xml.Name() != "si")
            continue;
        if (strings->size() >= limits.sharedStrings) {
            problem = WorkbookLimits::TooManySharedStrings(limits.sharedStrings);
            break;
        }
        QString text;
        bool tooLong = false;
        // On success the reader has moved past the end of this <si>. A false without tooLong is an
        // XML error, which Finish reports below.
        if (!readRichText(xml, &text, limits.cellChars * EscapeWidth, &tooLong)) {
            if (tooLong)
                problem = WorkbookLimits::CellTooLong(limits.cellChars);
            break;
        }
        // Decoded once, here, so cellText must not decode shared strings again. "_x005F_x0041_"
        // stands for the text "_x0041_", which a second pass would turn into "A".
        text = XlsxSheetReader::DecodeEscapes(text);
        if (text.size() > limits.cellChars)
            problem = WorkbookLimits::CellTooLong(limits.cellChars);
        else if (strings->textSize() + text.size() > limits.sharedTextChars)
            problem = WorkbookLimits::SharedTextTooLong(limits.sharedTextChars);
        else
            strings->append(text);
    }
    // Checked before Finish, because a broken limit stops the loop in the middle of the part.
    if (!problem.isEmpty())
        return failWith(error, problem);
    if (!xml.Finish())
        return failWith(error, xml.Error());
    return true;
}

// One <c> element as gathered so far. The has flags tell an element that is present but empty from
// one that is missing.
struct Cell
{
    int column = -1;
    QString type;
    QString value;   // <v>
    QString formula; // <f>
    QString inlineText;
    bool hasValue = false;
    bool hasFormula = false;
    bool hasInline = false;
};

// Turns the gathered pieces into the text shown for the cell. The order of the cases matters:
// shared and inline strings come first, then formulas without a result, then stored values. False
// only for a shared string number that cannot be used.
bool cellText(const Cell& c, const SharedStrings& shared, QString* text, QString* error)
{
    const QString& t = c.type;
    if (t == QLatin1String("s")) {
        // A shared string cell with no number counts as blank, not as an error.
        if (!c.hasValue || c.value.trimmed().isEmpty()) {
            *text = QString();
            return true;
        }
        bool ok = false;
        const qlonglong i = c.value.trimmed().toLongLong(&ok);
        // Parsed as 64 bits and compared before the cast below. With no shared strings loaded,
        // size() is 0 and every number is refused.
        if (!ok || i < 0 || i >= shared.size())
            return failWith(
                error,
                QStringLiteral("The worksheet refers to shared string %1, which the workbook does not have.")
                    .arg(c.value.trimmed()));
        *text = shared.at(static_cast<qsizetype>(i));
        return true;
    }
    if (t == QLatin1String("inlineStr")) {
        *text = c.hasInline ? XlsxSheetReader::DecodeEscapes(c.inlineText)
                            : XlsxSheetReader::DecodeEscapes(c.value);
        return true;
    }
    // A formula without a stored result (an empty <v> outside a text result) shows its own text.
    const bool noResult = !c.hasValue || (c.value.isEmpty() && t != QLatin1String("str"));
    // <f>A1+B1</f> without <v> gives "A1+B1". With type "str" and an empty <v>, the result is an
    // empty text, and the cell stays empty.
    if (c.hasFormula && noResult) {
        *text = c.formula;
        return true;
    }
    if (c.hasValue) {
        // Texts, errors and dates are kept as written apart from their escapes. A boolean other
        // than 1 or 0 is passed through unchanged, and the remaining types are formatted as
        // numbers.
        if (t == QLatin1String("str") || t == QLatin1String("e") || t == QLatin1String("d"))
            *text = XlsxSheetReader::DecodeEscapes(c.value);
        else if (t == QLatin1String("b"))
            *text = c.value.trimmed() == QLatin1String("1")   ? QStringLiteral("TRUE")
                    : c.value.trimmed() == QLatin1String("0") ? QStringLiteral("FALSE")
                                                              : c.value;
        else
            *text = XlsxSheetReader::NumberText(c.value);
        return true;
    }
    *text = c.hasInline ? XlsxSheetReader::DecodeEscapes(c.inlineText) : QString();
    return true;
}

// Reads the rows of one worksheet part into the sink, a <row> at a time.
class SheetParser
{
public:
    // limits, shared and sink are kept by reference and must outlive the parser.
    SheetParser(XlsxPackage& pkg, const QString& part, const XlsxSheetReader::Limits& limits,
                const SharedStrings& shared, const SheetRowSink& sink)
        : m_xml(pkg, part, limits.sheetBytes), m_limits(limits), m_rawCap(limits.cellChars * EscapeWidth),
          m_shared(shared), m_sink(sink)
    {
    }

    // Drives the parser to the end of the cells, a failure or a stop by the sink. To be called
    // once, since the parser's state is not reset.
    bool run(QString* error)
    {
        bool stopped = false;
        while (m_xml.Next()) {
            const Flow flow = step();
            if (flow == Flow::SinkStopped) {
                stopped = true;
                break;
            }
            if (flow == Flow::Halt)
                break;
        }
        // Own problems come before XML errors. A Halt with neither set is the normal end at
        // </sheetData>.
        if (!m_problem.isEmpty())
            return failWith(error, m_problem);
        // Failed rather than Finish, because reading normally stops before the end of the part.
        if (m_xml.Failed())
            return failWith(error, m_xml.Error());
        // Not after a stop, as the sink has already declined further rows. Its answer no longer
        // matters here.
        if (!stopped && m_inRow)
            endRow(); // a last row the file left open still counts
        return true;
    }

private:
    // After one node: read on, stop reading (at the end of the cells, or with m_problem set), or
    // stop because the sink asked to.
    enum class Flow
    {
        Continue,
        Halt,
        SinkStopped
    };
    // Which child of the cell the next text belongs to. Text outside <v> and <f> is dropped by
    // onText.
    enum class Inner
    {
        None,
        Value,
        Formula
    };

    Flow step()
    {
        switch (m_xml.Type()) {
        case XlsxXmlReader::Node::Start:
            return onStart();
        case XlsxXmlReader::Node::End:
            return onEnd();
        case XlsxXmlReader::Node::Text:
            return onText();
        case XlsxXmlReader::Node::Other:
            break;
        }
        return Flow::Continue;
    }

    Flow onStart()
    {
        const QByteArray n = m_xml.Name();
        const bool empty = m_xml.IsEmpty();
        // Everything before <sheetData> is passed over. An empty <sheetData/> leaves the flag
        // unset, and the sheet then yields no rows.
        if (!m_inData) {
            if (n == "sheetData" && !empty)
                m_inData = true;
            return Flow::Continue;
        }
        if (n == "row")
            return onRowStart(empty);
        // A <c> outside a row has nowhere to go and is ignored.
        if (n == "c" && m_inRow)
            return onCellStart(empty);
        if (!m_inCell)
            return Flow::Continue;
        // An empty <v/> still counts as present, which cellText needs to know. Its text state
        // stays None, because no End node is expected to reset it.
        if (n == "v") {
            m_cell.hasValue = true;
            m_inner = empty ? Inner::None : Inner::Value;
        } else if (n == "f") {
            m_cell.hasFormula = true;
            m_inner = empty ? Inner::None : Inner::Formula;
        } else if (n == "is") {
            return onInlineString();
        }
        return Flow::Continue;
    }

    Flow onRowStart(bool empty)
    {
        // Must come before startRow, which overwrites the row being gathered.
        if (m_inRow && !endRow()) // a row left open: close it first
            return Flow::SinkStopped;
        if (!startRow())
            return Flow::Halt;
        m_inRow = true;
        // A row without cells reaches the sink too.
        if (empty && !endRow())
            return Flow::SinkStopped;
        return Flow::Continue;
    }

    Flow onCellStart(bool empty)
    {
        if (!startCell())
            return Flow::Halt;
        m_inCell = true;
        // A cell without content, often there for its style, is added with an empty text.
        if (empty && !endCell())
            return Flow::Halt;
        return Flow::Continue;
    }

    Flow onInlineString()
    {
        m_cell.hasInline = true;
        bool tooLong = false;
        // Reads through to the end of <is>, so onEnd does not see that element's closing tag or
        // those inside it.
        if (readRichText(m_xml, &m_cell.inlineText, m_rawCap, &tooLong))
            return Flow::Continue;
        if (tooLong)
            m_problem = WorkbookLimits::CellTooLong(m_limits.cellChars);
        // If m_problem is unset, the cause is an XML error, and run reports it from the reader.
        return Flow::Halt;
    }

    Flow onEnd()
    {
        if (!m_inData)
            return Flow::Continue;
        const QByteArray n = m_xml.Name();
        if (n == "v" || n == "f") {
            m_inner = Inner::None;
        } else if (n == "c" && m_inCell) {
            // endCell has set m_problem when it fails, so run will report it.
            if (!endCell())
                return Flow::Halt;
        } else if (n == "row" && m_inRow) {
            if (!endRow())
                return Flow::SinkStopped;
        } else if (n == "sheetData") {
            m_inData = false;
            return Flow::Halt; // nothing after the cells matters
        }
        return Flow::Continue;
    }

    Flow onText()
    {
        if (!m_inCell || m_inner == Inner::None)
            return Flow::Continue;
        QString* target = m_inner == Inner::Value ? &m_cell.value : &m_cell.formula;
        // Appends rather than assigns, since the text of one element may arrive in several nodes.
        if (appendBounded(target, m_xml.Text(), m_rawCap))
            return Flow::Continue;
        m_problem = WorkbookLimits::CellTooLong(m_limits.cellChars);
        return Flow::Halt;
    }

    // Prepares m_row for the <row> at hand. False means m_problem is set.
    bool startRow()
    {
        const QString r = m_xml.Attribute("r");
        // A row without a number follows the one before it: after r="5", which is index 4, the
        // next such row gets index 5.
        int index = m_lastRow + 1;
        if (!r.isNull()) {
            bool ok = false;
            const qlonglong n = r.trimmed().toLongLong(&ok);
            if (!ok || n < 1) {
                m_problem = QStringLiteral("The worksheet has an invalid row number \"%1\".").arg(r.left(20));
                return false;
            }
            // Checked while still 64 bits wide, so the cast below cannot cut off a large number.
            if (n > m_limits.rows) {
                m_problem = WorkbookLimits::TooManyRows(m_limits.rows);
                return false;
            }
            index = static_cast<int>(n - 1);
        }
        // Row numbers may repeat, so the rows are counted as well.
        if (index >= m_limits.rows || ++m_rowsSeen > m_limits.rows) {
            m_problem = WorkbookLimits::TooManyRows(m_limits.rows);
            return false;
        }
        m_row = SheetRow();
        m_rowChars = 0;
        m_row.index = index;
        // Numbers may also go backwards. Rows reach the sink in file order, not sorted by index.
        m_lastRow = index;
        // Lets a first cell without a reference land in column 0.
        m_lastColumn = -1;
        return true;
    }

    // False when the sink wants no more rows.
    bool endRow()
    {
        // Cleared before the sink runs, so that run does not deliver the same row again.
        m_inRow = false;
        return m_sink(m_row);
    }

    bool startCell()
    {
        // Clears the flags and texts of the previous cell, to which the pieces would otherwise be
        // added.
        m_cell = Cell();
        const QString r = m_xml.Attribute("r");
        // A cell without a reference sits right of the previous one: after "C7", which is column
        // 2, it gets column 3.
        int column = m_lastColumn + 1;
        if (!r.isNull() && !r.isEmpty()) {
            // The row number in the reference is not compared with the row. A column beyond
            // MaxColumns comes back as -1 and is reported as invalid; the check further down
            // catches columns that were counted on.
            column = XlsxSheetReader::ColumnOfReference(r);
            if (column < 0) {
                m_problem =
                    QStringLiteral("The worksheet has an invalid cell reference \"%1\".").arg(r.left(20));
                return false;
            }
        }
        // References may repeat too: the cells of a row are counted.
        if (column >= XlsxSheetReader::MaxColumns || m_row.cells.size() >= XlsxSheetReader::MaxColumns) {
            m_problem = WorkbookLimits::TooManyColumns(XlsxSheetReader::MaxColumns);
            return false;
        }
        m_cell.column = column;
        m_cell.type = m_xml.Attribute("t");
        m_lastColumn = column;
        return true;
    }

    bool endCell()
    {
        m_inCell = false;
        QString text;
        // cellText writes its message straight into m_problem.
        if (!cellText(m_cell, m_shared, &text, &m_problem))
            return false;
        // The exact limit, on the decoded text. The raw cap used while reading is seven times
        // wider.
        if (text.size() > m_limits.cellChars) {
            m_problem = WorkbookLimits::CellTooLong(m_limits.cellChars);
            return false;
        }
        // Bounds the whole row, since many cells of allowed length could still add up to a very
        // large one.
        m_rowChars += text.size();
        if (m_rowChars > m_limits.rowChars) {
            m_problem = WorkbookLimits::RowTooLong(m_limits.rowChars);
            return false;
        }
        m_row.cells.append({m_cell.column, text});
        return true;
    }

    XlsxXmlReader m_xml;
    const XlsxSheetReader::Limits& m_limits;
    const qsizetype m_rawCap;
    const SharedStrings& m_shared;
    const SheetRowSink& m_sink;
    QString m_problem;
    // Counts <row> elements, unlike m_lastRow, which holds the index of the latest one.
    int m_rowsSeen = 0;
    qsizetype m_rowChars = 0;
    bool m_inData = false;
    bool m_inRow = false;
    SheetRow m_row;
    int m_lastRow = -1;
    int m_lastColumn = -1;
    Cell m_cell;
    bool m_inCell = false;
    Inner m_inner = Inner::None;
};

bool readSheet(XlsxPackage& pkg, const QString& part, const XlsxSheetReader::Limits& limits,
               const SharedStrings& shared, const SheetRowSink& sink, QString* error)
{
    SheetParser parser(pkg, part, limits, shared, sink);
    return parser.run(error);
}

} // namespace

// Replaces each "_xHHHH_" by the UTF-16 unit it names: "a_x000D_b" becomes "a", a carriage return
// and "b". A character that needs a surrogate pair takes two escapes.
QString XlsxSheetReader::DecodeEscapes(const QString& text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // The test on i + 6 makes sure that all seven characters exist before they are looked at.
        if (text.at(i) == QLatin1Char('_') && i + 6 < n && text.at(i + 1) == QLatin1Char('x') &&
            text.at(i + 6) == QLatin1Char('_')) {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out.append(QChar(static_cast<char16_t>(code)));
                // Six here and one from the loop step over the seven characters. If the digits are
                // not valid, the underscore alone is copied and the search goes on right after it.
                i += 6;
                continue;
            }
        }
        out.append(text.at(i));
    }
    return out;
}

// Gives a stored number the form a reader expects, without padding or needless decimals.
QString XlsxSheetReader::NumberText(const QString& raw)
{
    QString t = raw.trimmed();
    bool ok = false;
    const double d = t.toDouble(&ok);
    // Anything that is not a finite number is shown as it stands, just trimmed.
    if (!ok || !std::isfinite(d))
        return t;
    // Whole numbers are printed without an exponent or decimals: "1E3" gives "1000" and "3.0"
    // gives "3". Below 1e15 the cast to 64 bits is exact; from there on the general form is used,
    // so 1e15 reads "1E+15".
    if (d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(static_cast<qlonglong>(d));
    // Fifteen significant digits, as Excel shows a number: 0.1 + 0.2 reads as 0.3.
    return QString::number(d, 'g', 15).toUpper();
}

// Column index from 0, or -1 if the reference has no usable letters. Letters are digits 1 to 26 in
// base 26: "AB12" gives 1, then 1 * 26 + 2 = 28, stops at the "1" and returns 27.
int XlsxSheetReader::ColumnOfReference(const QString& reference)
{
    int column = 0;
    int letters = 0;
    for (QChar ch : reference) {
        const char16_t u = ch.unicode();
        int v = 0;
        // Lower case is accepted as well. A "$" is skipped before the letters, and after them it
        // ends the scan, so "$A$1" gives 0.
        if (u >= 'A' && u <= 'Z')
            v = u - 'A' + 1;
        else if (u >= 'a' && u <= 'z')
            v = u - 'a' + 1;
        else if (u == '$' && letters == 0)
            continue;
        else
            break;
        column = column * 26 + v;
        // Stopping at the fourth letter also keeps `column` from overflowing on a long run of
        // letters.
        if (++letters > 3 || column > MaxColumns)
            return -1;
    }
    return letters == 0 ? -1 : column - 1;
}

bool XlsxSheetReader::ReadFirstSheet(const QString& filePath, const SheetRowSink& sink, QString* error)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(error, file.errorString());
    const Limits limits;
    // Checked before readAll, so an oversized file is not loaded into memory.
    if (file.size() > limits.fileBytes)
        return failWith(error,
                        QStringLiteral("The workbook is larger than %1 MB.").arg(limits.fileBytes >> 20));
    const QByteArray data = file.readAll();
    // readAll returns what it got before an error, so a shortened result shows up only here.
    if (file.error() != QFileDevice::NoError)
        return failWith(error, file.errorString());
    return ReadFirstSheet(data, sink, error, limits);
}

bool XlsxSheetReader::ReadFirstSheet(const QByteArray& data, const SheetRowSink& sink, QString* error)
{
    return ReadFirstSheet(data, sink, error, Limits());
}

bool XlsxSheetReader::ReadFirstSheet(const QByteArray& data, const SheetRowSink& sink, QString* error,
                                     const Limits& limits)
{
    // Repeated for callers that pass the bytes directly. The shift by 20 turns bytes into MB.
    if (data.size() > limits.fileBytes)
        return failWith(error,
                        QStringLiteral("The workbook is larger than %1 MB.").arg(limits.fileBytes >> 20));
    // The signature of the compound file format behind old .xls files. Tested before Open, which
    // would only say that there is no zip archive.
    if (data.startsWith("\xD0\xCF\x11\xE0"))
        return failWith(
            error, QStringLiteral("The file is an Excel 97-2003 workbook (.xls), not an XLSX workbook."));

    XlsxPackage pkg(data);
    // The package writes its messages without testing the pointer, while the caller's `error` may
    // be null. Hence a local string, passed on through failWith.
    QString err;
    if (!pkg.Open(&err))
        return failWith(error, err);

    // Package relationships name the workbook part; most packages put it at xl/workbook.xml.
    QString workbook;
    if (pkg.Has(QStringLiteral("_rels/.rels"))) {
        QHash<QString, Relationship> rels;
        if (!readRelationships(pkg, QStringLiteral("_rels/.rels"), QString(), limits.metadataBytes, &rels,
                               &err))
            return failWith(error, err);
        // Only the end of the type is compared, so the address in front of it may vary. A target
        // that is not in the archive is ignored, which leaves the usual name below as a fallback.
        for (const Relationship& r : rels)
            if (r.type.endsWith(QLatin1String("/officeDocument")) && pkg.Has(r.target))
                workbook = r.target;
    }
    if (workbook.isEmpty() && pkg.Has(QStringLiteral("xl/workbook.xml")))
        workbook = QStringLiteral("xl/workbook.xml");
    if (workbook.isEmpty())
        return failWith(error, QStringLiteral("The file is a zip archive but holds no XLSX workbook."));

    // The first <sheet> of the workbook is the first sheet the user sees.
    QString firstSheetId;
    // Kept apart from the id: a sheet without a usable id can still be found under its usual name.
    bool sawSheet = false;
    {
        // The block destroys this reader before another part is opened, as the package has one
        // part open at a time.
        XlsxXmlReader xml(pkg, workbook, limits.metadataBytes);
        while (xml.Next()) {
            if (xml.Type() == XlsxXmlReader::Node::Start && xml.Name() == "sheet") {
                firstSheetId = xml.Attribute("id", true);
                sawSheet = true;
                break;
            }
        }
        // The loop leaves at the first <sheet>, so the rest of the part is not read, and Finish is
        // not called.
        if (xml.Failed())
            return failWith(error, xml.Error());
    }
    if (!sawSheet)
        return failWith(error, QStringLiteral("The workbook has no sheet."));

    QString sheetPart;
    QString sharedPart;
    const QString workbookRels = relsOf(workbook);
    if (pkg.Has(workbookRels)) {
        QHash<QString, Relationship> rels;
        if (!readRelationships(pkg, workbookRels, folderOf(workbook), limits.metadataBytes, &rels, &err))
            return failWith(error, err);
        if (rels.contains(firstSheetId))
            sheetPart = rels.value(firstSheetId).target;
        for (const Relationship& r : rels)
            if (r.type.endsWith(QLatin1String("/sharedStrings")))
                sharedPart = r.target;
    }
    // Falls back to the conventional name when the relationship is missing or points to a part
    // that is not there.
    if (sheetPart.isEmpty() || !pkg.Has(sheetPart))
        sheetPart = folderOf(workbook) + QStringLiteral("worksheets/sheet1.xml");
    if (!pkg.Has(sheetPart))
        return failWith(error, QStringLiteral("The workbook's first sheet cannot be found."));
    if (sharedPart.isEmpty() || !pkg.Has(sharedPart))
        sharedPart = folderOf(workbook) + QStringLiteral("sharedStrings.xml");

    // A workbook without shared strings is valid. The table then stays empty, and a cell that
    // refers to it fails in cellText.
    SharedStrings shared;
    if (pkg.Has(sharedPart) && !readSharedStrings(pkg, sharedPart, limits, &shared, &err))
        return failWith(error, err);

    // The sink may already have received rows when this fails, so the caller must be ready to
    // discard them.
    if (!readSheet(pkg, sheetPart, limits, shared, sink, &err))
        return failWith(error, err);
    return true;
}
