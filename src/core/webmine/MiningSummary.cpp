/*
 * Counts how far the records with a website got and what was found for them, then formats the
 * totals as one text. Of and Add share the same counting, so a list taken whole or record by
 * record gives the same figures.
 */
#include "MiningSummary.h"

#include "common/Lang.h"

namespace {

bool has(const QString& field)
{
    return !field.trimmed().isEmpty() && field != QLatin1String(Lead::NoValue);
}

QString share(int part, int whole)
{
    // 1 of 3 gives "33.3"; with no records the share is "0.0" instead of a division by zero.
    return whole > 0 ? QString::number(100.0 * part / whole, 'f', 1) : QStringLiteral("0.0");
}

} // namespace

MiningSummary MiningSummary::Of(const LeadList& list)
{
    MiningSummary s;
    for (const LeadPtr& r : list)
        if (r)
            s.Add(*r);
    return s;
}

void MiningSummary::Add(const Lead& r)
{
    // Records without a website stay out of every counter, so the shares are measured against
    // sites that could be mined.
    if (!has(r.Website()))
        return;
    ++records;
    switch (r.status()) {
    case LeadStatus::Done:
        ++done;
        break;
    case LeadStatus::Failed:
        ++failed;
        break;
    case LeadStatus::DeepAnalysis:
        ++deepLeft;
        break;
    // Any other status still counts in records, so done, failed and deepLeft need not add up to
    // it.
    default:
        break;
    }
    withEmail += has(r.Email()) ? 1 : 0;
    withPhone += has(r.Phone2()) ? 1 : 0;
    withSocial += (has(r.Whatsapp()) || has(r.Facebook()) || has(r.Linkedin()) || has(r.Twitter()) ||
                   has(r.Instagram()) || has(r.Tiktok()))
                      ? 1
                      : 0;
}

QString MiningSummary::Text() const
{
    // Each arg call fills the lowest marker left, so the calls must keep the order of %1 to %10.
    return Lang::T(
               QStringLiteral("Mining_summary"),
               QStringLiteral("Sites done: %1 of %2, failed: %3, left for deep analysis: %4. With an "
                              "e-mail: %5 (%6 %), with a phone: %7 (%8 %), with a social link: %9 (%10 %)."))
        .arg(done)
        .arg(records)
        .arg(failed)
        .arg(deepLeft)
        .arg(withEmail)
        .arg(share(withEmail, records))
        .arg(withPhone)
        .arg(share(withPhone, records))
        .arg(withSocial)
        .arg(share(withSocial, records));
}
