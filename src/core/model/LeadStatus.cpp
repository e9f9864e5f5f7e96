/*
 * Looks up the translated text and badge of a mining status in one table, for the result table's
 * cell and for the export alike.
 */
#include "LeadStatus.h"

#include "common/Lang.h"

namespace {

struct StatusText
{
    LeadStatus status;
    const char* key;
    BadgeState badge;
};

// The key numbers run done, pending, deep, failed; they are not the stored codes.
constexpr StatusText kTexts[] = {
    {LeadStatus::Done, "FormMain_IsDoText_0", BadgeState::Success},
    {LeadStatus::Pending, "FormMain_IsDoText_1", BadgeState::Processing},
    {LeadStatus::DeepAnalysis, "FormMain_IsDoText_2", BadgeState::Default},
    {LeadStatus::Failed, "FormMain_IsDoText_3", BadgeState::Error},
};

const StatusText* find(LeadStatus status)
{
    for (const auto& e : kTexts)
        if (e.status == status)
            return &e;
    return nullptr;
}

QString translated(const char* key)
{
    return Lang::T(QString::fromLatin1(key), QString(""));
}

} // namespace

StatusBadge BadgeOf(LeadStatus status)
{
    const StatusText* e = find(status);
    // Unknown has no entry in kTexts, so it gets an error badge with the text for unknown.
    if (!e)
        return {BadgeState::Error, StatusBadge::UnknownText()};
    return {e->badge, translated(e->key)};
}

QString ExportText(LeadStatus status)
{
    const StatusText* e = find(status);
    // The Failed entry must stay in kTexts: this fallback dereferences what find returns for it.
    return translated(e ? e->key : find(LeadStatus::Failed)->key);
}
