#include "tools/io/Interruption.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <unistd.h>

namespace tv::io
{

namespace
{
// Written by the handler: only a lock-free atomic may be touched there.
std::atomic<int> received { 0 };
static_assert (std::atomic<int>::is_always_lock_free);
constexpr int handledSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };
struct sigaction previous[std::size (handledSignals)];

extern "C" void onSignal (int signal)
{
    // The first signal is the one the program ends by: writing its last words
    // into a closed pipe must not turn a Ctrl-C into a SIGPIPE.
    int none = 0;
    received.compare_exchange_strong (none, signal);
}
} // namespace

InterruptionGuard::InterruptionGuard()
{
    received.store (0);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size (handledSignals); ++i)
    {
        sigaction (handledSignals[i], &action, &previous[i]);
        // A signal the program was started with ignored (a background job of
        // a script ignores SIGINT) stays ignored: the caller chose that it
        // must not stop the program.
        if (previous[i].sa_handler == SIG_IGN)
            sigaction (handledSignals[i], &previous[i], nullptr);
    }
}

InterruptionGuard::~InterruptionGuard()
{
    for (size_t i = 0; i < std::size (handledSignals); ++i)
        sigaction (handledSignals[i], &previous[i], nullptr);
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
