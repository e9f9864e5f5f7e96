/*
 * Expands keywords and ticked places into keyword tasks, one for each new combination. Build()
 * first turns the places into city, state and country names through the caches, then crosses these
 * with the keywords and uses the unique id of each combination to drop repeats. The tasks come out
 * keyword by keyword, in the order of both inputs.
 */
#include "KeywordTaskBuilder.h"

#include <memory>

QStringList KeywordTaskBuilder::SplitKeywords(const QString& text)
{
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Trimming also removes the carriage return that a line of CRLF text keeps after the
        // split.
        const QString k = line.trimmed();
        if (!k.isEmpty())
            out.append(k);
    }
    return out;
}

namespace {

struct ResolvedPlace
{
    QString city, state, country; // null when the place has no such part
};

} // namespace

KeywordTaskBuilder::Result KeywordTaskBuilder::Build(const QStringList& keywords,
                                                     const QList<LocationTreeModel::Place>& places,
                                                     const LocationCatalogue::Caches& caches,
                                                     const QSet<QString>& pending, const QString& createdon)
{
    Result r;
    if (keywords.isEmpty()) {
        r.outcome = Outcome::NoKeywords;
        return r;
    }
    if (places.isEmpty()) {
        r.outcome = Outcome::NoPlaces;
        return r;
    }
    // 2000 places pass and 2001 are refused, counted before any names are looked up.
    if (places.size() > MaxPlaces) {
        r.outcome = Outcome::TooManyPlaces;
        return r;
    }

    QList<ResolvedPlace> resolved;
    resolved.reserve(places.size());
    for (const auto& p : places) {
        ResolvedPlace rp;
        bool ok = false;
        switch (p.kind) {
        case LocationTreeModel::Kind::Country:
            ok = LocationCatalogue::CountryName(caches, p.id, &rp.country);
            break;
        case LocationTreeModel::Kind::State:
            ok = LocationCatalogue::StateAndCountry(caches, p.id, &rp.state, &rp.country);
            break;
        case LocationTreeModel::Kind::City:
            ok = LocationCatalogue::CityStateAndCountry(caches, p.id, &rp.city, &rp.state, &rp.country);
            break;
        }
        // A place the caches do not know is only counted; if none resolves, the outcome is still
        // Ok with an empty task list.
        if (!ok) {
            ++r.unresolvedPlaces;
            continue;
        }
        resolved.append(rp);
    }

    QSet<QString> made;
    made.reserve(static_cast<qsizetype>(keywords.size()) * resolved.size());
    for (const QString& raw : keywords) {
        const QString keyword = raw.trimmed();
        if (keyword.isEmpty())
            continue;
        for (const ResolvedPlace& p : resolved) {
            const QString key = KeywordTask::MakeUniqueid(keyword, p.city, p.state, p.country);
            // With the same keyword given twice, two different places and nothing pending, the
            // second pass finds both keys in `made`: two tasks, and skippedDuplicates is 2.
            if (made.contains(key) || pending.contains(key)) {
                ++r.skippedDuplicates;
                continue;
            }
            made.insert(key);
            auto t = std::make_shared<KeywordTask>();
            t->setKeyword(keyword);
            t->setCity(p.city);
            t->setState(p.state);
            t->setCountry(p.country);
            t->setUniqueid(key);
            t->setStatus(TaskStatus::Pending);
            t->setErrcount(0);
            t->setCreatedon(createdon);
            r.tasks.append(std::move(t));
        }
    }
    return r;
}
