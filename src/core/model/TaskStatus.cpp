#include "TaskStatus.h"

#include "common/Lang.h"

// The keys carry the number of the stored code; Keyword_IsDoText_3 is the filter's "all".
StatusBadge BadgeOf(TaskStatus status)
{
    switch (status) {
    case TaskStatus::Done:
        return {BadgeState::Success, Lang::T(QStringLiteral("Keyword_IsDoText_1"), QString(""))};
    case TaskStatus::Pending:
        return {BadgeState::Processing, Lang::T(QStringLiteral("Keyword_IsDoText_0"), QString(""))};
    case TaskStatus::Failed:
        return {BadgeState::Error, Lang::T(QStringLiteral("Keyword_IsDoText_2"), QString(""))};
    case TaskStatus::Unknown:
        break;
    }
    return {BadgeState::Neutral, StatusBadge::UnknownText()};
}
