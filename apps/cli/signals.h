#pragma once

#include <signal.h>

namespace dbf2ext {

// Sets the console program's signal handling for its whole life: SIGPIPE and SIGXFSZ are ignored, so
// that a closed pipe or a file-size limit fails one write instead of ending the batch; SIGINT, SIGTERM
// and SIGHUP remove the run's temporary files and end the program with status 128 + the signal's
// number. A signal ignored when the program started stays ignored.
void installSignalHandling();

// Says that the work ends with the next commit of outputs (see completedCommits): a termination signal
// that arrives after it ends the program with `status`, the status of the work, instead of 128 + N,
// because nothing is left for it to interrupt.
void endWithStatusAfterNextCommit(int status);

// While a load runs, a termination signal does not end the program: the first is recorded (see deferredSignal) and
// each writes one byte to `notifyFd`, so that the load can cancel its statement, roll back the table in progress
// and end with 128 + N itself, its temporary files removed as it unwinds.
void deferTerminationSignals(int notifyFd) noexcept;
// Signals end the program again, as installSignalHandling says.
void endSignalDeferral() noexcept;
// Puts the termination signals' handling back as installSignalHandling left it: Firebird's engine takes SIGINT and
// SIGTERM for its own shutdown when it starts, which would cut the load's attachment before it rolls back.
void retakeTerminationSignals() noexcept;
// The first termination signal that arrived while deferred, or 0.
int deferredSignal() noexcept;
// SIGINT, SIGTERM and SIGHUP, for a thread that blocks them and takes them itself.
sigset_t terminationSignals() noexcept;
// Records a termination signal taken while deferred, as the handler does; false, recording nothing, for one that was
// ignored when the program started.
bool deferSignal(int signal) noexcept;

}  // namespace dbf2ext
