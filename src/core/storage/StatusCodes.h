#pragma once

#include "model/LeadStatus.h"
#include "model/TaskStatus.h"

#include <QString>

// The status codes of column isdo, in tables shangjiainfo and keywordlist: the one place where
// they are spelled. Only the store converts.
namespace StatusCodes {

// The stored code of a status; a null text for Unknown, which has none.
QString Code(LeadStatus status);
QString Code(TaskStatus status);

// Any text that is no code reads as Unknown.
LeadStatus LeadStatusOf(const QString& code);
TaskStatus TaskStatusOf(const QString& code);

// Every code of a lead status, for a search of the rows that hold none of them.
QStringList LeadCodes();
QStringList TaskCodes();

} // namespace StatusCodes
