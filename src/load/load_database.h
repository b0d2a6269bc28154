#pragma once

#include <string>

#include "attachment.h"

namespace dbf2ext {

// What the description of a database a load created says while that load writes it with forced writes off,
// followed by the loading process's id.
inline constexpr const char* kForcedWritesOff = "dbf2ext: forced writes off while loaded by process ";

// The database a load writes into, and what the load owes it when it ends.
struct TLoadDatabase {
    TAttachment attachment;
    TDatabaseAddress address;
    TAttachOptions options;
    // The load created it: it is dropped again, or gets its forced writes back, when the load ends.
    bool created = false;
    // Its file is to be flushed to disk after the load's last detach: an attachment of the load may have written
    // it with forced writes off that were not the database's own choice.
    bool flushAtEnd = false;
};

// Attaches to the database of a load. When `create`, creates it first (with forced writes on, then marked with
// this process's id in its description, then switched to forced writes off for this and every later attachment of
// the load: a run killed at any point leaves either forced writes on or the mark); when another program creates it
// at the same moment, attaches to theirs. An embedded database marked by a load whose process is gone (killed)
// gets its forced writes back, its file flushed and the mark removed. Throws EDatabaseError, EInOutError.
TLoadDatabase openLoadDatabase(const TDatabaseAddress& address, const TAttachOptions& options, bool create);

// Ends the load's use of the database, whose attachment must be the load's last: a database the load created is
// dropped when nothing loaded into it (unless another program's attachment holds it), else it gets forced writes
// on for good, its file flushed to disk and the mark removed; and a file to flush is flushed after the detach.
// Throws EDatabaseError or EInOutError, naming the step that failed.
void closeLoadDatabase(TLoadDatabase& database, bool loadedAny);

}  // namespace dbf2ext
