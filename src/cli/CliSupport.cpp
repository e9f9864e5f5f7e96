/*
 * Keeps data and messages apart for the command line and reads its options. Data and JSON events
 * go through WriteOut to the stream in s_out, while errors and the progress line go to standard
 * error. TakeStandardOutput has to run before the first output, since until then s_out is the
 * ordinary stdout. The stop flag is shared with the platform's handler and is only read here.
 * Options sorts the arguments once, in its constructor, and the getters look up the result.
 */
#include "CliSupport.h"

#include "common/Lang.h"
#include "platform/Platform.h"

#include <algorithm>
#include <QJsonDocument>

namespace Cli {

namespace {

std::FILE* s_out = stdout;
std::atomic<bool> s_stop{false};

} // namespace

void TakeStandardOutput(bool verbose)
{
    // When the diversion fails, s_out and Qt's message handler both stay as they were.
    std::FILE* out = Platform::DivertStandardOutput(verbose);
    if (!out)
        return;
    if (!verbose)
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    s_out = out;
}

std::FILE* Out()
{
    return s_out;
}

void WriteOut(const QByteArray& bytes)
{
    // A short write, as on a full disk, is thrown so that a script does not take cut-off data for
    // a success.
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), s_out) != size_t(bytes.size()))
        throw Failed(
            Lang::T(QStringLiteral("Cli_stdout_failed"), QStringLiteral("cannot write to standard output")));
    std::fflush(s_out);
}

void Error(const QString& text)
{
    QString line = text;
    // Line breaks become spaces, which keeps each error on one line.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = QStringLiteral("trevasko-cli: %1\n").arg(line).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void Event(const QJsonObject& event)
{
    WriteOut(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
}

void InstallStopHandlers()
{
    Platform::InstallStopHandler(&s_stop);
}

bool StopRequested()
{
    return s_stop.load();
}

Progress::Progress(bool enabled) : m_enabled(enabled && Platform::StandardErrorIsTerminal())
{
}

Progress::~Progress()
{
    Done();
}

void Progress::Show(const QString& text)
{
    if (!m_enabled)
        return;
    // The carriage return goes back to the line's start and the escape sequence clears it, so a
    // shorter text leaves no tail of the longer one before it.
    const QByteArray bytes = ("\r\033[K" + text).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    m_shown = true;
}

void Progress::Show(int done, int total, const QString& text)
{
    constexpr int Width = 30;
    // 1 of 3 fills 30 * 1 / 3 = 10 places. A count beyond the total fills all 30, and a total of 0
    // leaves the bar empty instead of dividing by zero.
    const int filled = total > 0 ? int(qint64(Width) * std::clamp(done, 0, total) / total) : 0;
    Show(QStringLiteral("[%1%2] %3")
             .arg(QString(filled, QLatin1Char('#')), QString(Width - filled, QLatin1Char(' ')), text));
}

void Progress::Done()
{
    // Ends the line only if one was drawn. Clearing the flag lets the destructor call this again
    // without a second line break.
    if (m_shown)
        std::fputc('\n', stderr);
    m_shown = false;
}

// Everything after a bare "--" is positional, and so is an argument with a single dash, such as
// "-x". An unknown name throws Usage.
Options::Options(const QStringList& args, const QStringList& valued, const QStringList& flags)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (!a.startsWith(QLatin1String("--")) || a == QLatin1String("--")) {
            if (a == QLatin1String("--")) {
                m_positional += args.mid(i + 1);
                break;
            }
            m_positional.append(a);
            continue;
        }
        QString name = a.mid(2);
        QString value;
        bool inlineValue = false;
        // Only the first "=" splits, so "--name=a=b" gives the value "a=b".
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        if (flags.contains(name)) {
            if (inlineValue)
                throw Usage(
                    Lang::T(QStringLiteral("Cli_flag_value"), QStringLiteral("option --%1 takes no value"))
                        .arg(name));
            // The empty entry is what makes Has answer true for a flag.
            m_values[name].append(QString());
        } else if (valued.contains(name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    throw Usage(Lang::T(QStringLiteral("Cli_missing_value"),
                                        QStringLiteral("option --%1 needs a value"))
                                    .arg(name));
                // The next argument is taken as it stands, even if it starts with "--", and is
                // skipped by the loop.
                value = args.at(++i);
            }
            m_values[name].append(value);
        } else {
            throw Usage(Lang::T(QStringLiteral("Cli_unknown_option"), QStringLiteral("unknown option --%1"))
                            .arg(name));
        }
    }
}

QString Options::Value(const QString& name, const QString& fallback) const
{
    // The last of repeated options wins: "--n 1 --n 2" gives 2, while Values returns both.
    const QStringList v = m_values.value(name);
    return v.isEmpty() ? fallback : v.last();
}

int Options::Number(const QString& name, int fallback, int min, int max) const
{
    // The fallback is returned without a range check, so a caller may use one outside min and max
    // to mean "not given".
    if (!Has(name))
        return fallback;
    bool ok = false;
    const int n = Value(name).toInt(&ok);
    if (!ok || n < min || n > max)
        throw Usage(Lang::T(QStringLiteral("Cli_bad_number"),
                            QStringLiteral("option --%1 needs a number from %2 to %3"))
                        .arg(name)
                        .arg(min)
                        .arg(max));
    return n;
}

} // namespace Cli
