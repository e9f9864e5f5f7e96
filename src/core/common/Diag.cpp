/*
 * Writes diagnostic lines to a log file of limited size, or to standard output. All calls share
 * one Sink and take its mutex, so a line, a rotation and a change of settings cannot overlap. Line
 * falls back to standard output whenever the file is not open.
 */
#include "Diag.h"

#include <cstdio>
#include <mutex>
#include <QDateTime>
#include <QFile>

namespace Diag {

namespace {

struct Sink
{
    std::mutex mutex;
    QFile file;
    QString path;
    qint64 maxBytes = 0;
    int keepFiles = 1;
    bool terminal = false;
};

Sink& sink()
{
    static Sink s;
    return s;
}

QString rotated(const QString& path, int n)
{
    return n == 0 ? path : path + QLatin1Char('.') + QString::number(n);
}

// The current file becomes .1, the oldest beyond keepFiles goes. Called with the lock held.
void rotate(Sink& s)
{
    // With keepFiles 3, path.2 is removed, path.1 becomes path.2 and path becomes path.1. With
    // keepFiles 1 the loop does not run and the log itself is removed. The file is closed first
    // because Windows does not rename an open one.
    s.file.close();
    QFile::remove(rotated(s.path, s.keepFiles - 1));
    for (int n = s.keepFiles - 2; n >= 0; --n)
        QFile::rename(rotated(s.path, n), rotated(s.path, n + 1));
    s.file.setFileName(s.path);
    // A file that cannot be reopened sends the lines back to standard output.
    (void)s.file.open(QIODevice::WriteOnly | QIODevice::Append);
}

} // namespace

void Line(const QString& text)
{
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    if (s.file.isOpen()) {
        const QByteArray stamped =
            (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + text)
                .toUtf8() +
            '\n';
        // An empty file is not rotated, so a line longer than the limit is still written whole.
        if (s.file.size() > 0 && s.file.size() + stamped.size() > s.maxBytes)
            rotate(s);
        // Tested again because the rotation may have failed to reopen the file.
        if (s.file.isOpen()) {
            s.file.write(stamped);
            s.file.flush();
            if (!s.terminal)
                return;
        }
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

bool OpenLogFile(const QString& path, qint64 maxBytes, int keepFiles)
{
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    s.file.close();
    s.path = path;
    // Limits below 1024 bytes or one file are raised to those values.
    s.maxBytes = qMax<qint64>(1024, maxBytes);
    s.keepFiles = qMax(1, keepFiles);
    s.file.setFileName(path);
    return s.file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void CloseLogFile()
{
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    s.file.close();
}

void SetTerminal(bool on)
{
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    s.terminal = on;
}

} // namespace Diag
