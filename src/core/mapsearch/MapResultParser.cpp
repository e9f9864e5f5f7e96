/*
 * Reads place records out of map result text, where values are known by their position in nested
 * arrays rather than by name. ProcessData splits the body into documents and hands them to a
 * BodyReader, which checks the grammar of the root array, finds the result list in one of two
 * layouts and cuts each place array down to the fields in PlaceFields. That reduced text is built
 * as JSON, and ReadPlace copies it into a record. Positions have to agree between PlaceFields,
 * KeptPartsOf and the readers, because an element left out by the first two reads as null without
 * any error.
 */
#include "MapResultParser.h"

#include "common/Diag.h"
#include "common/OrnUtils.h"
#include "config/MapSite.h"
#include "JsonScanner.h"
#include "MapResponseFraming.h"

#include <algorithm>
#include <cmath>
#include <exception>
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
    // A "?" behind the "#" belongs to the fragment, so such an address has no query.
    if (hash >= 0 && hash < q)
        return {};
    const QStringView rest = QStringView(url).sliced(q + 1);
    // For "a?q=1#x", q is 1 and hash is 5, so the first 3 characters of the rest remain: "q=1".
    return hash >= 0 ? rest.first(hash - q - 1) : rest;
}

// Accepts "0x" and 1 to 16 hex digits, the most that 64 bits hold, and writes value only on
// success. Each digit moves the earlier ones up four bits: "0x1f" gives 1, then 16 + 15 = 31.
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

// The parts of a large place field that the readers use; the rest is left out before the JSON
// reader builds the field (the hours and address blocks are most of a place's text).
struct Keep
{
    int index;               // the element kept; Each: every element
    std::vector<Keep> inner; // empty: the element whole
};
// Negative, so that it can't equal the index of a real element.
constexpr int Each = -1;

// Null means that the field is copied whole. The paths mirror what the readers access: in hours,
// the entry for element 1 keeps place[203][1][4][0], the closed line of ReadDetails. Reading a
// further element below one of these fields needs its path here as well.
const std::vector<Keep>* KeptPartsOf(qsizetype field)
{
    static const std::vector<Keep> reviews = {{2, {}}, {3, {{0, {}}}}, {7, {}}, {8, {}}};
    static const std::vector<Keep> olderHours = {{1, {{Each, {{0, {}}, {1, {}}}}}}, {4, {{4, {}}}}};
    static const std::vector<Keep> closedFlag = {{0, {}}};
    static const std::vector<Keep> phones = {{0, {{0, {}}, {1, {}}}}};
    static const std::vector<Keep> address = {{1, {}}};
    static const std::vector<Keep> hours = {{0, {{Each, {{0, {}}, {3, {{Each, {{0, {}}}}}}}}}},
                                            {1, {{4, {{0, {}}}}}}};
    static const std::vector<Keep> placeId = {{0, {{4, {}}}}};
    switch (field) {
    case 4:
        return &reviews;
    case 34:
        return &olderHours;
    case 88:
        return &closedFlag;
    case 178:
        return &phones;
    case 183:
        return &address;
    case 203:
        return &hours;
    case 227:
        return &placeId;
    default:
        return nullptr;
    }
}

