#include "PhoneNumbers.h"

#include <phonenumbers/phonenumberutil.h>

namespace PhoneNumbers {

bool IsInternational(const QString& text)
{
    const QString t = text.trimmed();
    return t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1String("(+"));
}

std::optional<std::string> ValidE164(const QString& text)
{
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    if (!IsInternational(text))
        return std::nullopt;
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    // "ZZ": no default region, the "+" names the country.
    if (util->Parse(text.trimmed().toStdString(), "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR ||
        !util->IsValidNumber(number))
        return std::nullopt;
    std::string e164;
    util->Format(number, PhoneNumberUtil::E164, &e164);
    return e164;
}

} // namespace PhoneNumbers
