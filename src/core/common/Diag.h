#pragma once

#include <QString>

// Diagnostic output: whole lines, never interleaved between threads. Until a log file is opened
// they go to standard output; with one open they go to the file, and to standard output only
// when the terminal is asked for (--verbose).
namespace Diag {
void Line(const QString& text);

// Lines go to path from now on; when it would pass maxBytes it becomes path.1 (path.1 becomes
// path.2 ...) and keepFiles files in all are kept. False when the file cannot be opened: the lines
// then stay on standard output.
bool OpenLogFile(const QString& path, qint64 maxBytes = 5 * 1024 * 1024, int keepFiles = 3);
void CloseLogFile();
// Whether lines also reach standard output while a log file is open.
void SetTerminal(bool on);
} // namespace Diag
