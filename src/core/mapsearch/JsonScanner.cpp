#include "JsonScanner.h"

#include <cstring>
#include <QJsonParseError>
#include <QString>

namespace {

char Closer(char open)
{
    return open == '[' ? ']' : '}';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ReadHex4(const char* p, const char* end, char32_t& value)
{
    if (end - p < 4)
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = HexValue(p[i]);
        if (h < 0)
            return false;
        value = (value << 4) | static_cast<char32_t>(h);
    }
    return true;
}

void PutUtf8(char*& w, char32_t cp)
{
    if (cp < 0x80) {
        *w++ = char(cp);
    } else if (cp < 0x800) {
        *w++ = char(0xC0 | (cp >> 6));
        *w++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = char(0xE0 | (cp >> 12));
        *w++ = char(0x80 | ((cp >> 6) & 0x3F));
        *w++ = char(0x80 | (cp & 0x3F));
    } else {
        *w++ = char(0xF0 | (cp >> 18));
        *w++ = char(0x80 | ((cp >> 12) & 0x3F));
        *w++ = char(0x80 | ((cp >> 6) & 0x3F));
        *w++ = char(0x80 | (cp & 0x3F));
    }
}

// After "\u": the four digits, and the low half that follows a high surrogate.
bool DecodeUnicodeEscape(const char*& p, const char* end, char*& w)
{
    char32_t cp;
    if (!ReadHex4(p, end, cp))
        return false;
    p += 4;
    if (cp >= 0xD800 && cp < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
        char32_t low;
        if (ReadHex4(p + 2, end, low) && low >= 0xDC00 && low < 0xE000) {
            p += 6;
            PutUtf8(w, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
            return true;
        }
    }
    if (cp >= 0xD800 && cp < 0xE000)
        *w++ = '?';
    else
        PutUtf8(w, cp);
    return true;
}

// After a backslash: the character the escape stands for.
bool DecodeEscape(const char*& p, const char* end, char*& w)
{
    const char c = *p++;
    switch (c) {
    case 'b':
        *w++ = '\b';
        return true;
    case 'f':
        *w++ = '\f';
        return true;
    case 'n':
        *w++ = '\n';
        return true;
    case 'r':
        *w++ = '\r';
        return true;
    case 't':
        *w++ = '\t';
        return true;
    case 'u':
        return DecodeUnicodeEscape(p, end, w);
    default:
        // '"', '\\', '/' and any other escaped character stand for themselves.
        if (static_cast<unsigned char>(c) < 0x80)
            *w++ = c;
        else
            PutUtf8(w, static_cast<unsigned char>(c));
        return true;
    }
}

bool SkipWord(const char*& p, const char* end, const char* word, qsizetype n)
{
    if (end - p < n || std::memcmp(p, word, size_t(n)) != 0)
        return false;
    p += n;
    return true;
}

bool IsNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// An object's name that is name, whether written plainly or with escapes.
bool KeyIs(JsonSpan key, QByteArrayView name, QByteArray& decoded)
{
    const QByteArrayView quoted(key.b + 1, key.Size() - 2);
    if (quoted == name)
        return true;
    return std::memchr(key.b, '\\', size_t(key.Size())) && JsonScanner::DecodeString(key, decoded) &&
           decoded == name;
}

} // namespace

bool JsonScanner::SkipString(const char*& p, const char* end)
{
    const char* q = p + 1;
    while (true) {
        q = static_cast<const char*>(std::memchr(q, '"', size_t(end - q)));
        if (!q)
            return false;
        // Escaped when an odd number of backslashes stands before it.
        const char* b = q;
        while (b > p + 1 && b[-1] == '\\')
            --b;
        ++q;
        if (((q - 1 - b) & 1) == 0) {
            p = q;
            return true;
        }
    }
}

bool JsonScanner::SkipKey(const char*& p, const char* end, JsonSpan* key)
{
    SkipSpace(p, end);
    if (p >= end || *p != '"')
        return false;
    const char* start = p;
    if (!SkipString(p, end))
        return false;
    if (key)
        *key = {start, p};
    SkipSpace(p, end);
    if (p >= end || *p != ':')
        return false;
    ++p;
    return true;
}

bool JsonScanner::SkipScalar(const char*& p, const char* end)
{
    switch (*p) {
    case '"':
        return SkipString(p, end);
    case 'n':
        return SkipWord(p, end, "null", 4);
    case 't':
        return SkipWord(p, end, "true", 4);
    case 'f':
        return SkipWord(p, end, "false", 5);
    default:
        break;
    }
    // Looser than the grammar on purpose: QJsonDocument has the last word on numbers.
    const char* start = p;
    while (p < end && IsNumberChar(*p))
        ++p;
    return p != start;
}

// One value at a time; m_stack holds the containers open around it.
bool JsonScanner::SkipValue(const char*& p, const char* end, JsonSpan& span, std::vector<JsonSpan>* children)
{
    SkipSpace(p, end);
    span.b = p;
    m_stack.clear();
    m_children = children;
    m_childStart = nullptr;
    if (children)
        children->clear();
    while (true) {
        const Start start = StartValue(p, end);
        if (start == Start::Fail)
            return false;
        if (start == Start::Opened)
            continue;
        const After after = CloseValues(p, end);
        if (after == After::Fail)
            return false;
        if (after == After::Done) {
            span.e = p;
            return true;
        }
    }
}

// A scalar or an empty container is complete; any other container is opened, its first name
// read, and its first value follows.
JsonScanner::Start JsonScanner::StartValue(const char*& p, const char* end)
{
    SkipSpace(p, end);
    if (p >= end)
        return Start::Fail;
    if (m_children && m_stack.size() == 1)
        m_childStart = p;
    const char c = *p;
    if (c == '[' || c == '{')
        return OpenContainer(p, end, c);
    return SkipScalar(p, end) ? Start::Complete : Start::Fail;
}

JsonScanner::Start JsonScanner::OpenContainer(const char*& p, const char* end, char open)
{
    ++p;
    SkipSpace(p, end);
    if (p >= end)
        return Start::Fail;
    if (*p == Closer(open)) {
        ++p;
        return Start::Complete;
    }
    m_stack.push_back(open);
    if (open == '{' && !SkipKey(p, end))
        return Start::Fail;
    return Start::Opened;
}

// After a complete value: the closing brackets up to the next separator, or the outermost end.
JsonScanner::After JsonScanner::CloseValues(const char*& p, const char* end)
{
    while (true) {
        if (m_stack.empty())
            return After::Done;
        if (m_childStart && m_stack.size() == 1) {
            m_children->push_back({m_childStart, p});
            m_childStart = nullptr;
        }
        SkipSpace(p, end);
        if (p >= end)
            return After::Fail;
        const char open = m_stack.back();
        if (*p == ',') {
            ++p;
            return open == '{' && !SkipKey(p, end) ? After::Fail : After::NextValue;
        }
        if (*p != Closer(open))
            return After::Fail;
        ++p;
        m_stack.pop_back();
    }
}

bool JsonScanner::FindLastMember(const char*& p, const char* end, QByteArrayView name, JsonSpan& value)
{
    ++p;
    SkipSpace(p, end);
    if (p < end && *p == '}')
        return false;
    bool found = false;
    QByteArray decoded;
    while (true) {
        JsonSpan key;
        JsonSpan member;
        if (!SkipKey(p, end, &key) || !SkipValue(p, end, member))
            return false;
        if (KeyIs(key, name, decoded)) {
            value = member;
            found = true;
        }
        SkipSpace(p, end);
        if (p >= end || *p != ',')
            break;
        ++p;
    }
    if (p >= end || *p != '}')
        return false;
    ++p;
    return found && AtEnd(p, end);
}

const char* JsonScanner::Over(const char* p, const char* end)
{
    if (*p == '"') {
        SkipString(p, end);
        return p;
    }
    if (*p != '[' && *p != '{') {
        while (p < end && *p != ',' && *p != ']' && *p != '}' && !IsSpace(*p))
            ++p;
        return p;
    }
    int depth = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            if (!SkipString(p, end))
                return end;
            continue;
        }
        ++p;
        if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && --depth == 0)
            return p;
    }
    return end;
}

