/*
 * Turns a captured map response into business records. ProcessData has FormatTextToJson cut the
 * body into JSON documents; for each one GetShangjiaItems finds the list of places in either of
 * two layouts, and ReadPlace picks the fields out by fixed array position. Inside the readers a
 * null QString stands for a missing value, and the getters name the marker text as the fallback
 * for it. Bad input stays local: an unreadable document or a malformed item is skipped and the
 * others are still read.
 */
#include "ShangjiaInfoProcessor.h"

#include "common/Diag.h"
#include "common/OrnUtils.h"
#include "config/MyGlobal.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QStringView>
#include <QUrl>
#include <QVariant>

#include <cmath>
#include <exception>

namespace {

// Converted once, on first use; the reference stays valid until the process ends.
const QString& Marker()
{
    static const QString marker = QString::fromLatin1(ShangjiaInfoModel::NoValue);
    return marker;
}

// Stands between the documents of one body; a body without it is read as a single document.
constexpr QByteArrayView DocumentSeparator("/*\"\"*/");
constexpr QByteArrayView Prefix(")]}'");

// Narrows the view without copying, so the result is valid only as long as the caller's bytes are.
QByteArrayView TrimmedView(QByteArrayView v)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!v.isEmpty() && space(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && space(v.back()))
        v.chop(1);
    return v;
}

// The leading )]}' line; the JSON reader skips the line end that follows.
QByteArrayView WithoutPrefix(QByteArrayView v)
{
    // Trimming comes first: a line end left after a separator would otherwise hide the prefix from
    // startsWith.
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
    // The second read overwrites error, so this judges the last attempt: a text that is still bad
    // JSON after the repair is refused too.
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
    // A bare array already is the payload and needs no second parse.
    if (outer->isArray())
        return outer;
    const QJsonValue d = outer->object().value(QLatin1String("d"));
    if (!d.isString())
        return std::nullopt; // Missing 'd' field
    QString payload = d.toString();
    // Takes out each occurrence that is followed by a line end, not just a leading one; a leading
    // one without the line end is left to WithoutPrefix.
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
    // A "?" behind the "#" belongs to the fragment, so there is no query then. For "a?q=1#x" the
    // positions are 1 and 5, and the first 5 - 1 - 1 = 3 characters of the rest give "q=1". The
    // view points into url, which must outlive it.
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    if (hash >= 0 && hash < q)
        return {};
    const QStringView rest = QStringView(url).sliced(q + 1);
    return hash >= 0 ? rest.first(hash - q - 1) : rest;
}

// Needs "0x" and 1 to 16 hex digits; value is written on success only.
bool ParseHex64(QStringView text, quint64& value)
{
    if (text.size() < 3 || text[0] != QLatin1Char('0') || (text[1] != QLatin1Char('x') && text[1] != QLatin1Char('X')))
        return false;
    text = text.sliced(2);
    // Sixteen digits fill 64 bits exactly, so the shift below cannot push a digit out.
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
        // Each digit moves the earlier ones up four bits: "0x1f" gives 1, then 16 + 15 = 31.
        v = (v << 4) | static_cast<quint64>(digit);
    }
    value = v;
    return true;
}

} // namespace

const ShangjiaInfoProcessor& ShangjiaInfoProcessor::Instance()
{
    static const ShangjiaInfoProcessor instance;
    return instance;
}

ShangjiaInfoList ShangjiaInfoProcessor::ProcessData(const QString& rawJson) const
{
    // Cutting and parsing work on UTF-8 bytes, so both overloads share the byte version.
    return ProcessData(rawJson.toUtf8());
}

