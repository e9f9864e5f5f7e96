/*
 * Finds where JSON values begin and end in a byte buffer without building a tree, and hands chosen
 * pieces to QJsonDocument. SkipValue alternates two steps: StartValue reads a scalar or opens a
 * container, and CloseValues moves past the separator or closing brackets that follow. An explicit
 * stack of open brackets replaces recursion, so nesting depth does not use up the call stack.
 * Spans point into the caller's buffer, which must outlive them.
 */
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

// Leaves p where it is; the caller moves on by four after success.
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

// Writes one to four bytes and moves w past them; the caller must have the room.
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
    // A half without its partner has no UTF-8 form and becomes a question mark. Only its own
    // digits were consumed, so an escape after it is decoded separately.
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
    // Only the word itself is compared; for "nullx" it succeeds, and the x then fails the
    // separator check in CloseValues.
    if (end - p < n || std::memcmp(p, word, size_t(n)) != 0)
        return false;
    p += n;
    return true;
}

bool IsNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The steps of SkipValue's loop run for every value of a body, so they are always folded into it.
[[gnu::always_inline]] inline bool ScanKey(const char*& p, const char* end, JsonSpan* key)
{
    JsonScanner::SkipSpace(p, end);
    if (p >= end || *p != '"')
        return false;
    const char* start = p;
    if (!JsonScanner::SkipString(p, end))
        return false;
    // The span keeps both quotes, as KeyIs and DecodeString expect.
    if (key)
        *key = {start, p};
    JsonScanner::SkipSpace(p, end);
    if (p >= end || *p != ':')
        return false;
    ++p;
    return true;
}

[[gnu::always_inline]] inline bool ScanScalar(const char*& p, const char* end)
{
    // Reads a byte at once, so the caller must make sure that p is before end.
    switch (*p) {
    case '"':
        return JsonScanner::SkipString(p, end);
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
    // No number character at all is a failure. This also rejects "[1,]", where a closing bracket
    // stands in place of a value.
    return p != start;
}

// The elements of the outermost array (or member values of the outermost object), when asked for.
struct ChildCollector
{
    // A null list turns collecting off; start is set only while a direct child of the outermost
    // container is being scanned.
    std::vector<JsonSpan>* list = nullptr;
    const char* start = nullptr;
};

// Opened means that a value must follow, Complete that one has just ended.
enum class Start
{
    Opened,
    Complete,
    Fail
};
// NextValue leaves p after the comma, and for an object after the next name and colon too.
enum class After
{
    NextValue,
    Done,
    Fail
};

[[gnu::always_inline]] inline Start OpenContainer(const char*& p, const char* end, std::vector<char>& stack,
                                                  char open)
{
    ++p;
    JsonScanner::SkipSpace(p, end);
    if (p >= end)
        return Start::Fail;
    // An empty container never goes on the stack, so it is handled like a scalar.
    if (*p == Closer(open)) {
        ++p;
        return Start::Complete;
    }
    stack.push_back(open);
    // Reading the first name here lets StartValue treat array elements and member values alike.
    if (open == '{' && !ScanKey(p, end, nullptr))
        return Start::Fail;
    return Start::Opened;
}

// A scalar or an empty container is complete; any other container is opened, its first name
// read, and its first value follows.
[[gnu::always_inline]] inline Start StartValue(const char*& p, const char* end, std::vector<char>& stack,
                                               ChildCollector& children)
{
    JsonScanner::SkipSpace(p, end);
    if (p >= end)
        return Start::Fail;
    // A stack of one means that this value sits directly in the outermost container.
    if (children.list && stack.size() == 1)
        children.start = p;
    const char c = *p;
    if (c == '[' || c == '{')
        return OpenContainer(p, end, stack, c);
    return ScanScalar(p, end) ? Start::Complete : Start::Fail;
}

// After a complete value: the closing brackets up to the next separator, or the outermost end.
[[gnu::always_inline]] inline After CloseValues(const char*& p, const char* end, std::vector<char>& stack,
                                                ChildCollector& children)
{
    while (true) {
        if (stack.empty())
            return After::Done;
        // This runs before the space is skipped, so the span ends right after the value. In
        // [1,[2,3]] the 1 is stored at the first comma; the inner array is stored on the next
        // turn, once its bracket has been popped.
        if (children.start && stack.size() == 1) {
            children.list->push_back({children.start, p});
            children.start = nullptr;
        }
        JsonScanner::SkipSpace(p, end);
        if (p >= end)
            return After::Fail;
        const char open = stack.back();
        if (*p == ',') {
            ++p;
            return open == '{' && !ScanKey(p, end, nullptr) ? After::Fail : After::NextValue;
        }
        if (*p != Closer(open))
            return After::Fail;
        ++p;
        stack.pop_back();
    }
}

// An object's name that is name, whether written plainly or with escapes.
bool KeyIs(JsonSpan key, QByteArrayView name, QByteArray& decoded)
{
    const QByteArrayView quoted(key.b + 1, key.Size() - 2);
    if (quoted == name)
        return true;
    // Decoding is tried only when the name holds a backslash, so plain names cost one comparison
    // and one search.
    return std::memchr(key.b, '\\', size_t(key.Size())) && JsonScanner::DecodeString(key, decoded) &&
           decoded == name;
}

} // namespace

