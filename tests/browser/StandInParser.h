/*
 * parse() cuts a body into parts, unwraps each to a JSON array and makes records from the items at
 * index 64. Parts of another shape are skipped silently, so an unsuitable body gives an empty
 * list.
 */
#pragma once

// Reads the local map site's result bodies (both framings) into merchant records for the browser
// tests, so they check capture and storage on their own terms.
#include "model/ShangjiaInfoModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace StandInParser {

// Anything but a string becomes "-", also an index past the end, for which QJsonArray::at gives an
// undefined value.
inline QString text(const QJsonValue& v)
{
    return v.isString() ? v.toString() : QStringLiteral("-");
}

inline ShangjiaInfoList parse(const QString& body)
{
    ShangjiaInfoList out;
    for (QString part : body.split(QStringLiteral("/*\"\"*/"))) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        QString payload;
        // A part is either the bare payload, known by its prefix, or a JSON object holding the
        // payload as a string under "d".
        if (part.startsWith(QStringLiteral(")]}'"))) {
            payload = part;
        } else {
            const QJsonDocument doc = QJsonDocument::fromJson(part.toUtf8());
            if (!doc.isObject() || !doc.object().value(QStringLiteral("d")).isString())
                continue;
            payload = doc.object().value(QStringLiteral("d")).toString();
        }
        payload.replace(QStringLiteral(")]}'\n"), QString());
        const QJsonDocument root = QJsonDocument::fromJson(payload.toUtf8());
        if (!root.isArray() || root.array().size() <= 64 || !root.array().at(64).isArray())
            continue;
        for (const QJsonValue& item : root.array().at(64).toArray()) {
            const QJsonArray p = item.toArray().at(1).toArray();
            if (p.isEmpty())
                continue;
            auto r = std::make_shared<ShangjiaInfoModel>();
            r->setCompany(text(p.at(11)));
            r->setWebsite(p.at(7).isArray() ? text(p.at(7).toArray().at(0)) : QStringLiteral("-"));
            r->setAddress(text(p.at(39)));
            // Built from the fallbacks too: company "Cafe" without a website gives "Cafe--".
            r->setUniqueId(r->Company() + QLatin1Char('-') + r->Website());
            r->setIsDo(QStringLiteral("0"));
            out << r;
        }
    }
    return out;
}

} // namespace StandInParser
