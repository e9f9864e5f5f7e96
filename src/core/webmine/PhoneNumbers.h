#pragma once

#include <optional>
#include <QString>
#include <string>

// International phone numbers checked against the numbering plans of libphonenumber. Thread-safe.
namespace PhoneNumbers {

// True when the text, read as written, starts with "+": its country is then known without a region.
bool IsInternational(const QString& text);
// The E.164 form of an international number that is a valid number, else nothing.
std::optional<std::string> ValidE164(const QString& text);

} // namespace PhoneNumbers
