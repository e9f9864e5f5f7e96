#pragma once

// The map search of the command line: the window's map browser and keyword search driver, on the
// platform the process started with (offscreen unless the caller chose one).
namespace CliSearch {

// The data folder is locked and the store open. maxTasks <= 0: every pending task.
int Run(bool json, int maxTasks);

} // namespace CliSearch
