#pragma once

#include "model/Lead.h"

#include <iterator>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

// Turns a captured map result body into merchant records: text in, records out.
// Stateless and re-entrant; one shared instance serves the program.
class MapResultParser
{
public:
    static const MapResultParser& Instance();

    // Never fails: anything unreadable gives an empty list (or the records read so far).
    // Reads the body in one pass and builds JSON values only for the fields it uses; the records
    // are those that reading every document in full gives (tests/support/ReferenceMapReader),
    // at a fraction of the cost.
    LeadList ProcessData(const QByteArray& rawJson) const;
    LeadList ProcessData(const QString& rawJson) const;

    // Runs the getter; the default when it throws or gives a null text.
    template <typename Getter> static QString SafeGet(Getter&& getter, const QString& defaultValue)
    {
        try {
            QString value = getter();
            return value.isNull() ? defaultValue : value;
        } catch (...) {
            return defaultValue;
        }
    }

    // Field readers; each returns the no-value marker when its path gives nothing.
    QString GetWebsite(const QJsonArray& place, QString& domain) const;
    QString GetPhone(const QJsonArray& place) const;
    QString GetCategory(const QJsonArray& place) const;
    QString GetLongitude(const QJsonArray& place) const;
    QString GetLatitude(const QJsonArray& place) const;

    // The customer id of a place: from its feature id (P[10]), else from the query of P[49][0].
    // Empty when neither gives one.
    QString GetCustomerId(const QJsonArray& place) const;
    // "0x…:0x…" → the number after the colon in decimal; empty when the text is not of that form.
    static QString GetIdFromFeatureId(const QString& featureId);
    // The value of the first name=value pair of an absolute address's query, unchanged.
    QString GetFpFromUrl(const QString& url) const;
    QString BuildGoogleMapsUrl(const QString& id) const;

    // A string unchanged, a number as its JSON text; null for anything else.
    static QString ScalarText(const QJsonValue& value);
    // TARGET of a Google redirect (/url?q=TARGET&…), percent-decoded; other addresses unchanged.
    static QString UnwrapRedirect(const QString& website);

    // The place details (rating, reviews, hours, status, ids, structured address, claim state) into
    // the record. Every path is optional: a missing or mistyped element leaves its field null.
    static void ReadDetails(const QJsonArray& place, Lead& record);
    // "Monday: 7 AM–8 PM; Tuesday: Closed" from P[203][0], else from the older layout P[34][1].
    static QString OpeningHours(const QJsonArray& place);

    // One record from a place array; every record of one body carries the same creation time.
    LeadPtr ReadPlace(const QJsonArray& place, const QString& createdon) const;
    // The elements of a place array that ReadPlace uses, ascending; keep the two in step.
    static constexpr int PlaceFields[] = {4,  7,  9,  10, 11,  13,  30,  34,  39, 49,
                                          72, 78, 88, 89, 178, 183, 203, 226, 227};
    static constexpr int LastPlaceField = PlaceFields[std::size(PlaceFields) - 1];
};
