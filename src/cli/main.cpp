// trevasko-cli: the program's work without a window, for scripts and servers. It uses the same data
// folder, settings, key and store as the window.
#include "CliCommands.h"
#include "CliSupport.h"
#include "common/Lang.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    Cli::TakeStandardOutput();
    QCoreApplication app(argc, argv);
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
