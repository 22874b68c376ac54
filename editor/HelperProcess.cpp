#include "editor/HelperProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace tv
{

HelperProcess::~HelperProcess()
{
    if (pid > 0 && ! reaped)
    {
        kill();
        // A killed process ends at once unless the kernel holds it in an
        // uninterruptible wait; do not hang the caller on that.
        waitForExit (2000);
    }

    closePipe();
}

void HelperProcess::closePipe() noexcept
{
    if (outFd >= 0)
        ::close (outFd);

    outFd = -1;
}

bool HelperProcess::start (const juce::StringArray& args)
{
    jassert (pid <= 0);
    errorText.clear();

    if (args.isEmpty() || args[0].isEmpty())
    {
        errorText = "no program";
        return false;
    }

    // Everything the child needs is prepared before spawning.
    std::vector<std::string> strings;
    for (auto& a : args)
        strings.emplace_back (a.toStdString());

    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    int fds[2] = { -1, -1 };
    if (::pipe2 (fds, O_CLOEXEC) != 0)
    {
        errorText = std::strerror (errno);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
   #if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The helper gets no other descriptor of the host process.
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
   #endif

    // A clean signal state: the calling thread's mask and the host's ignored
    // SIGPIPE are not handed down.
    posix_spawnattr_t attr;
    posix_spawnattr_init (&attr);
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    sigaddset (&defaults, SIGPIPE);
    posix_spawnattr_setsigmask (&attr, &none);
    posix_spawnattr_setsigdefault (&attr, &defaults);
    // A process group of its own, so that ending the helper also ends the
    // programs it started (they would otherwise live on, re-parented).
    posix_spawnattr_setpgroup (&attr, 0);
    posix_spawnattr_setflags (&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t child = -1;
    // glibc's posix_spawn reports a failed exec (missing file, no execute
    // permission, not a program) as its result.
    const int err = ::posix_spawn (&child, argv[0], &actions, &attr, argv.data(), environ);

    posix_spawnattr_destroy (&attr);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);

    if (err != 0)
    {
        ::close (fds[0]);
        errorText = std::strerror (err);
        return false;
    }

    pid = child;
    outFd = fds[0];
    ::fcntl (outFd, F_SETFL, ::fcntl (outFd, F_GETFL) | O_NONBLOCK);
    return true;
}

int HelperProcess::read (void* dest, int maxBytes)
{
    if (outFd < 0 || outputEnded)
        return -1;

    if (maxBytes <= 0)
        return 0;

    for (;;)
    {
        const auto n = ::read (outFd, dest, (size_t) maxBytes);

        if (n > 0)
            return (int) n;

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;

        outputEnded = true;   // end of output, or an error reading it
        return -1;
    }
}

void HelperProcess::waitForOutput (int ms)
{
    if (outFd < 0 || outputEnded)
    {
        juce::Thread::sleep (ms);
        return;
    }

    pollfd p { outFd, POLLIN, 0 };
    ::poll (&p, 1, ms);
}

bool HelperProcess::isRunning()
{
    if (pid <= 0 || reaped)
        return false;

    // Looked at without reaping: while the ended helper is not reaped its id,
    // which is also its group's id, cannot be given to another process.
    siginfo_t info {};
    if (::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0)
    {
        if (info.si_pid == 0)
            return true;

        // The helper has ended; what it started and left running ends with
        // it, so nothing outlives the run or holds its output open.
        ::kill (-pid, SIGKILL);

        int st = 0;
        pid_t r = -1;
        while ((r = ::waitpid (pid, &st, 0)) < 0 && errno == EINTR) {}
        if (r == pid)
        {
            status = st;
            statusKnown = true;
        }
    }
    else if (errno == EINTR)
    {
        return true;
    }

    // Reaped, or reaped by someone else (its status is then unknown).
    reaped = true;
    return false;
}

void HelperProcess::kill()
{
    // The whole group: the helper and whatever it started. Never after
    // reaping: the id may already belong to another process.
    if (pid > 0 && ! reaped)
        ::kill (-pid, SIGKILL);
}

bool HelperProcess::waitForExit (int ms)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;

    while (isRunning())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= until)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

bool HelperProcess::exitStatusKnown() const noexcept
{
    return reaped && statusKnown;
}

bool HelperProcess::exitedNormally() const noexcept
{
    return reaped && statusKnown && WIFEXITED (status);
}

int HelperProcess::exitCode() const noexcept
{
    return exitedNormally() ? WEXITSTATUS (status) : -1;
}

} // namespace tv