// Appends the value at [b, e) with only the kept parts; a left-out element reads as null, and the
// elements after the last kept one are dropped. Anything but an array is appended whole.
void AppendKept(QByteArray& out, const char* b, const char* e, const std::vector<Keep>& keep)
{
    if (keep.empty() || *b != '[') {
        out.append(b, e - b);
        return;
    }
    // An Each entry is looked for only at the front of its list; it then applies to every element,
    // and nothing is cut off at the end.
    const Keep* each = keep.front().index == Each ? &keep.front() : nullptr;
    // With the indexes 2, 3, 7 and 8, last is 8, so an array of ten elements comes out with nine:
    // nulls at 0, 1, 4, 5 and 6 hold the positions by which the readers index.
    int last = 0;
    for (const Keep& k : keep)
        last = std::max(last, k.index);
    out += '[';
    JsonScanner::EachElement(b, e, [&](qsizetype i, const char* at) {
        const char* end = JsonScanner::Over(at, e);
        // Nothing is written past the last kept element, but the walk still needs the end of each
        // one to reach the end of the array.
        if (!each && i > last)
            return end;
        if (i)
            out += ',';
        const Keep* kept = each;
        for (size_t k = 0; !kept && k < keep.size(); ++k)
            if (keep[k].index == i)
                kept = &keep[k];
        if (kept)
            AppendKept(out, at, end, kept->inner);
        else
            out += "null";
        return end;
    });
    out += ']';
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

    // A part without a root array is passed over and the next one is still read. The root may
    // point into m_payload, which is reused for the next part, so the records have to be finished
    // within this call.
    void ReadPart(QByteArrayView part)
    {
        QByteArrayView root;
        if (MapResponseFraming::RootArray(part, m_scanner, m_payload, root))
            ReadRoot(root.data(), root.data() + root.size());
    }

private:
    void ReadRoot(const char* p, const char* end)
    {
        JsonSpan root;
        std::vector<JsonSpan> elements;
        // The whole document is checked before the first record is made: one that breaks off, or
        // has more text after its root, gives no records at all. The walks further down therefore
        // run over text that has already passed the grammar check.
        if (!m_scanner.SkipValue(p, end, root, &elements) || !JsonScanner::AtEnd(p, end))
            return;
        // Element 64 holds the list in the newer layout, so the root needs at least 65 elements.
        // If that element is not an array, the older layout is tried instead.
        if (elements.size() > 64 && elements[64].IsArray()) {
            ReadItems(elements[64], false);
            return;
        }
        // The older layout: root[0][1], item 0 being the query header, the place at item[14].
        if (elements.empty() || !elements[0].IsArray())
            return;
        const JsonSpan list = JsonScanner::ElementAt(elements[0], 1);
        if (list.IsArray())
            ReadItems(list, true);
    }

    // Finds the place array inside each item and has it read. The callbacks return the end of the
    // element they were given, which is how EachElement knows where to go on; each path through
    // them has to do so. The number n counts from 0 in both layouts and is used for the log lines.
    void ReadItems(JsonSpan list, bool older)
    {
        const qsizetype first = older ? 1 : 0;
        const qsizetype placeAt = older ? 14 : 1;
        JsonScanner::EachElement(list.b, list.e, [&](qsizetype i, const char* at) -> const char* {
            if (i < first)
                return JsonScanner::Over(at, list.e);
            const qsizetype n = i - first;
            if (*at != '[') {
                Diag::Line(QStringLiteral("单个商家解析失败: item %1 is not an array").arg(n));
                return JsonScanner::Over(at, list.e);
            }
            qsizetype count = 0;
            bool read = false;
            const auto readField = [&](qsizetype k, const char* field) -> const char* {
                count = k + 1;
                if (k != placeAt || *field != '[')
                    return JsonScanner::Over(field, list.e);
                read = true;
                // The record is made during the walk, and the returned end spares a second scan of
                // the place.
                return ReadPlaceArray(field, list.e);
            };
            const char* itemEnd = JsonScanner::EachElement(at, list.e, readField);
            // Only a newer item with fewer than two elements is logged here. An element 1 that is
            // no array makes count at least 2 and is skipped without a line, as is an older item
            // that has no place.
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
        std::vector<JsonSpan>& fields = m_fields;
        // The vector is a member so that its memory serves one place after another; without the
        // clear, the fields of the previous place would stay in front and shift all positions.
        fields.clear();
        const char* placeEnd = JsonScanner::EachElement(p, end, [&](qsizetype k, const char* at) {
            const char* e = JsonScanner::Over(at, end);
            // Elements after 227 are walked to find the end of the array but not stored, so fields
            // holds at most 228 entries.
            if (k <= MapResultParser::LastPlaceField)
                fields.push_back({at, e});
            return e;
        });
        m_out.append(m_processor.ReadPlace(BuildPlace(fields), m_createdon));
        return placeEnd;
    }

    // The place array with only the fields records use; the others are null.
    static QJsonArray BuildPlace(const std::vector<JsonSpan>& elements)
    {
        // A short place gives a short array. The readers cope with that, since QJsonArray::at
        // yields an undefined value past the end, which they treat as missing.
        const qsizetype n = qsizetype(elements.size());
        QByteArray text;
        text.reserve(2048);
        text += '[';
        for (qsizetype i = 0; i < n; ++i) {
            if (i)
                text += ',';
            if (!IsPlaceField(i))
                text += "null";
            else if (const std::vector<Keep>* keep = KeptPartsOf(i))
                AppendKept(text, elements[size_t(i)].b, elements[size_t(i)].e, *keep);
            else
                text.append(elements[size_t(i)].b, elements[size_t(i)].Size());
        }
        text += ']';
        if (std::optional<QJsonDocument> doc = JsonScanner::ParseDocument(text))
            return doc->array();
        // One field beyond the reader (a number out of range, say) must not cost the others.
        QJsonArray fieldByField;
        for (qsizetype i = 0; i < n; ++i) {
            // Remains null when the field is unused or can't be parsed, and is appended in either
            // case so that the later fields keep their index.
            QJsonValue value;
            if (IsPlaceField(i)) {
                // The brackets turn a bare string or number into a document that QJsonDocument can
                // hold; at(0) takes them off again.
                QByteArray one = "[";
                if (const std::vector<Keep>* keep = KeptPartsOf(i))
                    AppendKept(one, elements[size_t(i)].b, elements[size_t(i)].e, *keep);
                else
                    one.append(elements[size_t(i)].b, elements[size_t(i)].Size());
                one += ']';
                if (std::optional<QJsonDocument> doc = JsonScanner::ParseDocument(one))
                    value = doc->array().at(0);
            }
            fieldByField.append(value);
        }
        return fieldByField;
    }

    const MapResultParser& m_processor;
    // Belongs to ProcessData, so the records appended so far outlive this reader when an exception
    // ends it.
    LeadList& m_out;
    const QString m_createdon;
    JsonScanner m_scanner;
    // Holds the decoded "d" payload while the spans of the current part point into it.
    QByteArray m_payload;
    std::vector<JsonSpan> m_fields;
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

LeadList MapResultParser::ProcessData(const QByteArray& rawJson) const
{
    LeadList result;
    // A body of several megabytes can fail an allocation; what was read before stays.
    try {
        BodyReader reader(*this, result);
        MapResponseFraming::ForEachPart(rawJson, [&reader](QByteArrayView part) { reader.ReadPart(part); });
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("解析失败: ") + QString::fromLocal8Bit(e.what()));
    }
    return result;
}

// Three kinds of "nothing" end up in a record: the basic fields get the no-value marker, the
// contact fields below start as empty texts, and ReadDetails leaves a missing detail null.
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
    // Made from the texts as stored, markers included, so places with the same name and the same
    // website get the same id.
    record->setUniqueId(company + QLatin1Char('-') + website);
    record->setCreatedon(createdon);
    record->setStatus(LeadStatus::Pending);
    ReadDetails(place, *record);
    return record;
}

namespace {

// A non-empty string; null for anything else.
QString Text(const QJsonValue& value)
{
    if (!value.isString())
        return {};
    QString text = value.toString();
    // An empty text counts as missing here, unlike in ScalarText, so callers need to test only for
    // null.
    return text.isEmpty() ? QString() : text;
}

// A rating of 0 to 5 as its shortest text.
QString Rating(const QJsonValue& value)
{
    if (!value.isDouble())
        return {};
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < 0 || d > 5)
        return {};
    // The shortest text that reads back as the same number: 4.5 gives "4.5" and 4.0 gives "4".
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// A whole count of zero or more.
QString Count(const QJsonValue& value)
{
    if (!value.isDouble())
        return {};
    // The variant is a LongLong only when the number is held as an integer, so 128 passes while
    // 12.5 is refused instead of being rounded.
    const QVariant number = value.toVariant();
    if (number.typeId() != QMetaType::LongLong || number.toLongLong() < 0)
        return {};
    return QString::number(number.toLongLong());
}

// Knows only the English phrases, in any case. A null line, or one with other wording, gives Open,
// which the caller takes as "not decided yet".
PlaceClosure ClosureOf(const QString& line)
{
    if (line.contains(QLatin1String("permanently closed"), Qt::CaseInsensitive))
        return PlaceClosure::Permanently;
    if (line.contains(QLatin1String("temporarily closed"), Qt::CaseInsensitive))
        return PlaceClosure::Temporarily;
    return PlaceClosure::Open;
}

// The claim link's path (before any query) ends in setup/create for a listing nobody manages.
bool IsClaimLink(const QString& url)
{
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    return QStringView(url).first(q < 0 ? url.size() : q).endsWith(QLatin1String("setup/create"));
}

// One day's line: "Monday: 7 AM–8 PM, 9 PM–11 PM".
void AppendDay(QStringList& days, const QJsonValue& day, const QJsonValue& periods, bool older)
{
    // A day without a name, a period list or a readable span adds nothing; that is how
    // OpeningHours can tell that a layout gave no hours.
    const QString name = Text(day);
    if (name.isNull() || !periods.isArray())
        return;
    QStringList spans;
    for (const QJsonValue& p : periods.toArray()) {
        // A period is the text itself in the older layout and an array starting with the text in
        // the newer one.
        const QString span = Text(older ? p : p[0]);
        if (!span.isNull())
            spans.append(span);
    }
    if (!spans.isEmpty())
        days.append(name + QLatin1String(": ") + spans.join(QLatin1String(", ")));
}

} // namespace

QString MapResultParser::OpeningHours(const QJsonArray& place)
{
    QStringList days;
    const QJsonValue current = place.at(203)[0];
    if (current.isArray())
        for (const QJsonValue& d : current.toArray())
            AppendDay(days, d[0], d[3], false);
    // The older layout is read only when the newer one gave no usable day, so the days of the two
    // are not mixed.
    if (days.isEmpty()) {
        const QJsonValue older = place.at(34)[1];
        if (older.isArray())
            for (const QJsonValue& d : older.toArray())
                AppendDay(days, d[0], d[1], true);
    }
    return days.isEmpty() ? QString() : days.join(QLatin1String("; "));
}

// The long paths need no checks on the way: indexing a QJsonValue that is no array, or is too
// short, gives an undefined value, and Text, Rating and Count turn that into null.
void MapResultParser::ReadDetails(const QJsonArray& place, Lead& record)
{
    const QJsonValue reviews = place.at(4);
    record.setRating(Rating(reviews[7]));
    record.setReviewCount(Count(reviews[8]));
    record.setPriceLevel(Text(reviews[2]));
    record.setReviewsUrl(Text(reviews[3][0]));
    record.setOpeningHours(OpeningHours(place));

    const QString statusLine = Text(place.at(34)[4][4]);
    const QString closedLine = Text(place.at(203)[1][4][0]);
    record.setStatusLine(statusLine.isNull() ? closedLine : statusLine);
    // The closed line decides first, then the status line, then the CLOSED flag, which counts as
    // permanent. Each later source is asked only while the answer is still Open, so the flag can't
    // turn a place reported as temporarily closed into a permanently closed one. The stored line
    // has the opposite preference: the status line comes first.
    PlaceClosure closure = ClosureOf(closedLine);
    if (closure == PlaceClosure::Open)
        closure = ClosureOf(statusLine);
    if (closure == PlaceClosure::Open && Text(place.at(88)[0]) == QLatin1String("CLOSED"))
        closure = PlaceClosure::Permanently;
    record.setClosure(closure);

    record.setTimeZone(Text(place.at(30)));
    QString placeId = Text(place.at(78));
    record.setPlaceId(placeId.isNull() ? Text(place.at(227)[0][4]) : placeId);
    record.setKnowledgeGraphId(Text(place.at(89)));

    // KeptPartsOf keeps this element whole, so further parts of the address can be read here
    // without a change there.
    const QJsonValue address = place.at(183)[1];
    record.setStreet(Text(address[1]));
    record.setCity(Text(address[3]));
    record.setPostalCode(Text(address[4]));
    record.setState(Text(address[5]));
    record.setCountryCode(Text(address[6]));

    // The first entry marked 2 that has a text wins. The test for a null text comes before the
    // break, so a blank entry does not end the search.
    const QJsonValue phones = place.at(178)[0][1];
    if (phones.isArray())
        for (const QJsonValue& entry : phones.toArray())
            if (entry[1].isDouble() && entry[1].toInteger() == 2 && !Text(entry[0]).isNull()) {
                record.setInternationalPhone(Text(entry[0]));
                break;
            }

    // Either sign is enough: the word "Claim", in exactly this case, or the form of the link. A
    // missing element satisfies neither.
    record.setUnclaimed(Text(place.at(49)[1]).contains(QLatin1String("Claim")) ||
                        IsClaimLink(Text(place.at(226)[0])));
    record.setMainCategory(Text(place.at(13)[0]));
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
        // Integers don't pass through double, which is exact only up to 53 bits: 9007199254740993
        // would come out ending in 2.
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
            // Both elements have to be present, even though the website itself is only the first.
            if (!links.isArray() || links.toArray().size() < 2)
                return {};
            domain = ScalarText(links[1]);
            const QString website = ScalarText(links[0]);
            // A null website makes SafeGet return the marker, while an empty one is a value and
            // stays empty.
            return website.isNull() ? website : UnwrapRedirect(website);
        },
        Marker());
}

