#pragma once

#include "model/Lead.h"

#include <functional>
#include <QString>

// How a stored lead is read, the same in the local file and on a team server: the columns of a
// SELECT, and the record made from one of its rows.
namespace LeadColumns {

// In the order Read takes them; unquoted, so both databases fold them alike.
extern const char* const List;

// `raw(c)` is column c's text, a null QString for SQL NULL. The columns read before the place
// details answer "" for NULL, as callers compare them against; the place details keep it.
LeadPtr Read(const std::function<QString(int column)>& raw);

} // namespace LeadColumns
