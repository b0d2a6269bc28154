#pragma once

// Files every stage uses: buffered binary files, outputs written under temporary names and put in
// place only when complete, and the identity that tells two paths to the same file.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

#include "files/binary_file.h"
#include "files/same_file.h"
#include "files/temporary_files.h"

namespace dbf2ext {

// Whether a temporary file is flushed to its medium before it takes its final name.
inline constexpr bool kSyncBeforeRename = false;

// One output of a run. A regular file, or a name where nothing stands yet, is written to a new temporary
// file in the same folder and takes the final name only in commitOutputs; until then whatever stood under
// that name is untouched, and the temporary file goes when this object does. A symbolic link is followed:
// the link stays and the file it names is replaced; a loop of links throws EInOutError (Invalid filename, with
// the path) before anything is written. Any other file (a device, a pipe) is written in place.
class TOutputFile {
public:
    // Prepares the output `path`, creating its temporary file with the permissions a plain creation
    // gives, or the owner and permission bits of the file it will replace. Throws EInOutError naming
    // `path`, and "File not found" for an empty path.
    explicit TOutputFile(std::string path);
    // The same, with what a look at `path` found (lookAt), so that the path is not looked at again.
    TOutputFile(std::string path, const TPathFacts& facts);
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    ~TOutputFile();

    // The output's path as given.
    const std::string& path() const { return m_path; }
    // Whether the output is written in place rather than to a temporary file.
    bool writtenInPlace() const { return !m_temporary; }
    // The file the bytes go to, opened for writing; its failures name the output's path.
    TBinaryFile& file();
    // Closes the file, reporting a failure.
    void close();

private:
    friend void commitOutputs(std::initializer_list<TOutputFile*> outputs);

    std::string m_path;
    std::filesystem::path m_target;
    bool m_replacing = false;                   // a file stood under the final name when the output was prepared
    std::optional<TTemporaryFile> m_temporary;  // declared before m_file: the file is closed before it goes
    std::optional<TBinaryFile> m_file;
    // Where a file system that cannot exchange two names keeps the replaced file until the commit ends.
    std::optional<TTemporaryFile> m_replaced;
};

// Gives every output written to a temporary file its final name, all or none; a null entry stands for
// an output the run does not write. A file that stood under a final name stays under the temporary
// name until every output is in place, and is removed only then. When a rename fails, the outputs
// already renamed are put back, newest first, and EInOutError names the output that could not be
// renamed, and every earlier file that could not be put back with the hidden name it is kept under.
// SIGINT, SIGTERM and SIGHUP wait meanwhile; one that arrived before the last rename puts every name
// back and is then delivered, so that it takes effect before the commit (a handler that returns makes
// this throw "I/O error 4"). Runs committing in the same folders at once take turns.
void commitOutputs(std::initializer_list<TOutputFile*> outputs);

// How many calls of commitOutputs have put their outputs in place: it grows while the termination
// signals still wait, so that a signal handler can tell whether they came after the commit.
unsigned completedCommits() noexcept;

}  // namespace dbf2ext
