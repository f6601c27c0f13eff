// Test-only encoders for the three section formats, written as the inverse of the decoders, and a helper that
// stores a written file's section compressed.
#pragma once

#include <stdint.h>

#include <vector>

#include "GrannyTestWriter.h"

namespace granny_test
{

struct CompressOptions
{
    bool ByteReversed = false;
    bool LiteralsOnly = false;
    // Oodle1/Oodle0 length-model slot counts by group of 16 (the last holds 17 models).
    uint32_t LengthSlots = 0x41414141u;
    // BitKnit: blocks (counted from each part's start) written stored rather than compressed.
    std::vector<int> StoredBlocks;
    // The first match is coded to reach one byte further back than the output allows.
    bool CorruptFirstMatch = false;
};

// The stored bytes of a section of `bytes.size()` bytes in three parts ending at first16, first8 and the end.
std::vector<unsigned char> EncodeOodle0(const std::vector<unsigned char>& bytes, uint32_t first16,
                                        uint32_t first8, const CompressOptions& options = {});
std::vector<unsigned char> EncodeOodle1(const std::vector<unsigned char>& bytes, uint32_t first16,
                                        uint32_t first8, const CompressOptions& options = {});
std::vector<unsigned char> EncodeBitKnit(const std::vector<unsigned char>& bytes, uint32_t first16,
                                         uint32_t first8, const CompressOptions& options = {});
// The stored bytes in compression `type` (1 Oodle0, 2 Oodle1, else BitKnit).
std::vector<unsigned char> EncodeSection(uint32_t type, const std::vector<unsigned char>& bytes,
                                         uint32_t first16, uint32_t first8,
                                         const CompressOptions& options = {});
// One BitKnit stream for one part.
std::vector<unsigned char> EncodeBitKnitStream(const unsigned char* bytes, size_t size,
                                               const CompressOptions& options = {});

// Rewrites section `section` of a written file as compression `type` (1, 2 or 3), stored at the file's end.
void CompressSection(WrittenFile& file, int section, uint32_t type, bool bigEndian,
                     const CompressOptions& options = {});

} // namespace granny_test
