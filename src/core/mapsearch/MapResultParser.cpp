#include "MapResultParser.h"

#include "common/Diag.h"
#include "common/OrnUtils.h"
#include "config/MapSite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QStringView>
#include <QUrl>
#include <QVariant>
#include <vector>

namespace {

const QString& Marker()
{
    static const QString marker = QString::fromLatin1(Lead::NoValue);
    return marker;
}

constexpr QByteArrayView DocumentSeparator("/*\"\"*/");
constexpr QByteArrayView Prefix(")]}'");

QByteArrayView TrimmedView(QByteArrayView v)
{
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!v.isEmpty() && space(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && space(v.back()))
        v.chop(1);
    return v;
}

// The leading )]}' line; the JSON reader skips the line end that follows.
QByteArrayView WithoutPrefix(QByteArrayView v)
{
    v = TrimmedView(v);
    if (v.startsWith(Prefix))
        v = v.sliced(Prefix.size());
    return v;
}

std::optional<QJsonDocument> ParseJson(QByteArrayView bytes)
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

// One document of the body: the object whose "d" carries the payload, or a bare array.
std::optional<QJsonDocument> ReadPart(QByteArrayView part)
{
    std::optional<QJsonDocument> outer = ParseJson(WithoutPrefix(part));
    if (!outer)
        return std::nullopt;
    if (outer->isArray())
        return outer;
    const QJsonValue d = outer->object().value(QLatin1String("d"));
    if (!d.isString())
        return std::nullopt; // Missing 'd' field
    QString payload = d.toString();
    payload.remove(QLatin1String(")]}'\n"));
    const QByteArray inner = payload.toUtf8();
    return ParseJson(WithoutPrefix(inner));
}

bool IsGoogleHost(const QString& host)
{
    const QString h = host.toLower();
    return h == QLatin1String("google.com") || h.startsWith(QLatin1String("google.")) ||
           h.contains(QLatin1String(".google."));
}

// The query of an address as written, without "?" and without any fragment.
QStringView RawQuery(const QString& url)
{
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    if (q < 0)
        return {};
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    if (hash >= 0 && hash < q)
        return {};
    const QStringView rest = QStringView(url).sliced(q + 1);
    return hash >= 0 ? rest.first(hash - q - 1) : rest;
}

bool ParseHex64(QStringView text, quint64& value)
{
    if (text.size() < 3 || text[0] != QLatin1Char('0') ||
        (text[1] != QLatin1Char('x') && text[1] != QLatin1Char('X')))
        return false;
    text = text.sliced(2);
    if (text.size() > 16)
        return false;
    quint64 v = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return false;
        v = (v << 4) | static_cast<quint64>(digit);
    }
    value = v;
    return true;
}

// A stretch of JSON text holding one value.
struct Span
{
    const char* b = nullptr;
    const char* e = nullptr;
    bool IsArray() const { return b != e && *b == '['; }
    bool IsString() const { return b != e && *b == '"'; }
    qsizetype Size() const { return e - b; }
};

bool IsJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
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

