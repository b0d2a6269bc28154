#pragma once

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

}  // namespace dbf2ext
