#pragma once

#include <optional>
#include <QString>
#include <string>

// Phone numbers checked against the numbering plans of libphonenumber. Thread-safe.
namespace PhoneNumbers {

// True when the text, read as written, starts with "+": its country is then known without a region.
bool IsInternational(const QString& text);
// The region as libphonenumber knows it, upper-case ("de" -> "DE"), or empty when it names none.
QString KnownRegion(const QString& region);
// The E.164 form of a valid number, else nothing. A number written with "+" is read as written; one
// written without it is read in the region (ISO 3166 alpha-2), and never without a known region.
std::optional<std::string> ValidE164(const QString& text, const QString& region = {});

} // namespace PhoneNumbers
