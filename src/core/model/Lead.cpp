#include "Lead.h"

#include "common/Lang.h"

namespace {

struct CodeEntry
{
    const char* code;
    const char* key;
    BadgeState badge;
};

// Tested in this order; the key numbers follow the test order (done, pending, deep), not the codes.
constexpr CodeEntry kCodes[] = {
    {"1", "FormMain_IsDoText_0", BadgeState::Success},
    {"0", "FormMain_IsDoText_1", BadgeState::Processing},
    {"2", "FormMain_IsDoText_2", BadgeState::Default},
    {"3", "FormMain_IsDoText_3", BadgeState::Error},
};

const CodeEntry* findCode(const QString& code)
{
    for (const auto& e : kCodes)
        if (code == QLatin1String(e.code))
            return &e;
    return nullptr;
}

QString translated(const char* key)
{
    return Lang::T(QString::fromLatin1(key), QString(""));
}

} // namespace

QString Lead::IsDoText() const
{
    const CodeEntry* e = findCode(m_IsDo);
    return translated(e ? e->key : "FormMain_IsDoText_3");
}

StatusBadge Lead::Status() const
{
    const CodeEntry* e = findCode(m_IsDo);
    if (!e)
        return {BadgeState::Error, FallbackStatusText()};
    return {e->badge, translated(e->key)};
}