bool JsonScanner::SkipKey(const char*& p, const char* end, JsonSpan* key)
{
    return ScanKey(p, end, key);
}

bool JsonScanner::SkipScalar(const char*& p, const char* end)
{
    return ScanScalar(p, end);
}

// One value at a time; the stack holds the containers open around it.
bool JsonScanner::SkipValue(const char*& p, const char* end, JsonSpan& span, std::vector<JsonSpan>* children)
{
    const char* q = p;
    SkipSpace(q, end);
    span.b = q;
    // The stack is a member and may still hold brackets from a failed scan. Sharing it also means
    // that one scanner cannot run two scans at once.
    m_stack.clear();
    if (children)
        children->clear();
    ChildCollector collector{children};
    bool ok = false;
    while (true) {
        const Start start = StartValue(q, end, m_stack, collector);
        if (start == Start::Fail)
            break;
        if (start == Start::Opened)
            continue;
        const After after = CloseValues(q, end, m_stack, collector);
        if (after == After::Fail)
            break;
        if (after == After::Done) {
            // The end is set only on success, while the beginning is set either way.
            span.e = q;
            ok = true;
            break;
        }
    }
    // On failure too, p moves to where the scan stopped.
    p = q;
    return ok;
}

bool JsonScanner::FindLastMember(const char*& p, const char* end, QByteArrayView name, JsonSpan& value)
{
    // Expects p on the opening brace and steps over it unchecked.
    ++p;
    SkipSpace(p, end);
    if (p < end && *p == '}')
        return false;
    bool found = false;
    QByteArray decoded;
    while (true) {
        JsonSpan key;
        JsonSpan member;
        if (!ScanKey(p, end, &key) || !SkipValue(p, end, member))
            return false;
        // A later duplicate overwrites an earlier one: {"a":1,"a":2} gives 2. That is why the scan
        // goes on after a match.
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
    // A match counts only if the object closes properly and AtEnd accepts what follows. When the
    // answer is false, value may already have been written.
    return found && AtEnd(p, end);
}

JsonSpan JsonScanner::ElementAt(JsonSpan array, qsizetype index)
{
    // Stays a default span if the walk never reaches the index.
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
    // The span must include both quotes, which are stepped over here; a shorter one would put the
    // end before the start.
    char* w = out.data();
    const char* p = s.b + 1;
    const char* end = s.e - 1;
    while (p < end) {
        // Runs without a backslash are copied whole, and only escapes are handled one by one.
        const char* slash = static_cast<const char*>(std::memchr(p, '\\', size_t(end - p)));
        const char* runEnd = slash ? slash : end;
        std::memcpy(w, p, size_t(runEnd - p));
        w += runEnd - p;
        if (!slash)
            break;
        p = slash + 1;
        // A backslash as the last byte has nothing to escape. On failure out keeps its full length
        // and is not usable text.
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
    // Judges the latest attempt, since the second parse replaces both the document and the error.
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return std::nullopt;
    return doc;
}
