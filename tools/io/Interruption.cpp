#include "tools/io/Interruption.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace tv::io
{

namespace
{
// Written by the handler: only a lock-free atomic may be touched there.
std::atomic<int> received { 0 };
static_assert (std::atomic<int>::is_always_lock_free);
struct sigaction previousInt, previousTerm;

extern "C" void onSignal (int signal)
{
    received.store (signal);
}
} // namespace

InterruptionGuard::InterruptionGuard()
{
    received.store (0);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGINT, &action, &previousInt);
    sigaction (SIGTERM, &action, &previousTerm);

    // A signal the program was started with ignored (a background job of a
    // script ignores SIGINT) stays ignored: the caller chose that it must not
    // stop the program.
    if (previousInt.sa_handler == SIG_IGN)
        sigaction (SIGINT, &previousInt, nullptr);
    if (previousTerm.sa_handler == SIG_IGN)
        sigaction (SIGTERM, &previousTerm, nullptr);
}

InterruptionGuard::~InterruptionGuard()
{
    sigaction (SIGINT, &previousInt, nullptr);
    sigaction (SIGTERM, &previousTerm, nullptr);
}

int InterruptionGuard::signalReceived() noexcept
{
    return received.load();
}

void InterruptionGuard::endBySignal()
{
    const int signal = received.load();
    std::signal (signal, SIG_DFL);
    ::raise (signal);
    std::_Exit (128 + signal);
}

bool interrupted() noexcept
{
    return received.load() != 0;
}

} // namespace tv::io
