// trevasko-cli: the program's work without a window, for scripts and servers. It uses the same data
// folder, settings, key and store as the window.
#include "CliCommands.h"
#include "CliSupport.h"
#include "common/Lang.h"

#include <memory>
#include <QCoreApplication>
#include <QStringList>

#ifdef TREVASKO_CLI_SEARCH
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
    Cli::TakeStandardOutput();
    std::unique_ptr<QCoreApplication> app;
#ifdef TREVASKO_CLI_SEARCH
    // The map search needs the browser engine, and that needs a GUI platform: offscreen unless the
    // caller chose one.
    if (commandOf(argc, argv) == QLatin1String("search")) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        WebEngineSetup::PrepareEngineEnvironment();
        app = std::make_unique<QApplication>(argc, argv);
    }
#endif
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    try {
        return CliCommands::Run(args);
    } catch (const Cli::Usage& e) {
        Cli::Error(QString::fromStdString(e.what()) + QStringLiteral(" (") +
                   Lang::T(QStringLiteral("Cli_see_help"), QStringLiteral("see trevasko-cli --help")) +
                   QStringLiteral(")"));
        return Cli::UsageError;
    } catch (const std::exception& e) {
        Cli::Error(QString::fromLocal8Bit(e.what()));
        return Cli::Failure;
    }
}
