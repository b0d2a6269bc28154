#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "copy/block_counter.h"
#include "copy/copier.h"
#include "copy/field_recoder.h"
#include "files/binary_file.h"
#include "progress.h"
#include "source/source_layout.h"

namespace dbf2ext::test {

// How a data area is laid out and copied: its fields and record length, the recoding, the block size
// progress counts in and the copy buffer's size, both in bytes, and the area's size when it is not the
// source file's.
struct TAreaCopySetup {
    TDbfFieldList fields = {};
    std::uint16_t recordLength = 9;
    TRecodeMode mode = TRecodeMode::none;
    std::int64_t blockBytes = 9;
    std::size_t bufferBytes = 9;
    std::optional<std::int64_t> areaBytes = std::nullopt;
};

// Copies the whole file at `areaPath`, taken as a data area, into a file created at `dataPath`, with the
// copier, the field recoder and the block counter wired as a run wires them. Throws what they throw.
inline void copyAreaFile(const std::string& areaPath, const std::string& dataPath, const TAreaCopySetup& setup,
                         TProgressSink& progress)
{
    TBinaryFile source = TBinaryFile::openRead(areaPath);
    TBinaryFile dataFile = TBinaryFile::create(dataPath);
    TBlockCounter blocks(setup.areaBytes.value_or(source.size()), setup.blockBytes, progress);
    const TFieldRecoder recoder(setup.fields, setup.recordLength, setup.mode, setup.blockBytes);
    std::vector<std::byte> buffer(setup.bufferBytes);
    copyDataArea(source, dataFile, buffer, recoder, blocks);
    dataFile.close();
}

}  // namespace dbf2ext::test
