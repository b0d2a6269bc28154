#include "files/output_file.h"

#include <cerrno>

namespace dbf2ext {

namespace {

constexpr int kNameAttempts = 100;

}  // namespace

TOutputFile::TOutputFile(std::string path) : TOutputFile(path, lookAt(path)) {}

TOutputFile::TOutputFile(std::string path, const TPathFacts& facts) : m_path(std::move(path))
{
    // The empty name is no file; an output written "in place" there would fail only after the others.
    if (m_path.empty()) throw ioErrorFromErrno(ENOENT);
    // A loop of links names no file to replace, and replacing the link itself would break what it promised.
    if (facts.isLink && facts.linkError == ELOOP) throw namingFile(ioErrorFromErrno(ELOOP), m_path);
    // Only a link needs resolving: the rename must replace the file it names, not the link itself.
    m_target = facts.isLink ? resolvedPath(m_path) : std::filesystem::path(m_path);
    // Only a regular file can be replaced by another; /dev/stdout may name one through a link of /proc
    // that leads nowhere when followed by name, so the file reached by name must be the same one.
    if (facts.type != std::filesystem::file_type::regular && facts.type != std::filesystem::file_type::not_found)
        return;
    if (facts.isLink && fileIdentity(m_target.string()) != facts.identity) return;

    m_replacing = facts.type == std::filesystem::file_type::regular;
    for (int attempt = 0; !m_file; ++attempt) {
        m_temporary.emplace(temporaryNameBeside(m_target));
        try {
            m_file = TBinaryFile::createNew(m_temporary->path(), m_path);
        } catch (const EInOutError& error) {
            // The name belongs to a file left by an earlier process: it is not ours to remove.
            m_temporary->keep();
            m_temporary.reset();
            if (error.systemError() != EEXIST || attempt + 1 >= kNameAttempts) throw;
        }
    }
    if (m_replacing) m_file->takeOwnerAndPermissions(facts.owner, facts.group, facts.permissions);
}

TOutputFile::~TOutputFile() = default;

TBinaryFile& TOutputFile::file()
{
    if (!m_file) m_file = TBinaryFile::create(m_path, m_path);
    return *m_file;
}

void TOutputFile::close()
{
    if (!m_file) return;
    if (kSyncBeforeRename && m_temporary) m_file->sync();
    m_file->close();
    m_file.reset();
}

}  // namespace dbf2ext
