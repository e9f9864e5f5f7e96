#pragma once

#include <QString>

// Diagnostic output: whole lines on standard output, never interleaved between threads.
namespace Diag {
void Line(const QString& text);
} // namespace Diag