ShangjiaInfoList ShangjiaInfoProcessor::ProcessData(const QByteArray& rawJson) const
{
    // Declared outside the try so that records appended before an exception are still returned.
    ShangjiaInfoList result;
    try {
        const QList<QJsonDocument> docs = FormatTextToJson(rawJson);
        for (const QJsonDocument& doc : docs)
            ReadDocument(doc, result);
    } catch (const std::exception& e) {
        Diag::Line(QStringLiteral("解析失败: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Diag::Line(QStringLiteral("解析失败: unknown error"));
    }
    return result;
}

QList<QJsonDocument> ShangjiaInfoProcessor::FormatTextToJson(const QByteArray& rawJson) const
{
    QList<QJsonDocument> docs;
    try {
        const QByteArrayView body(rawJson);
        qsizetype from = 0;
        // The last part ends at the body's end, and adding the six separator bytes then carries
        // from past the size, which ends the loop. With one character on each side of a separator
        // (size 8) the parts are [0,1) and [7,8), then from is 14. An empty part, as from an empty
        // body, yields no document.
        while (from <= body.size()) {
            qsizetype at = body.indexOf(DocumentSeparator, from);
            if (at < 0)
                at = body.size();
            if (std::optional<QJsonDocument> doc = ReadPart(body.sliced(from, at - from)))
                docs.append(std::move(*doc));
            from = at + DocumentSeparator.size();
        }
    } catch (...) {
        // Whatever was read stays usable.
    }
    return docs;
}

std::optional<QJsonArray> ShangjiaInfoProcessor::GetShangjiaItems(const QJsonDocument& root) const
{
    try {
        if (!root.isArray())
            return std::nullopt;
        const QJsonArray array = root.array();
        // In the current layout the list is element 64. It is returned as it stands, even when
        // empty, and the older layout is not tried then.
        if (array.size() > 64) {
            const QJsonValue list = array.at(64);
            if (list.isArray())
                return list.toArray();
        }
        // Qt answers a missing index with an undefined value instead of throwing, so the array
        // test also covers a root that is too short.
        const QJsonValue older = array.at(0)[1];
        if (!older.isArray())
            return std::nullopt;
        const QJsonArray source = older.toArray();
        QJsonArray items;
        // The older list has its first place at index 1; element 0 is passed over.
        for (qsizetype i = 1; i < source.size(); ++i) {
            const QJsonValue item = source.at(i);
            if (item.isArray())
                items.append(QJsonArray{QJsonValue(), item[14]});
            else
                items.append(item); // reported as a bad item like in the current layout
        }
        return items;
    } catch (...) {
        return std::nullopt;
    }
}

void ShangjiaInfoProcessor::ReadDocument(const QJsonDocument& doc, ShangjiaInfoList& out) const
{
    const std::optional<QJsonArray> items = GetShangjiaItems(doc);
    if (!items)
        return;
    for (qsizetype i = 0; i < items->size(); ++i) {
        // The try is inside the loop so that a place that throws costs one record and not the rest
        // of the list.
        try {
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
            // An item without a place array is passed over without a log line, unlike the
            // malformed ones above.
            if (!place.isArray())
                continue;
            out.append(ReadPlace(place.toArray()));
        } catch (const std::exception& e) {
            Diag::Line(QStringLiteral("单个商家解析失败: ") + QString::fromLocal8Bit(e.what()));
        }
    }
}

ShangjiaInfoPtr ShangjiaInfoProcessor::ReadPlace(const QJsonArray& place) const
{
    auto record = std::make_shared<ShangjiaInfoModel>();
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
    // Nothing is read for the fields set from this. They get empty, non-null text, which stays
    // distinct from the marker of a field that was looked for and not found.
    const QString empty(QLatin1String(""));
    record->setEmail(empty);
    record->setPhone2(empty);
    record->setWhatsapp(empty);
    record->setFacebook(empty);
    record->setLinkedin(empty);
    record->setTwitter(empty);
    record->setInstagram(empty);
    // Uses the website after redirect unwrapping. Places with equal name and website get the same
    // id, whatever their address.
    record->setUniqueId(company + QLatin1Char('-') + website);
    record->setCreatedon(OrnUtils::GetLocalTimeString());
    record->setIsDo(QStringLiteral("0"));
    return record;
}

// Gives null for arrays, objects, JSON null and missing values, so callers can index blindly and
// test the result once.
QString ShangjiaInfoProcessor::ScalarText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: {
        QString text = value.toString();
        // An empty string is a value, unlike a missing one.
        return text.isNull() ? QString(QLatin1String("")) : text;
    }
    case QJsonValue::Double: {
        // Qt hands whole numbers over as LongLong; printing them as such keeps every digit.
        // 9007199254740993 would end in 2 after a trip through double.
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        const double d = number.toDouble();
        if (!std::isfinite(d))
            return {};
        // The shortest text that reads back as the same double, so 0.1 stays "0.1".
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

QString ShangjiaInfoProcessor::GetWebsite(const QJsonArray& place, QString& domain) const
{
    return SafeGet(
        [&]() -> QString {
            const QJsonValue links = place.at(7);
            // Expects [link, domain]; a shorter array counts as no website.
            if (!links.isArray() || links.toArray().size() < 2)
                return {};
            domain = ScalarText(links[1]);
            const QString website = ScalarText(links[0]);
            // A missing link stays null; an empty one comes back from UnwrapRedirect unchanged and
            // stays a value.
            return website.isNull() ? website : UnwrapRedirect(website);
        },
        Marker());
}

// Replaces a redirect link by its target: "/url?q=a%20b&x=1" becomes "a b". Whatever does not fit
// that form exactly is returned as it came.
QString ShangjiaInfoProcessor::UnwrapRedirect(const QString& website)
{
    if (!website.contains(QLatin1String("/url?")))
        return website;
    const QUrl url(website);
    // The path must be "/url" itself; a page such as "/x/url?" passes the text test above but is
    // no redirect.
    if (!url.isValid() || url.path() != QLatin1String("/url"))
        return website;
    if (!url.host().isEmpty() && !IsGoogleHost(url.host()))
        return website;
    // Without a host only a relative link is accepted, as the page may write it; a scheme without
    // a host is something else.
    if (url.host().isEmpty() && !url.scheme().isEmpty())
        return website;
    // Splits before decoding, so an escaped "&" inside the target survives: "q=a%26b&x=1" gives
    // "a&b". The first "q=" decides, and if it is empty the link stays whole.
    for (QStringView piece : RawQuery(website).split(QLatin1Char('&'))) {
        if (!piece.startsWith(QLatin1String("q=")))
            continue;
        const QString target = QUrl::fromPercentEncoding(piece.sliced(2).toUtf8());
        return target.isEmpty() ? website : target;
    }
    return website;
}

QString ShangjiaInfoProcessor::GetPhone(const QJsonArray& place) const
{
    return SafeGet(
        [&]() -> QString {
            // The number as displayed, at [178][0][0]; a break anywhere on that path ends as null
            // here.
            const QString raw = ScalarText(place.at(178)[0][0]);
            if (raw.isNull() || raw.trimmed().isEmpty() || raw == Marker())
                return {};
            QString digits;
            bool plus = false;
            const qsizetype n = raw.size();
            for (qsizetype i = 0; i < n; ++i) {
                const QChar c = raw.at(i);
                // Digits outside the basic plane take two UTF-16 units; both are copied, and the
                // extra step keeps the second from being looked at alone.
                if (c.isHighSurrogate() && i + 1 < n && raw.at(i + 1).isLowSurrogate()) {
                    const char32_t cp = QChar::surrogateToUcs4(c, raw.at(i + 1));
                    if (QChar::isDigit(cp))
                        digits.append(raw.sliced(i, 2));
                    ++i;
                } else if (c.isDigit()) {
                    digits.append(c);
                } else if (c == QLatin1Char('+')) {
                    // Remembered wherever it stands and put in front at the end: "(+49) 30-12"
                    // becomes "+493012".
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

QString ShangjiaInfoProcessor::GetCategory(const QJsonArray& place) const
{
    return SafeGet(
        [&]() -> QString {
            const QJsonValue categories = place.at(13);
            if (!categories.isArray())
                return {};
            QStringList names;
            for (const QJsonValue& c : categories.toArray()) {
                const QString name = ScalarText(c);
                // Entries that are not scalars are left out, while an empty name is kept.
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
        const QString lat = ShangjiaInfoProcessor::ScalarText(pin[2]);
        const QString lng = ShangjiaInfoProcessor::ScalarText(pin[3]);
        // The pin counts only when it has both values. GetLatitude and GetLongitude call this
        // separately, and the rule keeps one record from mixing pin and photo coordinates.
        if (!lat.isNull() && !lng.isNull())
            return latitude ? lat : lng;
    }
    const QJsonValue g = place.at(72)[0][1][8][0];
    if (!g.isArray() || g.toArray().size() < 3)
        return {};
    return ShangjiaInfoProcessor::ScalarText(g[latitude ? 2 : 1]);
}

} // namespace

QString ShangjiaInfoProcessor::GetLongitude(const QJsonArray& place) const
{
    return SafeGet([&] { return Coordinate(place, false); }, Marker());
}

QString ShangjiaInfoProcessor::GetLatitude(const QJsonArray& place) const
{
    return SafeGet([&] { return Coordinate(place, true); }, Marker());
}

QString ShangjiaInfoProcessor::GetCustomerId(const QJsonArray& place) const
{
    // The feature id is preferred; the address at [49][0] is used when the id is absent or does
    // not parse.
    const QJsonValue featureId = place.at(10);
    if (featureId.isString()) {
        const QString id = GetIdFromFeatureId(featureId.toString());
        if (!id.isEmpty())
            return id;
    }
    const QString url = ScalarText(place.at(49)[0]);
    return GetFpFromUrl(url.isNull() ? QString() : url);
}

// Takes the part after the colon and turns it from hex to decimal: "0x1:0x1f" gives "31". Empty
// text means no id.
QString ShangjiaInfoProcessor::GetIdFromFeatureId(const QString& featureId)
{
    const qsizetype colon = featureId.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    quint64 cell = 0;
    quint64 id = 0;
    const QStringView text(featureId);
    // The first half is parsed just to check the form; its value is not used.
    if (!ParseHex64(text.first(colon), cell) || !ParseHex64(text.sliced(colon + 1), id) || id == 0)
        return {};
    // Ids use all 64 bits; a signed type would turn half of them negative.
    return QString::number(id);
}

QString ShangjiaInfoProcessor::GetFpFromUrl(const QString& url) const
{
    try {
        if (url.isEmpty())
            return {};
        const QUrl parsed(url);
        if (!parsed.isValid() || parsed.isRelative())
            return {};
        // Takes the value of the first piece with exactly one "=", whatever its key and without
        // decoding: "a&b=12&c=3" gives "12". The order of the parameters therefore matters.
        for (QStringView piece : RawQuery(url).split(QLatin1Char('&'))) {
            const QList<QStringView> parts = piece.split(QLatin1Char('='));
            if (parts.size() == 2)
                return parts[1].toString();
        }
        return {};
    } catch (...) {
        return {};
    }
}

QString ShangjiaInfoProcessor::BuildGoogleMapsUrl(const QString& id) const
{
    // Both id readers report failure as empty text; the marker is returned then instead of a link
    // that ends in "cid=".
    if (id.isEmpty())
        return Marker();
    return MyGlobal::url_googlemap_base + QStringLiteral("/maps?cid=") + id;
}
