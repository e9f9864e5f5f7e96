/*
 * Translates between status enums and the codes stored for them, in both directions, from one
 * constant table per enum. The templates scan a table from its first row, and the overloads at the
 * end only choose the table. A new code therefore needs one new row and no other change here.
 */
#include "StatusCodes.h"

#include <QStringList>
#include <utility>

namespace {

// Stored as text; "2" is deep analysis for a lead but failure for a keyword task.
constexpr std::pair<LeadStatus, const char*> kLeadCodes[] = {
    {LeadStatus::Pending, "0"},
    {LeadStatus::Done, "1"},
    {LeadStatus::DeepAnalysis, "2"},
    {LeadStatus::Failed, "3"},
};

constexpr std::pair<TaskStatus, const char*> kTaskCodes[] = {
    {TaskStatus::Pending, "0"},
    {TaskStatus::Done, "1"},
    {TaskStatus::Failed, "2"},
};

template <typename Status, std::size_t N>
QString codeOf(const std::pair<Status, const char*> (&table)[N], Status status)
{
    for (const auto& [s, code] : table)
        if (s == status)
            return QString::fromLatin1(code);
    // Unknown has no row, so it ends here as a null QString; callers test that with isNull or bind
    // it as SQL NULL.
    return {};
}

template <typename Status, std::size_t N>
Status statusOf(const std::pair<Status, const char*> (&table)[N], const QString& code)
{
    for (const auto& [s, c] : table)
        if (code == QLatin1String(c))
            return s;
    // The match is exact: for a task "2" gives Failed, while "9" or an empty text ends here.
    return Status::Unknown;
}

template <typename Status, std::size_t N>
QStringList codesOf(const std::pair<Status, const char*> (&table)[N])
{
    QStringList out;
    for (const auto& entry : table)
        out << QString::fromLatin1(entry.second);
    return out;
}

} // namespace

namespace StatusCodes {

QString Code(LeadStatus status)
{
    return codeOf(kLeadCodes, status);
}

QString Code(TaskStatus status)
{
    return codeOf(kTaskCodes, status);
}

LeadStatus LeadStatusOf(const QString& code)
{
    return statusOf(kLeadCodes, code);
}

TaskStatus TaskStatusOf(const QString& code)
{
    return statusOf(kTaskCodes, code);
}

QStringList LeadCodes()
{
    return codesOf(kLeadCodes);
}

QStringList TaskCodes()
{
    return codesOf(kTaskCodes);
}

} // namespace StatusCodes
