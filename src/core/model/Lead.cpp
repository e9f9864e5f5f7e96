#include "Lead.h"

#include <bit>
#include <cstring>

namespace {

// Reads the varint at `pos` (at most five bytes: a field is shorter than 4 GB).
quint32 readLength(const char* data, qsizetype& pos)
{
    quint32 value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(data[pos++]);
        value |= quint32(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

void writeLength(QByteArray& out, quint32 value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

// Where a present field's entry starts in the buffer, and where it ends.
struct Span
{
    qsizetype begin = 0, end = 0;
};

// The span of the index-th present field; index may be the count of present fields (the end).
Span spanOf(const QByteArray& texts, int index)
{
    const char* data = texts.constData();
    qsizetype pos = 0;
    for (int i = 0; i < index; ++i)
        pos += readLength(data, pos);
    Span s{pos, pos};
    if (pos < texts.size()) {
        qsizetype after = pos;
        const quint32 length = readLength(data, after);
        s.end = after + length;
    }
    return s;
}

} // namespace

QString Lead::text(TextField field) const
{
    const quint64 bit = quint64(1) << static_cast<int>(field);
    if (!(m_present & bit))
        return {};
    const int index = std::popcount(m_present & (bit - 1));
    const char* data = m_texts.constData();
    qsizetype pos = spanOf(m_texts, index).begin;
    const quint32 length = readLength(data, pos);
    if (length == 0)
        return QStringLiteral(""); // empty, not null
    return QString::fromUtf8(data + pos, qsizetype(length));
}

void Lead::setText(TextField field, const QString& value)
{
    const quint64 bit = quint64(1) << static_cast<int>(field);
    const int index = std::popcount(m_present & (bit - 1));
    const bool last = (m_present & ~((bit << 1) - 1)) == 0; // no present field after this one
    const QByteArray utf8 = value.isNull() ? QByteArray() : value.toUtf8();
    if (last) {
        // Records are built in field order, so this is the common case: cut and append in place.
        m_texts.truncate(spanOf(m_texts, index).begin);
        // Small steps rather than doubling: a million records keep what is left over.
        const qsizetype needed = utf8.size() + 5;
        if (m_texts.capacity() - m_texts.size() < needed)
            m_texts.reserve(m_texts.size() + needed + 64);
        if (!value.isNull()) {
            writeLength(m_texts, quint32(utf8.size()));
            m_texts.append(utf8);
        }
    } else {
        // A field that is not there yet goes in before the next present one.
        const Span old = spanOf(m_texts, index);
        const qsizetype oldEnd = (m_present & bit) ? old.end : old.begin;
        QByteArray next;
        next.reserve(m_texts.size() - (oldEnd - old.begin) + utf8.size() + 5);
        next.append(m_texts.constData(), old.begin);
        if (!value.isNull()) {
            writeLength(next, quint32(utf8.size()));
            next.append(utf8);
        }
        next.append(m_texts.constData() + oldEnd, m_texts.size() - oldEnd);
        m_texts = std::move(next);
    }
    m_present = value.isNull() ? (m_present & ~bit) : (m_present | bit);
}
