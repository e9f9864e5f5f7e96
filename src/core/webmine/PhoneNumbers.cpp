/*
 * Checks phone numbers with libphonenumber and brings valid ones to E.164 form. ValidE164 first
 * settles the region to read in, using IsInternational and KnownRegion, then parses, validates and
 * formats.
 */
#include "PhoneNumbers.h"

#include <phonenumbers/phonenumberutil.h>

namespace PhoneNumbers {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

bool IsInternational(const QString& text)
{
    const QString t = text.trimmed();
    // The second form covers a bracketed country code, as in "(+49) 30 ...".
    return t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1String("(+"));
}

QString KnownRegion(const QString& region)
{
    const QString r = region.trimmed().toUpper();
    if (r.size() != 2)
        return {};
    for (const QChar c : r)
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            return {};
    // A code the plans do not hold ("ZZ", "XK" before it was added) gives country code 0.
    return PhoneNumberUtil::GetInstance()->GetCountryCodeForRegion(r.toStdString()) != 0 ? r : QString();
}

std::optional<std::string> ValidE164(const QString& text, const QString& region)
{
    std::string readIn = "ZZ"; // no default region: only a "+" names the country
    if (!IsInternational(text)) {
        // "030 ..." with region "de" is read by the German plan; without a known region it is
        // refused, not guessed.
        const QString known = KnownRegion(region);
        if (known.isEmpty())
            return std::nullopt;
        readIn = known.toStdString();
    }
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    // Parsing only shows that the text has the shape of a number; IsValidNumber tests it against
    // the plan.
    if (util->Parse(text.trimmed().toStdString(), readIn, &number) != PhoneNumberUtil::NO_PARSING_ERROR ||
        !util->IsValidNumber(number))
        return std::nullopt;
    std::string e164;
    util->Format(number, PhoneNumberUtil::E164, &e164);
    return e164;
}

} // namespace PhoneNumbers
