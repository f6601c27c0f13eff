// Writes model files from a tree in memory (the tests' files and the sample world's model): one data section
// (32-bit, 16-bit and mixed parts with their fixups and marshalling records) and one empty section, little- or
// big-endian, 64-bit pointers.
#pragma once

#include <stdint.h>

#include <vector>

#include "granny_data_type_definition.h"

namespace granny_test
{

struct WriterOptions
{
    bool BigEndian = false;
    uint32_t Revision = 7;
    uint32_t SectionTableOffset = 72;
    uint32_t TypeTag = 0x80000039u;
    // Bytes added to the section table area (makes an old header's table size uneven).
    uint32_t TableSlack = 0;
    // 32 writes the layout of a machine with 4-byte pointers: pointer fields and definitions shrink.
    uint32_t PointerBits = 64;
};

// An extra pointer fixup from the root object's field at FromRootOffset.
struct ExtraFixup
{
    uint32_t FromRootOffset;
    uint32_t ToSection;
    uint32_t ToOffset;
};

struct WrittenFile
{
    std::vector<unsigned char> Bytes;
    uint32_t SectionTablePosition;
    uint32_t FixupArrayPosition;
    uint32_t FixupCount;
    uint32_t MarshallingCount;
    uint32_t RootOffset;
};

WrittenFile WriteTestFile(const granny::data_type_definition* rootType, const void* root, const WriterOptions& options,
                          const std::vector<ExtraFixup>& extraFixups = {});

// The tree laid out for in-place use: the root at offset 0, every pointer stored as its target's offset from the
// start of the body (little-endian, 64-bit).
std::vector<unsigned char> WriteInPlaceRecord(const granny::data_type_definition* rootType, const void* root);

} // namespace granny_test
