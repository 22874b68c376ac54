#pragma once

// Runs a program as a child process and measures it as a whole: wall time,
// exit status and the child's resource use (peak memory, cpu time), for the
// benches that time the command-line programs.

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench
{
struct WholeProcess
{
    int status = 0;
    double wallSeconds = 0.0;
    struct rusage usage {};

    bool succeeded() const { return WIFEXITED (status) && WEXITSTATUS (status) == 0; }
    double peakMegabytes() const { return (double) usage.ru_maxrss / 1024.0; }   // kilobytes on Linux
};

// Runs program with args (not counting its own name); with discardOutput its
// standard output goes to /dev/null.
inline WholeProcess runWholeProcess (const char* program, const std::vector<std::string>& args, bool discardOutput = false)
{
    std::vector<const char*> argv { program };
    for (const auto& a : args)
        argv.push_back (a.c_str());
    argv.push_back (nullptr);

    WholeProcess run;
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0)
    {
        if (discardOutput)
            if (const int devNull = ::open ("/dev/null", O_WRONLY); devNull >= 0)
                dup2 (devNull, 1);
        execv (program, const_cast<char* const*> (argv.data()));
        _exit (127);
    }
    wait4 (child, &run.status, 0, &run.usage);
    run.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return run;
}
} // namespace bench
