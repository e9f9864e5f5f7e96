/*
 * Parses INI text into lines, looks values up and edits single lines. FromBytes cuts the bytes at
 * line ends and ParseLine classifies each piece; FindSection, SectionEnd and FindKey then give
 * indexes into m_lines, on which Value and SetValue work. Each line keeps its raw text and line
 * end, so ToBytes only has to join them. Indexes and Line references hold only until the next
 * insertion.
 */
#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

// The blanks the Windows reader skips; 0x1A is the old end-of-file mark some editors leave behind.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

bool isBlank(QChar c)
{
    // The range test must come before the cast: U+0120 cut down to one byte would be 0x20 and pass
    // for a space.
    return c.unicode() < 0x80 && isBlank(static_cast<char>(c.unicode()));
}

QByteArray trimmed(const QByteArray& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s.at(b)))
        ++b;
    while (e > b && isBlank(s.at(e - 1)))
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

// Applied to the names callers ask for, so they are trimmed by the same rule as the names in the
// file.
QString trimmedName(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s.at(b)))
        ++b;
    while (e > b && isBlank(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

// UTF-8 to text, keeping a U+FEFF at the start (QString::fromUtf8 would drop it).
QString decode(const QByteArray& bytes)
{
    // Stateless makes an incomplete sequence at the end count as an error at once instead of being
    // held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// The comparison does not depend on the user's locale, so a file matches the same way on every
// machine.
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
}

} // namespace

IniFile::Line IniFile::ParseLine(QByteArray text, QByteArray eol)
{
    Line line;
    // Classification works on the trimmed copy, taken before the raw text is moved into the line
    // with its blanks intact.
    const QByteArray t = trimmed(text);
    line.text = std::move(text);
    line.eol = std::move(eol);
    if (t.startsWith(';'))
        return line;
    if (t.startsWith('[')) {
        // Taking the last bracket, "[a]b]" names the section "a]b", and text after it is ignored.
        // Without a closing bracket the line falls through, so "[x=1" is a key named "[x".
        const qsizetype close = t.lastIndexOf(']');
        if (close > 0) {
            line.kind = Kind::Section;
            line.name = decode(trimmed(t.mid(1, close - 1)));
            return line;
        }
    }
    const qsizetype eq = t.indexOf('=');
    // "a = b = c" gives the name "a" and the value "b = c"; "=5" is a key with an empty name.
    if (eq >= 0) {
        line.kind = Kind::Key;
        line.name = decode(trimmed(t.left(eq)));
        line.rawValue = trimmed(t.mid(eq + 1));
    }
    return line;
}

IniFile IniFile::FromBytes(const QByteArray& bytes)
{
    IniFile ini;
    qsizetype pos = 0;
    const qsizetype n = bytes.size();
    // Set aside so that a header on the first line still starts with "["; ToBytes puts the mark
    // back in front.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        ini.m_bom = bytes.left(3);
        pos = 3;
    }
    const char* data = bytes.constData();
    // Each round takes one line with its end: "a", CR LF, "b" gives "a" with a two-byte end and
    // "b" with an empty one. A file that ends in a line break gets no extra empty line.
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && data[end] != '\r' && data[end] != '\n')
            ++end;
        qsizetype next = end;
        if (next < n) {
            // CR LF must be taken as one end, or every such line would be followed by an empty
            // one.
            if (data[next] == '\r' && next + 1 < n && data[next + 1] == '\n')
                next += 2;
            else
                next += 1;
        }
        ini.m_lines.push_back(ParseLine(bytes.mid(pos, end - pos), bytes.mid(end, next - end)));
        pos = next;
    }
    return ini;
}

// Callers depend on the difference between the two failures: a Missing file may be created, while
// an Unreadable one still holds data that a save would replace.
IniFile::LoadResult IniFile::Load(const QString& path)
{
    *this = IniFile();
    if (path.isEmpty())
        return LoadResult::Missing;
    const QFileInfo info(path);
    if (!info.exists())
        return LoadResult::Missing;
    if (info.isDir())
        return LoadResult::Unreadable;
    QFile file(path);
    // The file may vanish between the check above and the opening, so its existence is asked
    // again.
    if (!file.open(QIODevice::ReadOnly))
        return file.exists() ? LoadResult::Unreadable : LoadResult::Missing;
    const QByteArray bytes = file.readAll();
    // readAll returns what it got before a failure. Without this test a partial text would pass
    // for the whole file and a later save would cut it short.
    if (file.error() != QFileDevice::NoError)
        return LoadResult::Unreadable;
    *this = FromBytes(bytes);
    return LoadResult::Loaded;
}

qsizetype IniFile::FindSection(const QString& name) const
{
    const QString wanted = trimmedName(name);
    for (qsizetype i = 0; i < static_cast<qsizetype>(m_lines.size()); ++i) {
        const Line& l = m_lines[static_cast<size_t>(i)];
        if (l.kind == Kind::Section && sameName(l.name, wanted))
            return i;
    }
    return -1;
}

// The index of the next header of any name, or the number of lines for the last section; the
// section's lines lie between header and this index, both excluded.
qsizetype IniFile::SectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < static_cast<qsizetype>(m_lines.size()) &&
           m_lines[static_cast<size_t>(i)].kind != Kind::Section)
        ++i;
    return i;
}

