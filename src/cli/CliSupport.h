#pragma once

#include <atomic>
#include <cstdio>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <stdexcept>

// What the command line shares between its commands: exit codes, output, the stop request and
// the option reader.
namespace Cli {

enum Exit
{
    Success = 0,
    Failure = 1,
    UsageError = 2,
    Blocked = 3, // the map site blocked the run
};

// A wrong command line: exit status 2 with the text on standard error.
struct Usage : std::runtime_error
{
    explicit Usage(const QString& why) : std::runtime_error(why.toStdString()) {}
};
// Any other failure: exit status 1.
struct Failed : std::runtime_error
{
    explicit Failed(const QString& why) : std::runtime_error(why.toStdString()) {}
};

// The process's real standard output. The core's diagnostic lines (standard output itself) and
// Qt's messages go to standard error with `verbose`, else nowhere, so that a script reads only
// the data on standard output and one line per error on standard error.
void TakeStandardOutput(bool verbose);
std::FILE* Out();
void WriteOut(const QByteArray& bytes);
// One line on standard error.
void Error(const QString& text);
// One JSON object per line on the real standard output.
void Event(const QJsonObject& event);

// Set by SIGINT and SIGTERM; a run stops at its next check, as the Stop command does.
void InstallStopHandlers();
bool StopRequested();

// A progress line on standard error, redrawn in place; only when standard error is a terminal.
class Progress
{
public:
    explicit Progress(bool enabled);
    ~Progress();
    void Show(const QString& text);
    // A bar of done out of total, then the text.
    void Show(int done, int total, const QString& text);
    void Done();

private:
    bool m_enabled;
    bool m_shown = false;
};

// Options of one command level: "--name value", "--name=value" and flags; the rest in order.
class Options
{
public:
    Options(const QStringList& args, const QStringList& valued, const QStringList& flags);
    bool Has(const QString& name) const { return m_values.contains(name); }
    QString Value(const QString& name, const QString& fallback = {}) const;
    QStringList Values(const QString& name) const { return m_values.value(name); }
    int Number(const QString& name, int fallback, int min, int max) const;
    const QStringList& Positional() const { return m_positional; }

private:
    QHash<QString, QStringList> m_values;
    QStringList m_positional;
};

} // namespace Cli
