#pragma once

#include <cstring>
#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <vector>

// A stretch of JSON text holding one value.
struct JsonSpan
{
    const char* b = nullptr;
    const char* e = nullptr;
    bool IsArray() const { return b != e && *b == '['; }
    bool IsString() const { return b != e && *b == '"'; }
    qsizetype Size() const { return e - b; }
};

// Walks JSON text in place, without building values. SkipValue checks the grammar (looser than
// it on numbers, which QJsonDocument judges later); the other walkers only move over text that
// SkipValue has accepted. Any depth is walked without recursion.
class JsonScanner
{
public:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static void SkipSpace(const char*& p, const char* end)
    {
        while (p < end && IsSpace(*p))
            ++p;
    }

    // Skips space; true when nothing else is left.
    static bool AtEnd(const char*& p, const char* end)
    {
        SkipSpace(p, end);
        return p == end;
    }

    // At the opening quote; moves past the closing one.
    static bool SkipString(const char*& p, const char* end)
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
    // A member name and its colon; key, when given, receives the quoted name.
    static bool SkipKey(const char*& p, const char* end, JsonSpan* key = nullptr);
    // A string, a number, true, false or null.
    static bool SkipScalar(const char*& p, const char* end);

    // Checks one value of any depth and moves past it. With children set, also collects the
    // elements of the value when it is an array (or the member values when it is an object).
    bool SkipValue(const char*& p, const char* end, JsonSpan& span,
                   std::vector<JsonSpan>* children = nullptr);

    // At an object that ends the text: the value of its last member named name (QJsonDocument
    // keeps the last of equal names). False when the object does not check, has no such member or
    // is followed by anything but space.
    bool FindLastMember(const char*& p, const char* end, QByteArrayView name, JsonSpan& value);

    // Moves past one value that SkipValue has already checked. Inline: the walkers call it for
    // every element they pass.
    static const char* Over(const char* p, const char* end)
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

    // Walks the elements of a checked array at p; calls visit(index, start) for each, which must
    // return the end of that element. Returns the end of the array.
    template <typename Visit> static const char* EachElement(const char* p, const char* end, Visit&& visit)
    {
        ++p;
        SkipSpace(p, end);
        if (p < end && *p == ']')
            return p + 1;
        for (qsizetype i = 0; p < end; ++i) {
            p = visit(i, p);
            SkipSpace(p, end);
            if (p >= end || *p != ',')
                break;
            ++p;
            SkipSpace(p, end);
        }
        return p < end ? p + 1 : end;
    }

    // Element index of a checked array; an empty span when the array is shorter.
    static JsonSpan ElementAt(JsonSpan array, qsizetype index);

    // The text of a checked JSON string as UTF-8, the way QJsonDocument gives it: an unknown
    // escape stands for the character itself, a surrogate without its partner becomes "?".
    static bool DecodeString(JsonSpan s, QByteArray& out);

    // QJsonDocument's reading of bytes; one broken UTF-8 byte reads as U+FFFD instead of losing
    // the whole document. Nothing when the bytes are no JSON document.
    static std::optional<QJsonDocument> ParseDocument(QByteArrayView bytes);

private:
    std::vector<char> m_stack;
};
