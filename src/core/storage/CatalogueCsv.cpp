/*
 * Turns a gzip-compressed CSV into checked rows in two steps: Gunzip inflates the bytes in memory
 * under a size cap, and Parse runs text through CsvSplitter and strips the header. CsvSplitter is
 * a state machine over bytes: split hands each one to quotedChar or plainChar depending on
 * m_quoted, the bytes gather in m_field, finished fields in m_record, and complete records in the
 * caller's list. Both steps answer an empty result on failure and write the reason through error,
 * which must point to a string. A file with only its header also gives an empty list, but leaves
 * error untouched.
 */
#include "CatalogueCsv.h"

#include <zlib.h>

QByteArray CatalogueCsv::Gunzip(const QByteArray& gz, QString* error, qsizetype maxBytes)
{
    // Zeroed allocator fields make zlib use its own default allocation functions.
    z_stream zs{};
    // 16 + MAX_WBITS: expect a gzip header and trailer, not a bare zlib stream.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        *error = QStringLiteral("inflate could not start");
        return {};
    }
    QByteArray out;
    out.reserve(gz.size() * 3);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.constData()));
    zs.avail_in = static_cast<uInt>(gz.size());
    char buf[64 * 1024];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR lands here too, when inflate can make no progress, as with empty input. zlib
        // sets no message for it, hence the fallback text.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            *error = QStringLiteral("not valid gzip data (%1)")
                         .arg(QString::fromLatin1(zs.msg ? zs.msg : "truncated"));
            inflateEnd(&zs);
            return {};
        }
        // avail_out is what inflate left unused: with 65000 of 65536 bytes still free, 536 are
        // appended.
        out.append(buf, static_cast<qsizetype>(sizeof buf - zs.avail_out));
        // Checked after each chunk, so the output overshoots the cap by at most one buffer before
        // the call gives up.
        if (out.size() > maxBytes) {
            *error = QStringLiteral("gzip data inflates beyond %1 bytes").arg(maxBytes);
            inflateEnd(&zs);
            return {};
        }
        // With the input used up and room left in the buffer, no more output can come, yet the end
        // of the stream was not seen. A full buffer is different: inflate may still hold pending
        // output, so the loop goes round again.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            *error = QStringLiteral("gzip data ends early");
            inflateEnd(&zs);
            return {};
        }
    }
    inflateEnd(&zs);
    return out;
}

namespace {

// Splits RFC 4180 text into records of fields, a character at a time. Each record must have as
// many fields as the header.
class CsvSplitter
{
public:
    // Keeps a pointer into utf8 rather than a copy, so the array must outlive the splitter.
    CsvSplitter(const QByteArray& utf8, qsizetype columns, QString* error)
        : m_p(utf8.constData()), m_n(utf8.size()), m_columns(columns), m_error(error)
    {
    }

    // All records, the header's included; false with *error set on malformed text.
    bool split(QList<QStringList>* records)
    {
        m_records = records;
        const char* const p = m_p;
        const qsizetype n = m_n;
        // The handlers take i by reference because they may consume a second byte: the other half
        // of a doubled quote, or the LF of a CRLF.
        for (qsizetype i = bomLength(); i < n; ++i) {
            const char c = p[i];
            if (m_quoted)
                quotedChar(c, i);
            else if (!plainChar(c, i))
                return false;
        }
        if (m_quoted) {
            *m_error = QStringLiteral("line %1: quoted field not closed").arg(m_recordLine);
            return false;
        }
        // The last record may lack a line break. m_fieldStarted catches a final record that is
        // just an empty quoted field.
        if (!m_record.isEmpty() || !m_field.isEmpty() || m_fieldStarted)
            return endRecord();
        return true;
    }

private:
    qsizetype bomLength() const
    {
        const bool bom = m_n >= 3 && static_cast<unsigned char>(m_p[0]) == 0xEF &&
                         static_cast<unsigned char>(m_p[1]) == 0xBB &&
                         static_cast<unsigned char>(m_p[2]) == 0xBF;
        return bom ? 3 : 0;
    }

    bool nextIs(qsizetype i, char c) const { return i + 1 < m_n && m_p[i + 1] == c; }

    // Inside quotes everything is text; a doubled quote is one quote.
    void quotedChar(char c, qsizetype& i)
    {
        if (c == '"') {
            if (nextIs(i, '"')) {
                m_field.append('"');
                ++i;
            } else {
                m_quoted = false;
                m_wasQuoted = true;
            }
            return;
        }
        // Only m_line moves on here. m_recordLine stays at the line where the record began, which
        // is the one a wrong field count is reported against.
        if (c == '\n')
            ++m_line;
        m_field.append(c);
    }

    bool plainChar(char c, qsizetype& i)
    {
        if (c == ',') {
            endField();
            return true;
        }
        if (c == '\n' || c == '\r')
            return lineEnd(c, i);
        // A quote opens quoting only as the first character of a field; in the middle of an
        // unquoted one, as in 5"x, it is kept as text.
        if (c == '"' && m_field.isEmpty() && !m_fieldStarted) {
            m_quoted = true;
            m_fieldStarted = true;
            return true;
        }
        // Only a comma or a line end may follow a closing quote, so "ab"c is rejected.
        if (m_wasQuoted) {
            *m_error = QStringLiteral("line %1: text after a closing quote").arg(m_line);
            return false;
        }
        m_field.append(c);
        m_fieldStarted = true;
        return true;
    }

    // LF, CRLF or a lone CR ends a record; blank lines are skipped.
    bool lineEnd(char c, qsizetype& i)
    {
        if (c == '\r' && nextIs(i, '\n'))
            ++i;
        const bool blank = m_record.isEmpty() && m_field.isEmpty() && !m_fieldStarted;
        if (!blank && !endRecord())
            return false;
        ++m_line;
        m_recordLine = m_line;
        return true;
    }

    void endField()
    {
        // The field is decoded as a whole, so a multi-byte character is never cut. Splitting on
        // bytes works because commas, quotes and line breaks never occur inside a UTF-8 sequence.
        m_record.append(QString::fromUtf8(m_field));
        m_field.clear();
        m_wasQuoted = false;
        m_fieldStarted = false;
    }

    bool endRecord()
    {
        // No comma follows the last field, so it is closed here: "a,b," gives three fields, the
        // third one empty.
        endField();
        if (m_record.size() != m_columns) {
            *m_error = QStringLiteral("line %1: %2 fields, expected %3")
                           .arg(m_recordLine)
                           .arg(m_record.size())
                           .arg(m_columns);
            return false;
        }
        m_records->append(m_record);
        m_record.clear();
        return true;
    }

    const char* m_p;
    const qsizetype m_n;
    const qsizetype m_columns;
    QString* m_error;
    QList<QStringList>* m_records = nullptr;
    QStringList m_record;
    QByteArray m_field;
    int m_line = 1;
    int m_recordLine = 1;
    bool m_quoted = false;    // inside a quoted field
    bool m_wasQuoted = false; // the current field was quoted and is closed
    // Set by the first character or by an opening quote; it tells an empty quoted field from no
    // field at all.
    bool m_fieldStarted = false;
};

} // namespace

QList<QStringList> CatalogueCsv::Parse(const QByteArray& utf8, const QStringList& header, QString* error)
{
    QList<QStringList> records;
    if (!CsvSplitter(utf8, header.size(), error).split(&records))
        return {};
    // Names, their order and their case must all match. The field count was already checked by
    // split.
    if (records.isEmpty() || records.first() != header) {
        *error = QStringLiteral("header is not %1").arg(header.join(QLatin1Char(',')));
        return {};
    }
    records.removeFirst();
    return records;
}
