// The on-disk records of a model file: magic block, header, section table, fixups and marshalling records.
#pragma once

#include "granny_types.h"

namespace granny
{

struct grn_file_magic_value
{
    uint32 MagicValue[4];
    uint32 HeaderSize;
    uint32 HeaderFormat;
    uint32 Reserved[2];
};
// 4 * 4 (MagicValue) + 4 + 4 + 2 * 4 (Reserved) = 32, so the block can be read as one fixed-size
// piece.
static_assert(sizeof(grn_file_magic_value) == 32, "magic block is 32 bytes");

// Gives a location as a section index plus an offset inside that section. The record is 8 bytes
// whatever the platform's pointer width.
struct grn_reference
{
    uint32 SectionIndex;
    uint32 Offset;
};

struct grn_file_header
{
    uint32 Revision;
    uint32 TotalSize;
    uint32 CRC;
    uint32 SectionTableOffset;
    uint32 SectionCount;
    grn_reference RootType;
    grn_reference RootObject;
    uint32 TypeTag;
    uint32 ExtraTags[8];
};
// 5 * 4 + 8 (RootType) + 8 (RootObject) + 4 (TypeTag) + 8 * 4 (ExtraTags) = 72, the same value as
// CurrentSectionTableOffset.
static_assert(sizeof(grn_file_header) == 72, "revision-7 header is 72 bytes");

enum grn_compression
{
    NoCompression = 0,
    Oodle0Compression = 1,
    Oodle1Compression = 2,
    BitKnitCompression = 3,
};

struct grn_section
{
    uint32 Compression;
    uint32 DataOffset;
    uint32 StoredSize;
    uint32 ExpandedSize;
    uint32 Alignment;
    uint32 First16Bit;
    uint32 First8Bit;
    uint32 FixupOffset;
    uint32 FixupCount;
    uint32 MarshallingOffset;
    uint32 MarshallingCount;
};
// Eleven uint32 fields, 11 * 4 = 44 bytes for each entry of the section table.
static_assert(sizeof(grn_section) == 44, "section record is 44 bytes");

struct grn_pointer_fixup
{
    uint32 FromOffset;
    grn_reference To;
};
// 4 (FromOffset) + 8 (To) = 12 bytes.
static_assert(sizeof(grn_pointer_fixup) == 12, "pointer fixup is 12 bytes");

struct grn_mixed_marshalling_fixup
{
    uint32 Count;
    uint32 Offset;
    grn_reference Type;
};
// 4 (Count) + 4 (Offset) + 8 (Type) = 16 bytes.
static_assert(sizeof(grn_mixed_marshalling_fixup) == 16, "marshalling record is 16 bytes");

const uint32 CurrentGRNStandardRevision = 7;
const uint32 CurrentSectionTableOffset = 72;

extern const grn_file_magic_value GRNFileMV_Old;
extern const grn_file_magic_value GRNFileMV_32Bit_LittleEndian;
extern const grn_file_magic_value GRNFileMV_32Bit_BigEndian;
extern const grn_file_magic_value GRNFileMV_64Bit_LittleEndian;
extern const grn_file_magic_value GRNFileMV_64Bit_BigEndian;
extern const grn_file_magic_value GRNFileMV_ThisPlatform;

} // namespace granny