qsizetype IniFile::FindKey(qsizetype header, const QString& name) const
{
    const QString wanted = trimmedName(name);
    const qsizetype end = SectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line& l = m_lines[static_cast<size_t>(i)];
        if (l.kind == Kind::Key && sameName(l.name, wanted))
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::Value(const QString& section, const QString& key) const
{
    const qsizetype header = FindSection(section);
    if (header < 0)
        return std::nullopt;
    const qsizetype at = FindKey(header, key);
    if (at < 0)
        return std::nullopt;
    const QByteArray& v = m_lines[static_cast<size_t>(at)].rawValue;
    // The length test keeps a lone quote character as it is. A pair of quotes with nothing inside
    // reads as an empty value.
    if (v.size() >= 2 && isQuote(v.front()) && v.back() == v.front())
        return decode(v.mid(1, v.size() - 2));
    return decode(v);
}

// Added lines take the first line end found in the file; the platform's own is used only when
// there is none.
QByteArray IniFile::NewLineEnd() const
{
    for (const Line& l : m_lines)
        if (!l.eol.isEmpty())
            return l.eol;
#ifdef Q_OS_WIN
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

bool IniFile::SetValue(const QString& section, const QString& key, const QString& value)
{
    const QString sec = trimmedName(section);
    const QString k = trimmedName(key);
    // A key "a=b" set to 1 would be stored as a=b=1 and read back as "a" with the value "b=1"; a
    // leading ";" would make the line a comment. The trimmed names are tested, so leading blanks
    // cannot hide such a character.
    if (hasLineBreak(sec) || hasLineBreak(k) || k.contains(QLatin1Char('=')) ||
        k.startsWith(QLatin1Char(';')) || k.startsWith(QLatin1Char('[')))
        return false;

    QString v = value;
    // A break left in the value would split the entry into two lines on the next read. CR LF
    // becomes two spaces.
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A value that already has outer quotes, such as "a", is stored with a second pair as ""a"",
    // and Value takes off just one.
    QByteArray vBytes = v.toUtf8();
    // Quote what the reader would otherwise trim or unquote, so the value reads back as given.
    if (!vBytes.isEmpty() &&
        (isBlank(vBytes.front()) || isBlank(vBytes.back()) ||
         (vBytes.size() >= 2 && isQuote(vBytes.front()) && vBytes.back() == vBytes.front())))
        vBytes = '"' + vBytes + '"';

    const QByteArray eol = NewLineEnd();
    const qsizetype header = FindSection(sec);
    if (header >= 0) {
        const qsizetype at = FindKey(header, k);
        if (at >= 0) {
            Line& old = m_lines[static_cast<size_t>(at)];
            // Keep the line's own spelling of the key and its indentation.
            const QByteArray head = old.text.left(old.text.indexOf('=') + 1);
            // Parsing the new text refreshes rawValue, so Value sees the change at once. "  Name =
            // old" becomes "  Name =new": the blanks after the equals sign are not kept.
            old = ParseLine(head + vBytes, old.eol);
            return true;
        }
        // A new key goes after the section's last key, ahead of blank lines and comments that
        // follow it, or right after the header if there is no key. With the header at 4, keys at 5
        // and 6 and a blank line at 7, it is inserted at 7.
        qsizetype after = header;
        const qsizetype end = SectionEnd(header);
        for (qsizetype i = header + 1; i < end; ++i)
            if (m_lines[static_cast<size_t>(i)].kind == Kind::Key)
                after = i;
        Line& prev = m_lines[static_cast<size_t>(after)];
        // Only the file's last line can lack an end; without one the new entry would run on in the
        // same line.
        if (prev.eol.isEmpty())
            prev.eol = eol;
        // The insertion may move the lines in memory, so prev must not be used after it.
        m_lines.insert(m_lines.begin() + after + 1, ParseLine(k.toUtf8() + '=' + vBytes, eol));
        return true;
    }

    if (!m_lines.empty() && m_lines.back().eol.isEmpty())
        m_lines.back().eol = eol;
    m_lines.push_back(ParseLine('[' + sec.toUtf8() + ']', eol));
    m_lines.push_back(ParseLine(k.toUtf8() + '=' + vBytes, eol));
    return true;
}

QStringList IniFile::SectionNames() const
{
    QStringList names;
    for (const Line& l : m_lines)
        if (l.kind == Kind::Section)
            names.append(l.name);
    return names;
}

// A key repeated in the section is listed each time, although Value reads only the first. An
// unknown section gives an empty list.
QStringList IniFile::Keys(const QString& section) const
{
    QStringList names;
    const qsizetype header = FindSection(section);
    if (header < 0)
        return names;
    const qsizetype end = SectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line& l = m_lines[static_cast<size_t>(i)];
        if (l.kind == Kind::Key)
            names.append(l.name);
    }
    return names;
}

QByteArray IniFile::ToBytes() const
{
    qsizetype total = m_bom.size();
    for (const Line& l : m_lines)
        total += l.text.size() + l.eol.size();
    QByteArray out;
    out.reserve(total);
    out += m_bom;
    for (const Line& l : m_lines) {
        out += l.text;
        out += l.eol;
    }
    return out;
}

bool IniFile::Save(const QString& path, QString* error) const
{
    QSaveFile file(path);
    const QByteArray bytes = ToBytes();
    // The tests run in this order and stop at the first failure, so commit, which replaces the old
    // file, is reached only after every byte was accepted.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false; // the unfinished new file is removed with `file`
    }
    return true;
}
