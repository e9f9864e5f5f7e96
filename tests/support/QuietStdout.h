#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Sends standard output to /dev/null while alive: the program's diagnostic lines would bury a
// long run's report. Header only, so the benchmarks can use it without the test library.
struct QuietStdout
{
    QuietStdout()
    {
        std::fflush(stdout);
        saved = dup(1);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        close(devnull);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;
    int saved;
};