QString MapResultParser::UnwrapRedirect(const QString& website)
{
    // A cheap test that spares most plain addresses the URL parsing; the exact path is compared
    // below.
    if (!website.contains(QLatin1String("/url?")))
        return website;
    const QUrl url(website);
    if (!url.isValid() || url.path() != QLatin1String("/url"))
        return website;
    // An address on another host may have a /url page of its own, so it is left as it is.
    if (!url.host().isEmpty() && !IsGoogleHost(url.host()))
        return website;
    // Without a host only a relative "/url?q=…" is unwrapped; a scheme with no host is some other
    // kind of address.
    if (url.host().isEmpty() && !url.scheme().isEmpty())
        return website;
    // The query is split while still encoded, so an encoded "&" does not cut the target short:
    // "q=a%26b&x=1" gives "a&b".
    for (QStringView piece : RawQuery(website).split(QLatin1Char('&'))) {
        if (!piece.startsWith(QLatin1String("q=")))
            continue;
        const QString target = QUrl::fromPercentEncoding(piece.sliced(2).toUtf8());
        // The first "q=" decides, even when it is empty; the address then stays wrapped.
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
            // A plus sign anywhere in the text is only noted and put in front at the end: "+1 (20)
            // 3-4" gives "+12034". Decimal digits of other scripts are copied as they are.
            bool plus = false;
            const qsizetype n = raw.size();
            for (qsizetype i = 0; i < n; ++i) {
                const QChar c = raw.at(i);
                // Some digits take two UTF-16 units. Both are tested and copied together, and the
                // extra step keeps the second from being looked at alone.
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
                // Nested arrays, objects and nulls are left out, while an empty string still
                // counts as a name.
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
        // Both numbers must be there even though one is returned. Longitude and latitude are asked
        // for in separate calls, and this test makes both take the same source instead of mixing
        // pin and photo.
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
    // Both halves must parse, though only the second becomes the id, and an id of 0 counts as
    // none: "0x1:0xff" gives "255".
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
        // The name is not compared; the first piece with exactly one "=" wins. In "a&b=1=2&c=3"
        // the pieces split into 1, 3 and 2 parts, so the result is "3".
        const QList<QStringView> parts = piece.split(QLatin1Char('='));
        if (parts.size() == 2)
            return parts[1].toString();
    }
    return {};
}

QString MapResultParser::BuildGoogleMapsUrl(const QString& id) const
{
    // Without an id the marker is returned, so no link with a blank cid gets into a record.
    if (id.isEmpty())
        return Marker();
    return MapSite::base() + QStringLiteral("/maps?cid=") + id;
}
