#include "KeywordTask.h"

#include "common/Lang.h"

QString KeywordTask::MakeUniqueid(const QString& keyword, const QString& city, const QString& state,
                                       const QString& country)
{
    return keyword + city + state + country;
}

QString KeywordTask::IsDoText() const
{
    return Status().text;
}

// Tested in the order done, pending, failed; the keys carry their code's number.
StatusBadge KeywordTask::Status() const
{
    if (m_IsDo == QLatin1String("1"))
        return {BadgeState::Success, Lang::T(QStringLiteral("Keyword_IsDoText_1"), QString(""))};
    if (m_IsDo == QLatin1String("0"))
        return {BadgeState::Processing, Lang::T(QStringLiteral("Keyword_IsDoText_0"), QString(""))};
    if (m_IsDo == QLatin1String("2"))
        return {BadgeState::Error, Lang::T(QStringLiteral("Keyword_IsDoText_2"), QString(""))};
    return {BadgeState::Neutral, FallbackStatusText()};
}
