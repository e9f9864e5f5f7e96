#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The process's memory as the kernel reports it, for the benchmarks' figures (Linux only).
namespace BenchMemory {

// A field of /proc/self/status in MB: "VmRSS:" resident, "VmHWM:" peak resident; -1 when unread.
inline double statusMb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toDouble() /
                   1024.0;
    return -1;
}

// The peak (VmHWM) starts again from the current resident size.
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace BenchMemory
