#pragma once

#include "keywords/LocationTreeModel.h"
#include "model/KeywordTask.h"
#include "storage/LocationCatalogue.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Turns the keyword box and the ticked places into new keyword tasks.
class KeywordTaskBuilder
{
public:
    // Places combined with the keywords of one addition, at most.
    static constexpr int MaxPlaces = 2000;

    enum class Outcome
    {
        Ok,
        NoKeywords,
        NoPlaces,
        TooManyPlaces,
    };

    struct Result
    {
        Outcome outcome = Outcome::Ok;
        KeywordTaskList tasks;
        int skippedDuplicates = 0;
        int unresolvedPlaces = 0; // ticked nodes the caches do not know (never expected)
    };

    // One keyword per line, each trimmed; empty lines dropped. Order kept.
    static QStringList SplitKeywords(const QString& text);

    // Combines every keyword with every place. A task whose key was made earlier in this call, or
    // is in `pending`, is skipped. Tasks are pending ("0") and stamped with `createdon`.
    static Result Build(const QStringList& keywords, const QList<LocationTreeModel::Place>& places,
                        const LocationCatalogue::Caches& caches, const QSet<QString>& pending,
                        const QString& createdon);
};
