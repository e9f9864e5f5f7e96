// trevasko-cli: the program's work without a window, for scripts and servers. It uses the same data
// folder, settings, key and store as the window.
#include "CliCommands.h"
#include "CliSupport.h"
#include "common/Lang.h"

#include <memory>
#include <QCoreApplication>
#include <QStringList>

#ifdef TREVASKO_CLI_SEARCH
#include "CliSearch.h"
#include "WebEngineSetup.h"

#include <QApplication>

namespace {

// The command word: the first argument that is neither an option nor an option's value.
QString commandOf(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--data-dir") || a == QLatin1String("--connect-to"))
            ++i;
        else if (!a.startsWith(QLatin1Char('-')))
            return a;
    }
    return {};
}

} // namespace
#endif

int main(int argc, char** argv)
{
    bool verbose = false;
    for (int i = 1; i < argc; ++i)
        verbose = verbose || qstrcmp(argv[i], "--verbose") == 0;
    Cli::TakeStandardOutput(verbose);
    std::unique_ptr<QCoreApplication> app;
#ifdef TREVASKO_CLI_SEARCH
    // The map search and the browser pass of a mining run need the browser engine, and that needs
    // a GUI platform: offscreen unless the caller chose one.
    const QString command = commandOf(argc, argv);
    if (command == QLatin1String("search") || command == QLatin1String("mine")) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // --connect-to sends the browsers to the other address too.
        QStringList connectTo;
        for (int i = 1; i < argc; ++i) {
            if (qstrcmp(argv[i], "--connect-to") == 0 && i + 1 < argc)
                connectTo.append(QString::fromLocal8Bit(argv[++i]));
            else if (qstrncmp(argv[i], "--connect-to=", 13) == 0)
                connectTo.append(QString::fromLocal8Bit(argv[i] + 13));
        }
        const QString rules = CliSearch::HostResolverRules(connectTo);
        if (!rules.isEmpty()) {
            QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
            flags += " --host-resolver-rules=\"" + rules.toLocal8Bit() + '"';
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
        }
        WebEngineSetup::PrepareEngineEnvironment();
        app = std::make_unique<QApplication>(argc, argv);
    }
#endif
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    int rc = Cli::Failure;
    try {
        rc = CliCommands::Run(args);
    } catch (const Cli::Usage& e) {
        Cli::Error(QString::fromStdString(e.what()) + QStringLiteral(" (") +
                   Lang::T(QStringLiteral("Cli_see_help"), QStringLiteral("see trevasko-cli --help")) +
                   QStringLiteral(")"));
        rc = Cli::UsageError;
    } catch (const std::exception& e) {
        Cli::Error(QString::fromLocal8Bit(e.what()));
        rc = Cli::Failure;
    }
    return rc;
}