// The text of a JSON string as UTF-8, the way the JSON reader gives it: an unknown escape stands
// for the character itself, a surrogate without its partner becomes "?".
bool DecodeString(Span s, QByteArray& out)
{
    // No escape gives more bytes than it takes.
    out.resize(s.Size());
    char* w = out.data();
    const char* p = s.b + 1;
    const char* end = s.e - 1;
    while (p < end) {
        const char* slash = static_cast<const char*>(std::memchr(p, '\\', size_t(end - p)));
        const char* run_end = slash ? slash : end;
        std::memcpy(w, p, size_t(run_end - p));
        w += run_end - p;
        if (!slash)
            break;
        p = slash + 1;
        if (p >= end)
            return false;
        const char c = *p++;
        switch (c) {
        case 'b':
            *w++ = '\b';
            break;
        case 'f':
            *w++ = '\f';
            break;
        case 'n':
            *w++ = '\n';
            break;
        case 'r':
            *w++ = '\r';
            break;
        case 't':
            *w++ = '\t';
            break;
        case 'u': {
            char32_t cp;
            if (!ReadHex4(p, end, cp))
                return false;
            p += 4;
            if (cp >= 0xD800 && cp < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                char32_t low;
                if (ReadHex4(p + 2, end, low) && low >= 0xDC00 && low < 0xE000) {
                    p += 6;
                    PutUtf8(w, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                    break;
                }
            }
            if (cp >= 0xD800 && cp < 0xE000)
                *w++ = '?';
            else
                PutUtf8(w, cp);
            break;
        }
        default:
            // '"', '\\', '/' and any other escaped character stand for themselves.
            if (static_cast<unsigned char>(c) < 0x80)
                *w++ = c;
            else
                PutUtf8(w, static_cast<unsigned char>(c));
        }
    }
    out.truncate(w - out.constData());
    return true;
}

// Walks a body without building it: one pass checks the JSON grammar, a second walks the result
// list down to the place arrays, and the JSON reader builds only the place fields that records
// are made of.
class BodyReader
{
public:
    BodyReader(const MapResultParser& processor, LeadList& out)
        : m_processor(processor), m_out(out), m_createdon(OrnUtils::GetLocalTimeString())
    {
    }

    // One document of the body: the object whose "d" carries the payload, or a bare array.
    void ReadPart(QByteArrayView part)
    {
        const QByteArrayView text = WithoutByteOrderMark(WithoutPrefix(part));
        const char* p = text.data();
        const char* end = p + text.size();
        SkipSpace(p, end);
        if (p >= end)
            return;
        if (*p == '[') {
            ReadRoot(p, end);
            return;
        }
        if (*p != '{')
            return;
        Span d;
        if (!FindMemberD(p, end, d) || !d.IsString())
            return; // Missing 'd' field
        QByteArray payload;
        if (!DecodeString(d, payload))
            return;
        payload.replace(QByteArrayView(")]}'\n"), QByteArrayView());
        const QByteArrayView inner = WithoutByteOrderMark(WithoutPrefix(payload));
        const char* q = inner.data();
        const char* qend = q + inner.size();
        SkipSpace(q, qend);
        if (q < qend && *q == '[')
            ReadRoot(q, qend);
    }

private:
    static QByteArrayView WithoutByteOrderMark(QByteArrayView v)
    {
        return v.startsWith("\xEF\xBB\xBF") ? v.sliced(3) : v;
    }

    static void SkipSpace(const char*& p, const char* end)
    {
        while (p < end && IsJsonSpace(*p))
            ++p;
    }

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

    static bool SkipKey(const char*& p, const char* end, Span* key = nullptr)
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

    static bool SkipScalar(const char*& p, const char* end)
    {
        const char c = *p;
        if (c == '"')
            return SkipString(p, end);
        const auto word = [&](const char* w, qsizetype n) {
            if (end - p < n || std::memcmp(p, w, size_t(n)) != 0)
                return false;
            p += n;
            return true;
        };
        if (c == 'n')
            return end - p >= 4 && p[1] == 'u' && p[2] == 'l' && p[3] == 'l' && (p += 4, true);
        if (c == 't')
            return word("true", 4);
        if (c == 'f')
            return word("false", 5);
        // Looser than the grammar on purpose: the JSON reader has the last word on numbers.
        const char* start = p;
        while (p < end &&
               ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.' || *p == 'e' || *p == 'E'))
            ++p;
        return p != start;
    }

    // Checks one value of any depth, without recursion. With children set, also collects the
    // elements of the value when it is an array.
    bool SkipValue(const char*& p, const char* end, Span& span, std::vector<Span>* children = nullptr)
    {
        SkipSpace(p, end);
        span.b = p;
        m_stack.clear();
        if (children)
            children->clear();
        const char* childStart = nullptr;
        while (true) {
            SkipSpace(p, end);
            if (p >= end)
                return false;
            if (children && m_stack.size() == 1)
                childStart = p;
            const char c = *p;
            bool closed = false;
            if (c == '[' || c == '{') {
                ++p;
                SkipSpace(p, end);
                if (p >= end)
                    return false;
                if (*p == (c == '[' ? ']' : '}')) {
                    ++p;
                    closed = true;
                } else {
                    m_stack.push_back(c);
                    if (c == '{' && !SkipKey(p, end))
                        return false;
                    continue;
                }
            }
            if (!closed && !SkipScalar(p, end))
                return false;
            // After a value: separators and closing brackets.
            while (true) {
                if (m_stack.empty()) {
                    span.e = p;
                    return true;
                }
                if (children && childStart && m_stack.size() == 1) {
                    children->push_back({childStart, p});
                    childStart = nullptr;
                }
                SkipSpace(p, end);
                if (p >= end)
                    return false;
                const char open = m_stack.back();
                if (*p == ',') {
                    ++p;
                    if (open == '{' && !SkipKey(p, end))
                        return false;
                    break;
                }
                if (*p != (open == '[' ? ']' : '}'))
                    return false;
                ++p;
                m_stack.pop_back();
            }
        }
    }

    // Moves past one value that SkipValue has already checked.
    static const char* Over(const char* p, const char* end)
    {
        if (*p == '"') {
            SkipString(p, end);
            return p;
        }
        if (*p != '[' && *p != '{') {
            while (p < end && *p != ',' && *p != ']' && *p != '}' && !IsJsonSpace(*p))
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

    // The value of the last member "d" (the JSON reader keeps the last of equal names).
    bool FindMemberD(const char*& p, const char* end, Span& d)
    {
        ++p;
        SkipSpace(p, end);
        if (p < end && *p == '}')
            return false;
        bool found = false;
        QByteArray name;
        while (true) {
            Span key;
            Span value;
            if (!SkipKey(p, end, &key) || !SkipValue(p, end, value))
                return false;
            if ((key.Size() == 3 && key.b[1] == 'd') ||
                (std::memchr(key.b, '\\', size_t(key.Size())) && DecodeString(key, name) && name == "d")) {
                d = value;
                found = true;
            }
            SkipSpace(p, end);
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p >= end || *p != '}')
                return false;
            ++p;
            return found && AtEnd(p, end);
        }
    }

    void ReadRoot(const char* p, const char* end)
    {
        Span root;
        std::vector<Span> elements;
        if (!SkipValue(p, end, root, &elements) || !AtEnd(p, end))
            return;
        if (elements.size() > 64 && elements[64].IsArray()) {
            ReadItems(elements[64], false);
            return;
        }
        // The older layout: root[0][1], item 0 being the query header, the place at item[14].
        if (elements.empty() || !elements[0].IsArray())
            return;
        Span list;
        EachElement(elements[0].b, elements[0].e, [&](qsizetype i, const char* at) {
            const char* e = Over(at, elements[0].e);
            if (i == 1)
                list = {at, e};
            return e;
        });
        if (list.IsArray())
            ReadItems(list, true);
    }

    void ReadItems(Span list, bool older)
    {
        const qsizetype first = older ? 1 : 0;
        const qsizetype placeAt = older ? 14 : 1;
        EachElement(list.b, list.e, [&](qsizetype i, const char* at) -> const char* {
            if (i < first)
                return Over(at, list.e);
            const qsizetype n = i - first;
            if (*at != '[') {
                Diag::Line(QStringLiteral("单个商家解析失败: item %1 is not an array").arg(n));
                return Over(at, list.e);
            }
            qsizetype count = 0;
            bool read = false;
            const char* itemEnd = EachElement(at, list.e, [&](qsizetype k, const char* field) -> const char* {
                count = k + 1;
                if (k != placeAt || *field != '[')
                    return Over(field, list.e);
                read = true;
                return ReadPlaceArray(field, list.e);
            });
            if (!older && count < 2 && !read)
                Diag::Line(QStringLiteral("单个商家解析失败: item %1 has no element 1").arg(n));
            return itemEnd;
        });
    }

    static bool IsPlaceField(qsizetype i)
    {
        for (int f : MapResultParser::PlaceFields)
            if (f == i)
                return true;
        return false;
    }

    // Reads the place array at p into a record; returns its end.
    const char* ReadPlaceArray(const char* p, const char* end)
    {
        std::vector<Span>& fields = m_fields;
        fields.clear();
        const char* placeEnd = EachElement(p, end, [&](qsizetype k, const char* at) {
            const char* e = Over(at, end);
            if (k < 179)
                fields.push_back({at, e});
            return e;
        });
        m_out.append(m_processor.ReadPlace(BuildPlace(fields), m_createdon));
        return placeEnd;
    }

    // The place array with only the fields records use; the others are null.
    static QJsonArray BuildPlace(const std::vector<Span>& elements)
    {
        const qsizetype n = qsizetype(elements.size());
        QByteArray text;
        text.reserve(2048);
        text += '[';
        for (qsizetype i = 0; i < n; ++i) {
            if (i)
                text += ',';
            if (IsPlaceField(i))
                text.append(elements[size_t(i)].b, elements[size_t(i)].Size());
            else
                text += "null";
        }
        text += ']';
        if (std::optional<QJsonDocument> doc = ParseJson(text))
            return doc->array();
        // One field beyond the reader (a number out of range, say) must not cost the others.
        QJsonArray fieldByField;
        for (qsizetype i = 0; i < n; ++i) {
            QJsonValue value;
            if (IsPlaceField(i)) {
                const QByteArray one =
                    '[' + QByteArray(elements[size_t(i)].b, elements[size_t(i)].Size()) + ']';
                if (std::optional<QJsonDocument> doc = ParseJson(one))
                    value = doc->array().at(0);
            }
            fieldByField.append(value);
        }
        return fieldByField;
    }

    const MapResultParser& m_processor;
    LeadList& m_out;
    const QString m_createdon;
    std::vector<char> m_stack;
    std::vector<Span> m_fields;
};

} // namespace

const MapResultParser& MapResultParser::Instance()
{
    static const MapResultParser instance;
    return instance;
}

LeadList MapResultParser::ProcessData(const QString& rawJson) const
{
    return ProcessData(rawJson.toUtf8());
}

namespace {

// One body may hold several documents separated by the trailer; each part is read on its own.
template <typename OnPart>
void forEachPart(const QByteArray& rawJson, OnPart onPart)
{
    const QByteArrayView body(rawJson);
    qsizetype from = 0;
    while (from <= body.size()) {
        qsizetype at = body.indexOf(DocumentSeparator, from);
        if (at < 0)
            at = body.size();
        onPart(body.sliced(from, at - from));
        from = at + DocumentSeparator.size();
    }
}

} // namespace

LeadList MapResultParser::ProcessData(const QByteArray& rawJson) const
{
    LeadList result;
    // A body of several megabytes can fail an allocation; what was read before stays.
    try {
        BodyReader reader(*this, result);
        forEachPart(rawJson, [&reader](QByteArrayView part) { reader.ReadPart(part); });
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("解析失败: ") + QString::fromLocal8Bit(e.what()));
    }
    return result;
}

LeadList MapResultParser::ProcessDocuments(const QList<QJsonDocument>& docs) const
{
    LeadList result;
    const QString createdon = OrnUtils::GetLocalTimeString();
    for (const QJsonDocument& doc : docs)
        ReadDocument(doc, createdon, result);
    return result;
}

QList<QJsonDocument> MapResultParser::FormatTextToJson(const QByteArray& rawJson) const
{
    QList<QJsonDocument> docs;
    forEachPart(rawJson, [this, &docs](QByteArrayView part) {
        if (std::optional<QJsonDocument> doc = ReadPart(part))
            docs.append(std::move(*doc));
    });
    return docs;
}

std::optional<QJsonArray> MapResultParser::PlaceItems(const QJsonDocument& root) const
{
    if (!root.isArray())
        return std::nullopt;
    const QJsonArray array = root.array();
    if (array.size() > 64) {
        const QJsonValue list = array.at(64);
        if (list.isArray())
            return list.toArray();
    }
    const QJsonValue older = array.at(0)[1];
    if (!older.isArray())
        return std::nullopt;
    const QJsonArray source = older.toArray();
    QJsonArray items;
    for (qsizetype i = 1; i < source.size(); ++i) {
        const QJsonValue item = source.at(i);
        if (item.isArray())
            items.append(QJsonArray{QJsonValue(), item[14]});
        else
            items.append(item); // reported as a bad item like in the current layout
    }
    return items;
}

void MapResultParser::ReadDocument(const QJsonDocument& doc, const QString& createdon,
                                         LeadList& out) const
{
    const std::optional<QJsonArray> items = PlaceItems(doc);
    if (!items)
        return;
    for (qsizetype i = 0; i < items->size(); ++i) {
        const QJsonValue item = items->at(i);
        if (!item.isArray()) {
            Diag::Line(QStringLiteral("单个商家解析失败: item %1 is not an array").arg(i));
            continue;
        }
        const QJsonArray fields = item.toArray();
        if (fields.size() < 2) {
            Diag::Line(QStringLiteral("单个商家解析失败: item %1 has no element 1").arg(i));
            continue;
        }
        const QJsonValue place = fields.at(1);
        if (!place.isArray())
            continue;
        out.append(ReadPlace(place.toArray(), createdon));
    }
}

LeadPtr MapResultParser::ReadPlace(const QJsonArray& place, const QString& createdon) const
{
    auto record = std::make_shared<Lead>();
    const QString company = SafeGet([&] { return ScalarText(place.at(11)); }, Marker());
    QString domain;
    const QString website = GetWebsite(place, domain);
    record->setCompany(company);
    record->setWebsite(website);
    record->setPhone(GetPhone(place));
    record->setAddress(SafeGet([&] { return ScalarText(place.at(39)); }, Marker()));
    record->setCategories(GetCategory(place));
    record->setLongitude(GetLongitude(place));
    record->setLatitude(GetLatitude(place));
    record->setGoogleMapsUrl(SafeGet([&] { return BuildGoogleMapsUrl(GetCustomerId(place)); }, Marker()));
    const QString empty(QLatin1String(""));
    record->setEmail(empty);
    record->setPhone2(empty);
    record->setWhatsapp(empty);
    record->setFacebook(empty);
    record->setLinkedin(empty);
    record->setTwitter(empty);
    record->setInstagram(empty);
    record->setUniqueId(company + QLatin1Char('-') + website);
    record->setCreatedon(createdon);
    record->setIsDo(QStringLiteral("0"));
    return record;
}

QString MapResultParser::ScalarText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: {
        QString text = value.toString();
        // An empty string is a value, unlike a missing one.
        return text.isNull() ? QString(QLatin1String("")) : text;
    }
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        const double d = number.toDouble();
        if (!std::isfinite(d))
            return {};
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

QString MapResultParser::GetWebsite(const QJsonArray& place, QString& domain) const
{
    return SafeGet(
        [&]() -> QString {
            const QJsonValue links = place.at(7);
            if (!links.isArray() || links.toArray().size() < 2)
                return {};
            domain = ScalarText(links[1]);
            const QString website = ScalarText(links[0]);
            return website.isNull() ? website : UnwrapRedirect(website);
        },
        Marker());
}

QString MapResultParser::UnwrapRedirect(const QString& website)
{
    if (!website.contains(QLatin1String("/url?")))
        return website;
    const QUrl url(website);
    if (!url.isValid() || url.path() != QLatin1String("/url"))
        return website;
    if (!url.host().isEmpty() && !IsGoogleHost(url.host()))
        return website;
    if (url.host().isEmpty() && !url.scheme().isEmpty())
        return website;
    for (QStringView piece : RawQuery(website).split(QLatin1Char('&'))) {
        if (!piece.startsWith(QLatin1String("q=")))
            continue;
        const QString target = QUrl::fromPercentEncoding(piece.sliced(2).toUtf8());
        return target.isEmpty() ? website : target;
    }
    return website;
}

QString MapResultParser::GetPhone(const QJsonArray& place) const
{
    return SafeGet(
        [&]() -> QString {
            const QString raw = ScalarText(place.at(178)[0][0]);
            if (raw.isNull() || raw.trimmed().isEmpty() || raw == Marker())
                return {};
            QString digits;
            bool plus = false;
            const qsizetype n = raw.size();
            for (qsizetype i = 0; i < n; ++i) {
                const QChar c = raw.at(i);
                if (c.isHighSurrogate() && i + 1 < n && raw.at(i + 1).isLowSurrogate()) {
                    const char32_t cp = QChar::surrogateToUcs4(c, raw.at(i + 1));
                    if (QChar::isDigit(cp))
                        digits.append(raw.sliced(i, 2));
                    ++i;
                } else if (c.isDigit()) {
                    digits.append(c);
                } else if (c == QLatin1Char('+')) {
                    plus = true;
                }
            }
            // A lone "+" is no phone number.
            if (digits.isEmpty())
                return {};
            return plus ? QLatin1Char('+') + digits : digits;
        },
        Marker());
}

QString MapResultParser::GetCategory(const QJsonArray& place) const
{
    return SafeGet(
        [&]() -> QString {
            const QJsonValue categories = place.at(13);
            if (!categories.isArray())
                return {};
            QStringList names;
            for (const QJsonValue& c : categories.toArray()) {
                const QString name = ScalarText(c);
                if (!name.isNull())
                    names.append(name);
            }
            if (names.isEmpty())
                return {};
            return names.join(QLatin1String(" , "));
        },
        Marker());
}

namespace {

// The pin (P[9] = [_, _, lat, lng]); else the photo location G = P[72][0][1][8][0] = [_, lng, lat].
QString Coordinate(const QJsonArray& place, bool latitude)
{
    const QJsonValue pin = place.at(9);
    if (pin.isArray()) {
        const QString lat = MapResultParser::ScalarText(pin[2]);
        const QString lng = MapResultParser::ScalarText(pin[3]);
        if (!lat.isNull() && !lng.isNull())
            return latitude ? lat : lng;
    }
    const QJsonValue g = place.at(72)[0][1][8][0];
    if (!g.isArray() || g.toArray().size() < 3)
        return {};
    return MapResultParser::ScalarText(g[latitude ? 2 : 1]);
}

} // namespace

QString MapResultParser::GetLongitude(const QJsonArray& place) const
{
    return SafeGet([&] { return Coordinate(place, false); }, Marker());
}

QString MapResultParser::GetLatitude(const QJsonArray& place) const
{
    return SafeGet([&] { return Coordinate(place, true); }, Marker());
}

QString MapResultParser::GetCustomerId(const QJsonArray& place) const
{
    const QJsonValue featureId = place.at(10);
    if (featureId.isString()) {
        const QString id = GetIdFromFeatureId(featureId.toString());
        if (!id.isEmpty())
            return id;
    }
    const QString url = ScalarText(place.at(49)[0]);
    return GetFpFromUrl(url.isNull() ? QString() : url);
}

QString MapResultParser::GetIdFromFeatureId(const QString& featureId)
{
    const qsizetype colon = featureId.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    quint64 cell = 0;
    quint64 id = 0;
    const QStringView text(featureId);
    if (!ParseHex64(text.first(colon), cell) || !ParseHex64(text.sliced(colon + 1), id) || id == 0)
        return {};
    // Ids use all 64 bits; a signed type would turn half of them negative.
    return QString::number(id);
}

QString MapResultParser::GetFpFromUrl(const QString& url) const
{
    if (url.isEmpty())
        return {};
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.isRelative())
        return {};
    for (QStringView piece : RawQuery(url).split(QLatin1Char('&'))) {
        const QList<QStringView> parts = piece.split(QLatin1Char('='));
        if (parts.size() == 2)
            return parts[1].toString();
    }
    return {};
}

QString MapResultParser::BuildGoogleMapsUrl(const QString& id) const
{
    if (id.isEmpty())
        return Marker();
    return MapSite::base() + QStringLiteral("/maps?cid=") + id;
}
