#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>

#include "files/output_file.h"
#include "files/temporary_files.h"

namespace dbf2ext {

namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Whether stderr is a terminal, where a progress bar may be left without its line end.
volatile sig_atomic_t endLineOnSignal = 0;

// The commit after which the work is done (0 while none is known), and the status it ends with.
std::atomic<unsigned> finalCommit{0};
volatile sig_atomic_t finalStatus = 0;
static_assert(std::atomic<unsigned>::is_always_lock_free);

// Where a deferred signal is announced, -1 while signals end the program; and the first deferred signal.
volatile sig_atomic_t deferralFd = -1;
std::atomic<int> firstDeferred{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe work: unlinking names held in storage set aside beforehand, write and _exit.
void endOnSignal(int signal)
{
    if (deferralFd >= 0) {
        int none = 0;
        firstDeferred.compare_exchange_strong(none, signal);
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(deferralFd, &byte, 1);
        return;
    }
    removeRegisteredTemporaries();
    if (endLineOnSignal != 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
    }
    const unsigned last = finalCommit.load();
    ::_exit(last != 0 && completedCommits() >= last ? finalStatus : 128 + signal);
}

// What installSignalHandling set for each termination signal: the handler, or SIG_IGN where the signal was ignored.
struct sigaction takenActions[std::size(kTerminationSignals)] = {};

}  // namespace

void installSignalHandling()
{
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    endLineOnSignal = ::isatty(STDERR_FILENO) == 1 ? 1 : 0;

    struct sigaction action {};
    action.sa_handler = endOnSignal;
    sigemptyset(&action.sa_mask);
    // One cleanup at a time: a second signal waits for the first to end the program.
    for (int signal : kTerminationSignals) sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i) {
        struct sigaction previous {};
        takenActions[i] = action;
        if (::sigaction(kTerminationSignals[i], nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            takenActions[i] = previous;
            continue;
        }
        ::sigaction(kTerminationSignals[i], &action, nullptr);
    }
}

void retakeTerminationSignals() noexcept
{
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
        if (takenActions[i].sa_handler != nullptr) ::sigaction(kTerminationSignals[i], &takenActions[i], nullptr);
}

void deferTerminationSignals(int notifyFd) noexcept
{
    deferralFd = notifyFd;
}

void endSignalDeferral() noexcept
{
    deferralFd = -1;
}

int deferredSignal() noexcept
{
    return firstDeferred.load();
}

sigset_t terminationSignals() noexcept
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : kTerminationSignals) sigaddset(&signals, signal);
    return signals;
}

bool deferSignal(int signal) noexcept
{
    for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
        if (kTerminationSignals[i] == signal && takenActions[i].sa_handler == SIG_IGN) return false;
    int none = 0;
    firstDeferred.compare_exchange_strong(none, signal);
    return true;
}

void endWithStatusAfterNextCommit(int status)
{
    finalStatus = status;
    finalCommit.store(completedCommits() + 1);
}

}  // namespace dbf2ext
