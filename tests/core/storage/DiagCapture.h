#pragma once

#include <cstdio>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>
#include <unistd.h>

// Sends standard output (the diagnostic lines) into a file while alive, so a test can read them.
class DiagCapture
{
public:
    DiagCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // A failing check inside the capture writes its message here too; pass it on then.
    ~DiagCapture()
    {
        stop();
        if (QTest::currentTestFailed()) {
            const QByteArray captured = text().toUtf8();
            std::fwrite(captured.constData(), 1, static_cast<size_t>(captured.size()), stdout);
            std::fputc('\n', stdout);
        }
    }
    DiagCapture(const DiagCapture&) = delete;
    DiagCapture& operator=(const DiagCapture&) = delete;

    void stop()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QStringList lines()
    {
        std::fflush(stdout);
        QFile f(m_file.fileName());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString text() { return lines().join(QLatin1Char('\n')); }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};
