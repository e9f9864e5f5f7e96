/*
 * Turns a raw map response into lead records by building whole JSON documents. The body is split
 * into parts, each part is parsed and unwrapped, the list of places is located in each document,
 * and MapResultParser reads the single places. Documents and Records are the two halves of Read
 * and can be used apart.
 */
#include "ReferenceMapReader.h"

#include "common/Diag.h"
#include "common/OrnUtils.h"
#include "mapsearch/JsonScanner.h"
#include "mapsearch/MapResponseFraming.h"
#include "mapsearch/MapResultParser.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace ReferenceMapReader {

namespace {

// One document of the body: the object whose "d" carries the payload, or a bare array.
std::optional<QJsonDocument> ReadPart(QByteArrayView part)
{
    std::optional<QJsonDocument> outer = JsonScanner::ParseDocument(MapResponseFraming::WithoutPrefix(part));
    if (!outer)
        return std::nullopt;
    if (outer->isArray())
        return outer;
    // A missing "d" reads as undefined, not a string, so such a part is dropped.
    const QJsonValue d = outer->object().value(QLatin1String("d"));
    if (!d.isString())
        return std::nullopt;
    QString payload = d.toString();
    payload.remove(QLatin1String(")]}'\n"));
    const QByteArray inner = payload.toUtf8();
    // The string is itself JSON text and needs a second parse: {"d":"[1,2]"} yields the array
    // [1,2].
    return JsonScanner::ParseDocument(MapResponseFraming::WithoutPrefix(inner));
}

void ReadDocument(const QJsonDocument& doc, const QString& createdon, LeadList& out)
{
    const std::optional<QJsonArray> items = PlaceItems(doc);
    if (!items)
        return;
    // A bad item is skipped by itself; the places around it are still read.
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
        out.append(MapResultParser::Instance().ReadPlace(place.toArray(), createdon));
    }
}

} // namespace

QList<QJsonDocument> Documents(const QByteArray& body)
{
    QList<QJsonDocument> docs;
    MapResponseFraming::ForEachPart(body, [&docs](QByteArrayView part) {
        if (std::optional<QJsonDocument> doc = ReadPart(part))
            docs.append(std::move(*doc));
    });
    return docs;
}

std::optional<QJsonArray> PlaceItems(const QJsonDocument& root)
{
    if (!root.isArray())
        return std::nullopt;
    const QJsonArray array = root.array();
    // The current layout has its list at index 64; anything else there falls through to the older
    // layout.
    if (array.size() > 64) {
        const QJsonValue list = array.at(64);
        if (list.isArray())
            return list.toArray();
    }
    // Missing elements read as undefined, so a short or empty array ends in nullopt.
    const QJsonValue older = array.at(0)[1];
    if (!older.isArray())
        return std::nullopt;
    const QJsonArray source = older.toArray();
    QJsonArray items;
    // Element 0 is not taken as a place. The others are rewrapped as [null, item[14]], because
    // ReadDocument expects the place at index 1.
    for (qsizetype i = 1; i < source.size(); ++i) {
        const QJsonValue item = source.at(i);
        if (item.isArray())
            items.append(QJsonArray{QJsonValue(), item[14]});
        else
            items.append(item); // reported as a bad item like in the current layout
    }
    return items;
}

LeadList Records(const QList<QJsonDocument>& docs)
{
    LeadList result;
    // Taken once, so all records of a call carry the same time.
    const QString createdon = OrnUtils::GetLocalTimeString();
    for (const QJsonDocument& doc : docs)
        ReadDocument(doc, createdon, result);
    return result;
}

LeadList Read(const QByteArray& body)
{
    return Records(Documents(body));
}

} // namespace ReferenceMapReader
