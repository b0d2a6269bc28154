#pragma once

// Files every stage uses: buffered binary files, outputs written under temporary names and put in
// place only when complete, and the identity that tells two paths to the same file.

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "files/binary_file.h"
#include "files/temporary_files.h"

namespace dbf2ext {

// Whether a temporary file is flushed to its medium before it takes its final name.
inline constexpr bool kSyncBeforeRename = false;

// One output of a run. A regular file, or a name where nothing stands yet, is written to a new temporary
// file in the same folder and takes the final name only in commitOutputs; until then whatever stood under
// that name is untouched, and the temporary file goes when this object does. A symbolic link is followed:
// the link stays and the file it names is replaced. Any other file (a device, a pipe) is written in place.
class TOutputFile {
public:
    // Prepares the output `path`, creating its temporary file with the permissions a plain creation
    // gives, or the owner and permission bits of the file it will replace. Throws EInOutError naming `path`.
    explicit TOutputFile(std::string path);
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    ~TOutputFile();

    // The output's path as given.
    const std::string& path() const { return m_path; }
    // Whether the output is written in place rather than to a temporary file.
    bool writtenInPlace() const { return !m_temporary; }
    // The file the bytes go to, opened for writing; its failures name the output's path.
    TBinaryFile& file();
    // Lets `writer` create the file at the path it is given and write it; an EInOutError it throws
    // comes out naming the output's path.
    void writeWith(const std::function<void(const std::string& path)>& writer);
    // Closes the file, reporting a failure.
    void close();

private:
    friend void commitOutputs(std::initializer_list<TOutputFile*> outputs);

    std::string m_path;
    std::filesystem::path m_target;
    std::optional<TTemporaryFile> m_temporary;  // declared before m_file: the file is closed before it goes
    std::optional<TBinaryFile> m_file;
};

// Gives every output written to a temporary file its final name; a null entry stands for an output the
// run does not write. The termination signals wait meanwhile,
// so that the outputs are replaced together, and runs committing in the same folders at once take turns.
// Throws EInOutError naming the output that could not be renamed; the outputs before it are replaced.
void commitOutputs(std::initializer_list<TOutputFile*> outputs);

}  // namespace dbf2ext
