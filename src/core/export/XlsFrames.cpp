/*
 * Builds and checks the byte frames that carry sheet rows, an end mark or a refusal from one
 * process to another. The Encode functions each return one whole frame and leave the magic to
 * their caller. On the receiving side Feed() appends raw bytes to a buffer and Next() takes at
 * most one frame off its front. A caller feeds a piece, calls Next() until it answers NeedMore,
 * and calls Finish() once the input has ended. The first broken rule sets m_broken, and from then
 * on Next() answers Bad.
 */
#include "XlsFrames.h"

#include "common/Lang.h"
#include "export/WorkbookLimits.h"

#include <QStringDecoder>
#include <QtEndian>

namespace XlsFrames {

namespace {

// The kind byte and the u32 length; an End frame is thus 5 + 4 = 9 bytes long.
constexpr qsizetype FrameHeader = 1 + 4;

void putU32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void putI64(QByteArray& out, qint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

QByteArray frame(Kind kind, const QByteArray& payload)
{
    QByteArray out;
    out.reserve(FrameHeader + payload.size());
    out.append(char(kind));
    // The length counts the payload alone, without the five bytes in front of it.
    putU32(out, quint32(payload.size()));
    out.append(payload);
    return out;
}

quint32 u32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

// Strict UTF-8: a malformed sequence is damage, not a replacement character; a leading BOM is text.
bool decodeUtf8(const char* p, qsizetype size, QString* out)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    *out = decoder.decode(QByteArrayView(p, size));
    // decode() converts only as its result is assigned to the string, so the error state has to be
    // asked for afterwards.
    return !decoder.hasError();
}

} // namespace

// Three bytes for each UTF-16 unit is the worst case: a surrogate pair takes four bytes for its
// two units.
qsizetype MaxRowPayload()
{
    // Index and count, then per cell its column and length; the text of a whole row is bounded too.
    return 8 + qsizetype(WorkbookLimits::MaxColumns) * 8 + 3 * WorkbookLimits::MaxRowChars;
}

// Checks nothing itself: columns must be strictly ascending and within the WorkbookLimits caps, or
// parseRow() refuses the frame. A row with the single cell "ab" gives a payload of 8 + 8 + 2 = 18
// bytes.
QByteArray EncodeRow(const SheetRow& row)
{
    QByteArray payload;
    putU32(payload, quint32(row.index));
    putU32(payload, quint32(row.cells.size()));
    for (const auto& [column, text] : row.cells) {
        const QByteArray utf8 = text.toUtf8();
        putU32(payload, quint32(column));
        putU32(payload, quint32(utf8.size()));
        payload.append(utf8);
    }
    return frame(Kind::Row, payload);
}

// `rows` must be the number of Row frames sent, not the last index plus one, because row indexes
// may have gaps.
QByteArray EncodeEnd(quint32 rows)
{
    QByteArray payload;
    putU32(payload, rows);
    return frame(Kind::End, payload);
}

QByteArray EncodeFailure(Code code, qint64 a, qint64 b, const QString& detail)
{
    QByteArray payload;
    putU32(payload, quint32(code));
    putI64(payload, a);
    putI64(payload, b);
    QByteArray text = detail.toUtf8();
    if (text.size() > MaxDetailBytes) {
        // Cut on a character boundary so the detail stays valid UTF-8.
        qsizetype cut = MaxDetailBytes;
        // Looks at the first byte to be dropped. If a two-byte character sits at 4095 and 4096,
        // byte 4096 is a continuation byte, so the cut moves back to 4095 and the whole character
        // goes.
        while (cut > 0 && (quint8(text.at(cut)) & 0xC0) == 0x80)
            --cut;
        text.truncate(cut);
    }
    payload.append(text);
    return frame(Kind::Failure, payload);
}

void Decoder::Feed(const char* data, qsizetype size)
{
    if (m_broken || size <= 0)
        return;
    // Drop what has been handed out before the buffer grows again.
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        // Waiting until half is consumed limits the copying: of 100 bytes with 60 taken, 40 are
        // moved, while with 40 taken nothing moves yet.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(data, size);
}

Decoder::Event Decoder::bad(const QString& reason)
{
    m_broken = true;
    m_reason = reason;
    m_buffer.clear();
    m_pos = 0;
    return Event::Bad;
}

static QString damaged(const char* what)
{
    return Lang::T(QStringLiteral("Workbook_xls_reader_bad_answer"),
                   QStringLiteral("the reader's answer is damaged (%1)."))
        .arg(QLatin1String(what));
}

// An incomplete frame stays in the buffer and is read again from its kind byte after the next
// Feed().
Decoder::Event Decoder::Next()
{
    if (m_broken)
        return Event::Bad;
    const qsizetype available = m_buffer.size() - m_pos;
    const char* p = m_buffer.constData() + m_pos;
    if (!m_sawMagic) {
        // Compares as much of the magic as has arrived: "TX" waits for more, while a wrong first
        // byte is refused at once.
        const qsizetype n = std::min(available, MagicSize);
        if (QByteArrayView(p, n) != QByteArrayView(Magic, n))
            return bad(damaged("no reader header"));
        if (n < MagicSize)
            return Event::NeedMore;
        m_sawMagic = true;
        m_pos += MagicSize;
        return Next();
    }
    if (available == 0)
        return Event::NeedMore;
    if (m_done)
        return bad(damaged("bytes after the last frame"));
    const Kind kind = Kind(quint8(p[0]));
    if (kind != Kind::Row && kind != Kind::End && kind != Kind::Failure)
        return bad(damaged("unknown frame"));
    if (available < FrameHeader)
        return Event::NeedMore;
    // Widened to 64 bits so that a large u32 cannot turn negative and slip under the cap.
    const qint64 length = u32(p + 1);
    // Bounded before any of it is kept.
    const qint64 cap = kind == Kind::Row   ? MaxRowPayload()
                       : kind == Kind::End ? 4
                                           : FailureHeaderBytes + MaxDetailBytes;
    if (length > cap)
        return bad(damaged("frame too long"));
    if (available - FrameHeader < length)
        return Event::NeedMore;
    const char* payload = p + FrameHeader;
    // The payload pointer stays valid while it is parsed, since moving m_pos leaves the buffer
    // itself alone.
    m_pos += FrameHeader + length;
    switch (kind) {
    case Kind::Row:
        return parseRow(payload, qsizetype(length));
    case Kind::End:
        if (length != 4)
            return bad(damaged("end frame"));
        // Indexes may skip, so only this count reveals a lost row.
        if (u32(payload) != quint32(m_rows))
            return bad(damaged("row count"));
        m_done = true;
        return Event::End;
    case Kind::Failure:
        return parseFailure(payload, qsizetype(length));
    }
    return bad(damaged("unknown frame"));
}

Decoder::Event Decoder::parseRow(const char* p, qsizetype size)
{
    if (size < 8)
        return bad(damaged("row frame"));
    const quint32 index = u32(p);
    const quint32 count = u32(p + 4);
    if (index >= quint32(WorkbookLimits::MaxRows))
        return bad(WorkbookLimits::TooManyRows(WorkbookLimits::MaxRows));
    // Duplicates and steps backwards are refused. The range check above makes the cast to int fit,
    // and m_lastIndex starts at -1 so that row 0 passes.
    if (int(index) <= m_lastIndex)
        return bad(damaged("row order"));
    if (count > quint32(WorkbookLimits::MaxColumns))
        return bad(WorkbookLimits::TooManyColumns(WorkbookLimits::MaxColumns));
    SheetRow row;
    row.index = int(index);
    row.cells.reserve(count);
    qsizetype pos = 8;
    qsizetype rowChars = 0;
    int lastColumn = -1;
    for (quint32 i = 0; i < count; ++i) {
        if (size - pos < 8)
            return bad(damaged("row frame"));
        const quint32 column = u32(p + pos);
        const quint32 bytes = u32(p + pos + 4);
        pos += 8;
        if (column >= quint32(WorkbookLimits::MaxColumns))
            return bad(WorkbookLimits::TooManyColumns(WorkbookLimits::MaxColumns));
        if (int(column) <= lastColumn)
            return bad(damaged("cell order"));
        lastColumn = int(column);
        if (bytes > quint32(MaxCellBytes))
            return bad(WorkbookLimits::CellTooLong(WorkbookLimits::MaxCellChars));
        if (size - pos < qsizetype(bytes))
            return bad(damaged("row frame"));
        QString text;
        if (!decodeUtf8(p + pos, bytes, &text))
            return bad(damaged("cell text is not UTF-8"));
        pos += bytes;
        // The byte cap alone is not enough: 98301 ASCII bytes pass it but decode to 98301 units.
        if (text.size() > WorkbookLimits::MaxCellChars)
            return bad(WorkbookLimits::CellTooLong(WorkbookLimits::MaxCellChars));
        rowChars += text.size();
        if (rowChars > WorkbookLimits::MaxRowChars)
            return bad(WorkbookLimits::RowTooLong(WorkbookLimits::MaxRowChars));
        row.cells.append({int(column), text});
    }
    if (pos != size)
        return bad(damaged("row frame"));
    // Decoder state changes only once the whole row has passed, so Row() never shows a half-read
    // one.
    m_lastIndex = int(index);
    ++m_rows;
    m_row = std::move(row);
    return Event::Row;
}

Decoder::Event Decoder::parseFailure(const char* p, qsizetype size)
{
    if (size < FailureHeaderBytes)
        return bad(damaged("failure frame"));
    const quint32 code = u32(p);
    // Keeps the cast below to named codes, which the parent's switch relies on.
    if (code < quint32(Code::OpenFailed) || code > quint32(Code::Usage))
        return bad(damaged("failure code"));
    XlsFrames::Failure f;
    f.code = Code(code);
    f.a = qFromLittleEndian<qint64>(p + 4);
    f.b = qFromLittleEndian<qint64>(p + 12);
    if (!decodeUtf8(p + FailureHeaderBytes, size - FailureHeaderBytes, &f.detail))
        return bad(damaged("failure text is not UTF-8"));
    m_failure = f;
    m_done = true;
    return Event::Failure;
}

// Also true after a Failure frame, as m_done covers both endings. Empty output counts as cut off.
bool Decoder::Finish()
{
    if (m_broken)
        return false;
    if (m_pos < m_buffer.size()) {
        bad(m_done ? damaged("bytes after the last frame") : damaged("cut off"));
        return false;
    }
    if (!m_done) {
        bad(damaged("cut off"));
        return false;
    }
    return true;
}

} // namespace XlsFrames
