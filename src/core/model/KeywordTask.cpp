/*
 * Builds the task key by plain concatenation, so argument order matters.
 */
#include "KeywordTask.h"

QString KeywordTask::MakeUniqueid(const QString& keyword, const QString& city, const QString& state,
                                  const QString& country)
{
    return keyword + city + state + country;
}