JsonSpan JsonScanner::ElementAt(JsonSpan array, qsizetype index)
{
    JsonSpan found;
    EachElement(array.b, array.e, [&](qsizetype i, const char* at) {
        const char* e = Over(at, array.e);
        if (i == index)
            found = {at, e};
        return e;
    });
    return found;
}

bool JsonScanner::DecodeString(JsonSpan s, QByteArray& out)
{
    // No escape gives more bytes than it takes.
    out.resize(s.Size());
    char* w = out.data();
    const char* p = s.b + 1;
    const char* end = s.e - 1;
    while (p < end) {
        const char* slash = static_cast<const char*>(std::memchr(p, '\\', size_t(end - p)));
        const char* runEnd = slash ? slash : end;
        std::memcpy(w, p, size_t(runEnd - p));
        w += runEnd - p;
        if (!slash)
            break;
        p = slash + 1;
        if (p >= end || !DecodeEscape(p, end, w))
            return false;
    }
    out.truncate(w - out.constData());
    return true;
}

std::optional<QJsonDocument> JsonScanner::ParseDocument(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // The bytes outlive the call, and the reader copies what it keeps.
    const QByteArray raw = QByteArray::fromRawData(bytes.data(), bytes.size());
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(raw, &error);
    if (error.error == QJsonParseError::IllegalUTF8String) {
        // One broken byte in a name must not lose the whole page: read it as U+FFFD.
        doc = QJsonDocument::fromJson(QString::fromUtf8(raw).toUtf8(), &error);
    }
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return std::nullopt;
    return doc;
}
