#pragma once

#include <QStringList>

// The command line's commands over the core; each answers the process's exit status and throws
// Cli::Usage or Cli::Failed for the errors a script tells apart.
namespace CliCommands {

int Run(const QStringList& args);

} // namespace CliCommands
