/*
 * Turns the bytes behind a file_reader into a loaded file: the header is checked and widened, each
 * section is read and decompressed, brought into this machine's byte order, and given real
 * pointers, and records whose fields mix widths are reversed type by type.
 * ReadEntireFileFromReader runs the steps in their required order: ReadPartialFileFromReader,
 * ReadFileSectionInPlace for every section, LoadFixupArray for every section, an optional
 * pointer-width conversion, FixupFileSectionPhase1, and then FixupFileSectionPhase2 for
 * byte-reversed files. The steps share the file's per-section arrays (Sections, Marshalled,
 * IsUserMemory), all indexed by section. GetFileInfo then checks the root tree against the loaded
 * sections, or converts it, before handing it out.
 */
#include "granny_file.h"

#include <string.h>

#include "granny_aggr_alloc.h"
#include "granny_animation_binding.h"
#include "granny_compression.h"
#include "granny_curve.h"
#include "granny_data_type_conversion.h"
#include "granny_file_info.h"
#include "granny_log.h"
#include "granny_memory.h"
#include "granny_platform_conversion.h"
#include "granny_tree_check.h"

namespace granny
{

// Matched in either byte order and always taken as a 32-bit layout; it has no entry in the
// property table below.
const grn_file_magic_value GRNFileMV_Old = {{0xCAB067B8, 0x0FB16DF8, 0x7E8C7284, 0x1E00195E}, 0, 0, {0, 0}};
const grn_file_magic_value GRNFileMV_32Bit_LittleEndian = {{0xC06CDE29, 0x2B53A4BA, 0xA5B7F525, 0xEEE266F6},
                                                           0, 0, {0, 0}};
const grn_file_magic_value GRNFileMV_32Bit_BigEndian = {{0xB595110E, 0x4BB5A56A, 0x502828EB, 0x04B37825},
                                                        0, 0, {0, 0}};
const grn_file_magic_value GRNFileMV_64Bit_LittleEndian = {{0x5E499BE5, 0x141F636F, 0xA9EB131E, 0xC4EDBE90},
                                                           0, 0, {0, 0}};
const grn_file_magic_value GRNFileMV_64Bit_BigEndian = {{0xE3D49531, 0x624FDC20, 0x3AD036CC, 0x89FF82B1},
                                                        0, 0, {0, 0}};
// Must agree with GetThisPlatformProperties, which reports little endian and the width of void*.
const grn_file_magic_value GRNFileMV_ThisPlatform = GRNFileMV_64Bit_LittleEndian;

namespace
{

// One row per current magic value, giving the pointer width and byte order that value declares;
// both recognition and normalization read this table.
struct magic_value_properties
{
    const grn_file_magic_value* MagicValue;
    int32 PointerBits;
    bool LittleEndian;
};

const magic_value_properties MagicValuePropertyList[] = {
    {&GRNFileMV_32Bit_LittleEndian, 32, true},
    {&GRNFileMV_32Bit_BigEndian, 32, false},
    {&GRNFileMV_64Bit_LittleEndian, 64, true},
    {&GRNFileMV_64Bit_BigEndian, 64, false},
};

// Enough for the magic block, a header and a table of some 380 000 sections.
const uint32 MaximumHeaderSize = 1u << 24;
// Used in two ways: the header must be at least 32 + 40 = 72 bytes, and the stored section table
// offset may not be below 40.
const uint32 MinimumSectionTableOffset = 40;
// Bounds the alignment handed to the allocator for a section's memory.
const uint32 MaximumSectionAlignment = 1u << 16;
// No model section comes near this; a larger size is damage and is refused before anything is allocated.
const uint32 MaximumSectionSize = 1u << 28;

// With reversed set, each stored word is byte-swapped before the compare, so a value written on a
// machine of the other byte order still matches its row.
bool MagicWordsMatch(const uint32* words, const grn_file_magic_value& row, bool reversed)
{
    for (int i = 0; i < 4; ++i)
        if ((reversed ? Reverse32(words[i]) : words[i]) != row.MagicValue[i])
            return false;
    return true;
}

// The reader callback takes int32 position and count, so any range that does not fit within 0 to
// INT32_MAX + 1 is refused before the call. For example, position INT32_MAX with count 1 ends
// exactly at INT32_MAX + 1 and is allowed. A short read counts as failure, and a zero count
// succeeds without touching the reader.
bool ReadExactly(file_reader* reader, uint64 position, uint64 count, void* dest)
{
    if (count == 0)
        return true;
    if (position > uint64(INT32_MAX) || count > uint64(INT32_MAX) || position + count > uint64(INT32_MAX) + 1)
        return false;
    return reader->ReadAtMostCallback(reader, int32(position), int32(count), dest) == int32(count);
}

// Whether the reader holds `count` bytes at `position`, asked before anything that size is allocated.
bool CanSupply(file_reader* reader, uint64 position, uint64 count)
{
    // Probing only the last byte shows the reader reaches that far without reading or allocating
    // the whole range.
    if (count == 0)
        return true;
    uint8 last;
    return ReadExactly(reader, position + count - 1, 1, &last) && position + count <= uint64(INT32_MAX) + 1;
}

// Does no bounds check, so callers must pass an index below SectionCount; the header has already
// been checked to hold that many entries.
const grn_section* SectionOf(const file& file, int32 index)
{
    return &GetGRNSectionArray(*file.Header)[index];
}

// The ranges array must have SectionCount entries. An unloaded section gets a null start and size
// 0, so a tree check treats any address inside it as outside every section.
void BuildBounds(const file& file, memory_range* ranges)
{
    for (int32 i = 0; i < file.SectionCount; ++i)
    {
        ranges[i].Start = static_cast<const uint8*>(file.Sections[i]);
        ranges[i].Size = file.Sections[i] ? SectionOf(file, i)->ExpandedSize : 0;
    }
}

// On success the caller owns *headerOut, a long-term allocation that FreeFile releases. On every
// failure it is left null and nothing stays allocated.
bool ReadFileHeader(file_reader* reader, grn_file_magic_value* magic, grn_file_header** headerOut,
                    bool* byteReversed, bool* pointerSizeDiffers)
{
    *headerOut = nullptr;
    if (!ReadExactly(reader, 0, sizeof(*magic), magic))
    {
        GrannyLog(ErrorLogMessage, FileReadingLogMessage, "Unable to read magic value");
        return false;
    }
    uint32 headerSize;
    if (!IsGrannyFile(*magic, &headerSize, byteReversed, pointerSizeDiffers))
    {
        GrannyLog(ErrorLogMessage, FileReadingLogMessage, "File is not a Granny file");
        return false;
    }
    // After this, even a file with the old magic value carries the current value for its own width
    // and byte order, so later calls to GetMagicValueProperties see a table row.
    NormalizeMagicValue(*magic);
    // The header format word is still in the file's byte order, unlike headerSize, which
    // IsGrannyFile has already reversed.
    uint32 headerFormat = *byteReversed ? Reverse32(magic->HeaderFormat) : magic->HeaderFormat;
    if (headerFormat != 0)
    {
        GrannyLog(ErrorLogMessage, FileReadingLogMessage, "File has an unrecognized header format (%d)",
                  int32(headerFormat));
        return false;
    }
    // The kept magic block holds its header fields in this machine's order but keeps the magic
    // words of the file's own layout.
    magic->HeaderSize = headerSize;
    magic->HeaderFormat = 0;

    // The header must at least reach its type tag, and the reader must hold all of it.
    if (headerSize < 32 + MinimumSectionTableOffset || headerSize > MaximumHeaderSize ||
        !CanSupply(reader, 32, headerSize))
    {
        GrannyLog(ErrorLogMessage, FileReadingLogMessage, "Unable to read file header");
        return false;
    }
    // The buffer holds the header plus 32 spare bytes, and never less than 104 bytes. It is zeroed
    // first, so any field that lies past what is read reads as zero.
    uint32 bufferSize = (headerSize > 72 ? headerSize : 72) + 32;
    uint8* buffer = static_cast<uint8*>(GrannyAllocate(4, bufferSize, AllocationLongTerm));
    if (!buffer)
        return false;
    memset(buffer, 0, bufferSize);
    // The header is read from position 32 for HeaderSize bytes, as the format has always done.
    if (!ReadExactly(reader, 32, headerSize, buffer))
    {
        GrannyLog(ErrorLogMessage, FileReadingLogMessage, "Unable to read file header");
        GrannyDeallocate(buffer);
        return false;
    }
    // The whole header is treated as 32-bit words. Rounding up may swap up to three bytes past
    // headerSize, but those bytes lie in the zeroed part of the buffer.
    if (*byteReversed)
        Reverse32(AlignN(headerSize, 4), buffer);

    grn_file_header* header = reinterpret_cast<grn_file_header*>(buffer);
    uint32 tableOffset = header->SectionTableOffset;
    // The section table must end within headerSize - 32 bytes. For example, headerSize 200 with
    // table offset 40 leaves 168 bytes of room, so the table gets 128 bytes.
    uint32 headerRoom = headerSize - 32;
    bool ok = tableOffset >= MinimumSectionTableOffset && tableOffset <= headerRoom;
    uint32 tableBytes = ok ? headerRoom - tableOffset : 0;
    // The gap between the old and current offsets is zero-filled, so the newer header fields read
    // as zero for old files.
    if (ok && tableOffset < CurrentSectionTableOffset)
    {
        // An older, shorter header: widen it to the current layout, moving the table behind it.
        if (tableBytes % sizeof(grn_section) != 0)
        {
            GrannyLogParameterCheck(FileReadingLogMessage);
            ok = false;
        }
        else
        {
            memmove(buffer + CurrentSectionTableOffset, buffer + tableOffset, tableBytes);
            memset(buffer + tableOffset, 0, CurrentSectionTableOffset - tableOffset);
            header->SectionTableOffset = CurrentSectionTableOffset;
        }
    }
    // The product is computed in 64 bits so a huge stored count cannot wrap and slip past the
    // table size.
    if (ok && uint64(header->SectionCount) * sizeof(grn_section) > tableBytes)
        ok = false;
    if (!ok)
    {
        GrannyLog(ErrorLogMessage, FileReadingLogMessage, "Unable to read file header");
        GrannyDeallocate(buffer);
        return false;
    }
    *headerOut = header;
    return true;
}

// Sections are laid out as 32-bit words up to First16Bit, then 16-bit units up to First8Bit, then
// plain bytes up to ExpandedSize; this test requires that order.
bool CheckSectionLayout(const grn_section& section)
{
    return section.First16Bit <= section.First8Bit && section.First8Bit <= section.ExpandedSize;
}

// Each fixup stores a pointer into this section at FromOffset; a target in an unloaded section
// becomes a null pointer. A target offset may equal ExpandedSize, giving a one-past-the-end
// pointer. If the base section itself is unloaded its size counts as 0, so any fixup fails.
bool GRNFixUp(const file& file, int32 sectionIndex, uint32 count, const grn_pointer_fixup* fixups)
{
    uint8* base = static_cast<uint8*>(file.Sections[sectionIndex]);
    uint64 size = base ? SectionOf(file, sectionIndex)->ExpandedSize : 0;
    for (uint32 i = 0; i < count; ++i)
    {
        const grn_pointer_fixup& fixup = fixups[i];
        if (uint64(fixup.FromOffset) + sizeof(void*) > size || fixup.To.SectionIndex >= uint32(file.SectionCount))
            return false;
        uint8* target = static_cast<uint8*>(file.Sections[fixup.To.SectionIndex]);
        if (target)
        {
            if (fixup.To.Offset > SectionOf(file, int32(fixup.To.SectionIndex))->ExpandedSize)
                return false;
            target += fixup.To.Offset;
        }
        memcpy(base + fixup.FromOffset, &target, sizeof(target));
    }
    return true;
}

// Reverses, in place, each record's run of objects according to its own definition. The definition
// must lie in a loaded section and pass CheckDefinition against the bounds of every section, and
// the run must fit inside this section. Processing stops at the first failing record, but the
// records already reversed stay reversed.
bool GRNMarshall(const file& file, int32 sectionIndex, uint32 count, const grn_mixed_marshalling_fixup* records)
{
    uint8* base = static_cast<uint8*>(file.Sections[sectionIndex]);
    uint64 size = base ? SectionOf(file, sectionIndex)->ExpandedSize : 0;
    memory_range* ranges = static_cast<memory_range*>(
        GrannyAllocate(alignof(memory_range), sizeof(memory_range) * uint64(file.SectionCount), AllocationTemporary));
    if (!ranges)
        return false;
    BuildBounds(file, ranges);
    tree_bounds bounds = {ranges, file.SectionCount};
    bool ok = true;
    for (uint32 i = 0; ok && i < count; ++i)
    {
        const grn_mixed_marshalling_fixup& record = records[i];
        ok = record.Type.SectionIndex < uint32(file.SectionCount) && file.Sections[record.Type.SectionIndex];
        const data_type_definition* type = nullptr;
        if (ok)
        {
            type = reinterpret_cast<const data_type_definition*>(
                static_cast<uint8*>(file.Sections[record.Type.SectionIndex]) + record.Type.Offset);
            // Earlier records may have rewritten a definition, so each is checked when it is used.
            ok = record.Type.Offset < SectionOf(file, int32(record.Type.SectionIndex))->ExpandedSize &&
                 CheckDefinition(bounds, type);
        }
        int64 objectSize = 0;
        // The span is summed in 64 bits from a 32-bit count times the object size, so it cannot
        // wrap before it is compared with the section size.
        ok = ok && BoundedObjectSize(type, &objectSize) &&
             uint64(record.Offset) + uint64(record.Count) * uint64(objectSize) <= size;
        if (ok && objectSize > 0)
            ReverseTypeArray(type, record.Count, base + record.Offset);
    }
    GrannyDeallocate(ranges);
    return ok;
}

// Frees count entries and then the array itself, so count must match the number of slots
// allocated.
void FreeFixupArrays(int32 count, void** arrays)
{
    if (!arrays)
        return;
    for (int32 i = 0; i < count; ++i)
        GrannyDeallocate(arrays[i]);
    GrannyDeallocate(arrays);
}

} // namespace

// The table is found from the header's own start; once ReadFileHeader has run, the offset is at
// least CurrentSectionTableOffset.
grn_section* GetGRNSectionArray(const grn_file_header& header)
{
    return reinterpret_cast<grn_section*>(reinterpret_cast<uintaddrx>(&header) + header.SectionTableOffset);
}

// The old value is tried first, in both orders; it reports little endian only when it matches
// without reversal. For a table row either order may match, but the properties always come from
// the row, since each row already names a byte order.
bool GetMagicValueProperties(const grn_file_magic_value& magic, int32* pointerBits, bool* littleEndian)
{
    for (int reversed = 0; reversed < 2; ++reversed)
    {
        if (MagicWordsMatch(magic.MagicValue, GRNFileMV_Old, reversed != 0))
        {
            *pointerBits = 32;
            *littleEndian = reversed == 0;
            return true;
        }
    }
    for (const magic_value_properties& row : MagicValuePropertyList)
    {
        if (MagicWordsMatch(magic.MagicValue, *row.MagicValue, false) ||
            MagicWordsMatch(magic.MagicValue, *row.MagicValue, true))
        {
            *pointerBits = row.PointerBits;
            *littleEndian = row.LittleEndian;
            return true;
        }
    }
    return false;
}

// Ignores the real byte order of the host and always reports little endian.
void GetThisPlatformProperties(int32* pointerBits, bool* littleEndian)
{
    *pointerBits = int32(sizeof(void*) * 8);
    *littleEndian = true;
}

// Replaces only the four magic words. It fails, leaving the value unchanged, when the magic
// matches nothing or no row has the same width and order.
bool NormalizeMagicValue(grn_file_magic_value& magic)
{
    int32 bits;
    bool little;
    if (!GetMagicValueProperties(magic, &bits, &little))
        return false;
    for (const magic_value_properties& row : MagicValuePropertyList)
    {
        if (row.PointerBits == bits && row.LittleEndian == little)
        {
            memcpy(magic.MagicValue, row.MagicValue->MagicValue, sizeof(magic.MagicValue));
            return true;
        }
    }
    return false;
}

// byteReversed is set when the file's byte order differs from this machine's, and headerSize is
// returned already in machine order. Width and order come from the magic value alone.
bool IsGrannyFile(const grn_file_magic_value& magic, uint32* headerSize, bool* byteReversed,
                  bool* pointerSizeDiffers)
{
    int32 bits, machineBits;
    bool little, machineLittle;
    if (!GetMagicValueProperties(magic, &bits, &little))
    {
        GrannyLog(WarningLogMessage, FileReadingLogMessage,
                  "Magic value (0x%x, 0x%x, 0x%x, 0x%x) doesn't match any known file format", magic.MagicValue[0],
                  magic.MagicValue[1], magic.MagicValue[2], magic.MagicValue[3]);
        return false;
    }
    GetThisPlatformProperties(&machineBits, &machineLittle);
    *byteReversed = little != machineLittle;
    *headerSize = *byteReversed ? Reverse32(magic.HeaderSize) : magic.HeaderSize;
    *pointerSizeDiffers = bits != machineBits;
    return true;
}

// Clamping keeps a bad layout from reaching past expandedSize. For example, bounds of 100, 140 and
// 150 swap 25 words, then 20 half-words, and leave the last 10 bytes alone. Running it twice
// restores the original bytes, which ConvertLoadedFile relies on.
void ReverseSection(uint32 first16Bit, uint32 first8Bit, uint32 expandedSize, void* data)
{
    if (first8Bit > expandedSize)
        first8Bit = expandedSize;
    if (first16Bit > first8Bit)
        first16Bit = first8Bit;
    uint8* bytes = static_cast<uint8*>(data);
    Reverse32(first16Bit, bytes);
    Reverse16(first8Bit - first16Bit, bytes + first16Bit);
}

// Reads only the header. The returned file has every section unloaded and no converted info, and
// Revision is only warned about, not refused.
file* ReadPartialFileFromReader(file_reader* reader)
{
    GrannyCheck(reader, FileReadingLogMessage, nullptr);
    grn_file_magic_value magic;
    grn_file_header* header;
    bool byteReversed, pointerSizeDiffers;
    if (!ReadFileHeader(reader, &magic, &header, &byteReversed, &pointerSizeDiffers))
        return nullptr;
    if (header->Revision != CurrentGRNStandardRevision)
        GrannyLog(WarningLogMessage, FileReadingLogMessage, "File is file format revision %d (current version is %d)",
                  int32(header->Revision), int32(CurrentGRNStandardRevision));

    int32 count = int32(header->SectionCount);
    aggr_allocator aggr;
    // One block holds the file and its four per-section arrays; each AggregateAllocate_ call
    // reserves room whose address lands in the member at that offset. FreeFile releases it all
    // with a single deallocation.
    InitializeAggregateAllocation_(aggr);
    SetAggrAlignment(aggr, 8);
    file* result;
    AggregateAllocate(aggr, &result, sizeof(file));
    AggregateAllocate_(aggr, result, offsetof(file, SourceMagicValue), sizeof(grn_file_magic_value));
    AggregateAllocate_(aggr, result, offsetof(file, Sections), sizeof(void*) * uint64(count));
    AggregateAllocate_(aggr, result, offsetof(file, Marshalled), uint64(count));
    AggregateAllocate_(aggr, result, offsetof(file, IsUserMemory), uint64(count));
    // No file owns the header yet, so it is freed here.
    if (!EndAggregateAllocation_(aggr, __FILE__, __LINE__, AllocationLongTerm))
    {
        GrannyDeallocate(header);
        return nullptr;
    }
    result->IsByteReversed = byteReversed ? 1 : 0;
    result->Header = header;
    memcpy(result->SourceMagicValue, &magic, sizeof(magic));
    result->SectionCount = count;
    memset(result->Sections, 0, sizeof(void*) * uint64(count));
    memset(result->Marshalled, 0, uint64(count));
    memset(result->IsUserMemory, 0, uint64(count));
    result->ConvertedFileInfo = nullptr;
    result->ConvertedSize = 0;
    return result;
}

// A non-null buffer must hold ExpandedSize bytes and stays the caller's, because IsUserMemory
// stops FreeFileSection from freeing it. A section that is already loaded is left alone and
// reported as success. An empty section also succeeds but stays null.
bool ReadFileSectionInPlace(file_reader* reader, file& file, int32 sectionIndex, void* buffer)
{
    GrannyCheck(reader && file.Header && sectionIndex >= 0 && sectionIndex < file.SectionCount,
                FileReadingLogMessage, false);
    if (file.Sections[sectionIndex])
    {
        GrannyLog(WarningLogMessage, FileReadingLogMessage, "Ignored request to read already populated file section %d",
                  sectionIndex);
        return true;
    }
    const grn_section& section = *SectionOf(file, sectionIndex);
    if (section.ExpandedSize == 0)
        return true;
    bool compressed = section.Compression != NoCompression;
    // An uncompressed section is its stored bytes: any other expanded size is damage.
    if (!CheckSectionLayout(section) || (!compressed && section.StoredSize != section.ExpandedSize) ||
        section.ExpandedSize > MaximumSectionSize || section.StoredSize > MaximumSectionSize ||
        section.Alignment > MaximumSectionAlignment || !CanSupply(reader, section.DataOffset, section.StoredSize))
    {
        GrannyLog(ErrorLogMessage, FileReadingLogMessage, "Section %d does not fit in its file", sectionIndex);
        return false;
    }
    // Memory the function allocates is rounded up to whole words and its tail zeroed; for example,
    // ExpandedSize 10 gives 12 bytes with the last 2 set to zero.
    uint64 blockSize = AlignN(section.ExpandedSize, 4);
    uint8* dest = static_cast<uint8*>(buffer);
    if (!dest)
    {
        dest = static_cast<uint8*>(
            GrannyAllocate(section.Alignment ? section.Alignment : 4, blockSize, AllocationLongTerm));
        if (!dest)
            return false;
        memset(dest + section.ExpandedSize, 0, size_t(blockSize - section.ExpandedSize));
    }
    bool loaded;
    if (!compressed)
        loaded = ReadExactly(reader, section.DataOffset, section.StoredSize, dest);
    else
    {
        compression_type type = compression_type(section.Compression);
        // Room for the codec's padding, and never less than the largest padding, so a type that is refused
        // below is refused with its own message.
        uint64 padding = 8;
        uint8* stored = static_cast<uint8*>(GrannyAllocate(4, uint64(section.StoredSize) + padding,
                                                            AllocationTemporary));
        loaded = stored && ReadExactly(reader, section.DataOffset, section.StoredSize, stored);
        if (stored)
            memset(stored + section.StoredSize, 0, size_t(padding));
        // The int32 casts cannot overflow, because both sizes were held to MaximumSectionSize
        // above.
        loaded = loaded && DecompressData(type, file.IsByteReversed != 0, int32(section.StoredSize), stored,
                                          int32(section.First16Bit), int32(section.First8Bit),
                                          int32(section.ExpandedSize), dest);
        if (stored)
            GrannyDeallocate(stored);
    }
    if (!loaded)
    {
        GrannyLog(ErrorLogMessage, FileReadingLogMessage,
                  compressed ? "Section %d could not be decompressed" : "Section %d does not fit in its file",
                  sectionIndex);
        // Only memory allocated here is freed; a caller's buffer is left as it was.
        if (!buffer)
            GrannyDeallocate(dest);
        return false;
    }
    file.Sections[sectionIndex] = dest;
    file.IsUserMemory[sectionIndex] = buffer != nullptr;
    // Plain region reversal fixes only the uniform parts of a section. Marshalled stays false for
    // reversed files, so FixupFileSectionPhase2 still has to reverse records whose fields mix
    // widths.
    if (file.IsByteReversed)
        ReverseSection(section.First16Bit, section.First8Bit, section.ExpandedSize, dest);
    file.Marshalled[sectionIndex] = !file.IsByteReversed;
    return true;
}

namespace
{
// A non-null *array is caller storage, which must hold count records. An array this function
// allocates is freed again if the read fails. A zero count sets *array to null even when storage
// was given. The records are reversed as plain 32-bit words, so T must consist of 32-bit fields.
template <typename T>
bool LoadRecordArray(file_reader* reader, uint32 offset, uint32 count, bool byteReversed, T** array)
{
    GrannyCheck(reader && array, FileReadingLogMessage, false);
    if (count == 0)
    {
        *array = nullptr;
        return true;
    }
    uint64 bytes = uint64(count) * sizeof(T);
    if (!CanSupply(reader, offset, bytes))
        return false;
    bool allocated = false;
    if (!*array)
    {
        *array = static_cast<T*>(GrannyAllocate(4, bytes, AllocationTemporary));
        if (!*array)
            return false;
        allocated = true;
    }
    if (!ReadExactly(reader, offset, bytes, *array))
    {
        if (allocated)
        {
            GrannyDeallocate(*array);
            *array = nullptr;
        }
        return false;
    }
    if (byteReversed)
        Reverse32(bytes, *array);
    return true;
}
} // namespace

bool LoadFixupArray(file_reader* reader, const grn_section& section, bool byteReversed, grn_pointer_fixup** array)
{
    return LoadRecordArray(reader, section.FixupOffset, section.FixupCount, byteReversed, array);
}

bool LoadMarshallingArray(file_reader* reader, const grn_section& section, bool byteReversed,
                          grn_mixed_marshalling_fixup** array)
{
    return LoadRecordArray(reader, section.MarshallingOffset, section.MarshallingCount, byteReversed, array);
}

// The fixups argument must be this section's own array. Sections it points into must already be
// loaded, or the pointers it writes come out null.
bool FixupFileSectionPhase1(file& file, int32 sectionIndex, const grn_pointer_fixup* fixups)
{
    GrannyCheck(file.Header && sectionIndex >= 0 && sectionIndex < file.SectionCount, FileReadingLogMessage, false);
    const grn_section& section = *SectionOf(file, sectionIndex);
    if (section.FixupCount == 0)
        return true;
    GrannyCheck(fixups, FileReadingLogMessage, false);
    if (!GRNFixUp(file, sectionIndex, section.FixupCount, fixups))
    {
        GrannyLog(ErrorLogMessage, FileReadingLogMessage, "Section %d has a pointer fixup outside its sections",
                  sectionIndex);
        return false;
    }
    return true;
}

// Does nothing for a section already marshalled. Marshalled is set before the fixups are
// reapplied, so calling this again does not reverse the records a second time.
bool FixupFileSectionPhase2(file& file, int32 sectionIndex, const grn_pointer_fixup* fixups,
                            const grn_mixed_marshalling_fixup* marshalling)
{
    GrannyCheck(file.Header && sectionIndex >= 0 && sectionIndex < file.SectionCount, FileReadingLogMessage, false);
    const grn_section& section = *SectionOf(file, sectionIndex);
    if (section.MarshallingCount == 0 || file.Marshalled[sectionIndex])
        return true;
    GrannyCheck(marshalling, FileReadingLogMessage, false);
    if (!GRNMarshall(file, sectionIndex, section.MarshallingCount, marshalling))
    {
        GrannyLog(ErrorLogMessage, FileReadingLogMessage, "Section %d has a marshalling record outside its sections",
                  sectionIndex);
        return false;
    }
    file.Marshalled[sectionIndex] = true;
    // Marshalling has reversed the pointer fields written by the first pass.
    return FixupFileSectionPhase1(file, sectionIndex, fixups);
}

namespace
{

// Rebuilds a file of the other pointer width in this machine's layout; its fixup arrays become the new ones.
bool ConvertLoadedFile(file_reader* reader, file& file, int32 bits, bool little, grn_pointer_fixup** fixups)
{
    // ReadFileSectionInPlace has already moved the sections into machine order, and this undoes
    // that for every loaded section.
    int32 count = file.SectionCount;
    // The conversion reads the sections in the file's own byte order.
    if (file.IsByteReversed)
        for (int32 i = 0; i < count; ++i)
            if (file.Sections[i])
            {
                const grn_section& section = *SectionOf(file, i);
                ReverseSection(section.First16Bit, section.First8Bit, section.ExpandedSize, file.Sections[i]);
            }
    // At least one slot is allocated even when there are no sections. Slots for sections without
    // marshalling records stay null.
    grn_mixed_marshalling_fixup** marshalling = static_cast<grn_mixed_marshalling_fixup**>(
        GrannyAllocate(8, sizeof(void*) * uint64(count ? count : 1), AllocationTemporary));
    if (!marshalling)
        return false;
    memset(marshalling, 0, sizeof(void*) * uint64(count ? count : 1));
    bool ok = true;
    for (int32 i = 0; ok && i < count; ++i)
        ok = SectionOf(file, i)->MarshallingCount == 0 ||
             LoadMarshallingArray(reader, *SectionOf(file, i), file.IsByteReversed != 0, &marshalling[i]);
    int32 machineBits;
    bool machineLittle;
    GetThisPlatformProperties(&machineBits, &machineLittle);
    // The marshalling arrays are freed below whether or not the conversion succeeds; the fixup
    // arrays passed in may come back as new arrays.
    ok = ok && PlatformConversion(bits, little, machineBits, machineLittle, 0, &file, fixups, marshalling);
    for (int32 i = 0; i < count; ++i)
        GrannyDeallocate(marshalling[i]);
    GrannyDeallocate(marshalling);
    return ok;
}

} // namespace

// Every section is loaded before any pointer is fixed, because fixups point across sections. Any
// failure frees the whole file and returns null.
file* ReadEntireFileFromReader(file_reader* reader)
{
    GrannyCheck(reader, FileReadingLogMessage, nullptr);
    file* result = ReadPartialFileFromReader(reader);
    if (!result)
        return nullptr;

    int32 bits, machineBits;
    bool little, machineLittle;
    // The result is not checked: ReadFileHeader has already made this one of the recognized table
    // values.
    GetMagicValueProperties(*result->SourceMagicValue, &bits, &little);
    GetThisPlatformProperties(&machineBits, &machineLittle);
    bool convert = bits != machineBits;
    if (convert)
        GrannyLog(WarningLogMessage, FileReadingLogMessage,
                  "Converting pointer size from %d to %d.  This is EXTREMELY SLOW!\n -- Consider using "
                  "'preprocessor PlatformConvert' to remove this conversion step",
                  bits, machineBits);
    else if (little != machineLittle)
        GrannyLog(WarningLogMessage, FileReadingLogMessage,
                  "Endian mismatch between current platform and source.  File will be endian marshalled.");

    int32 count = result->SectionCount;
    for (int32 i = 0; i < count; ++i)
    {
        if (!ReadFileSectionInPlace(reader, *result, i, nullptr))
        {
            GrannyLog(ErrorLogMessage, FileReadingLogMessage, "ReadEntireFileFromReader: Failed to load section: %d",
                      i);
            FreeFile(result);
            return nullptr;
        }
    }

    // One slot per section, left null for sections without fixups.
    void** fixups = nullptr;
    if (count > 0)
    {
        fixups = static_cast<void**>(GrannyAllocate(8, sizeof(void*) * uint64(count), AllocationTemporary));
        if (!fixups)
        {
            FreeFile(result);
            return nullptr;
        }
        memset(fixups, 0, sizeof(void*) * uint64(count));
    }
    bool ok = true;
    for (int32 i = 0; ok && i < count; ++i)
    {
        grn_pointer_fixup* array = nullptr;
        ok = LoadFixupArray(reader, *SectionOf(*result, i), result->IsByteReversed != 0, &array);
        // The array is stored even when loading fails, so FreeFixupArrays below still releases it.
        fixups[i] = array;
        if (!ok)
            GrannyLog(ErrorLogMessage, FileReadingLogMessage,
                      "ReadEntireFileFromReader: Failed to load fixups for section: %d", i);
    }
    if (ok && convert)
    {
        ok = ConvertLoadedFile(reader, *result, bits, little, reinterpret_cast<grn_pointer_fixup**>(fixups));
        if (!ok)
            GrannyLog(ErrorLogMessage, FileReadingLogMessage,
                      "ReadRestOfFileFromReaderPointerSize: PlatformConversion failed");
    }
    // For files in the machine's own byte order this is the last step, because
    // ReadFileSectionInPlace already marked their sections as marshalled.
    for (int32 i = 0; ok && i < count; ++i)
        ok = FixupFileSectionPhase1(*result, i, static_cast<grn_pointer_fixup*>(fixups[i]));
    if (ok && result->IsByteReversed)
    {
        for (int32 i = 0; ok && i < count; ++i)
        {
            // The marshalling records are read from the reader a second time here, one section at
            // a time, and each array is freed right after its section is done.
            grn_mixed_marshalling_fixup* marshalling = nullptr;
            if (SectionOf(*result, i)->MarshallingCount != 0 &&
                !LoadMarshallingArray(reader, *SectionOf(*result, i), true, &marshalling))
            {
                GrannyLog(ErrorLogMessage, FileReadingLogMessage,
                          "ReadEntireFile: unable to load marshalling array for section: %d", i);
                ok = false;
                break;
            }
            ok = FixupFileSectionPhase2(*result, i, static_cast<grn_pointer_fixup*>(fixups[i]), marshalling);
            GrannyDeallocate(marshalling);
        }
    }
    // Runs on both the success and failure paths; no fixup array outlives this call.
    FreeFixupArrays(count, fixups);
    if (!ok)
    {
        FreeFile(result);
        return nullptr;
    }
    return result;
}

// A reference turns into null when its section index is out of range, its section is unloaded, or
// its offset is at or past the section's end. Unlike a fixup target, the end offset itself is
// refused. The function returns true whenever the header exists, even if both fields come out
// null.
bool GetDataTreeFromFile(const file& file, variant* result)
{
    GrannyCheck(result && file.Header, FileReadingLogMessage, false);
    auto decode = [&](const grn_reference& reference) -> void* {
        if (reference.SectionIndex >= uint32(file.SectionCount) || !file.Sections[reference.SectionIndex])
            return nullptr;
        if (reference.Offset >= SectionOf(file, int32(reference.SectionIndex))->ExpandedSize)
            return nullptr;
        return static_cast<uint8*>(file.Sections[reference.SectionIndex]) + reference.Offset;
    };
    result->Type = static_cast<data_type_definition*>(decode(file.Header->RootType));
    result->Object = decode(file.Header->RootObject);
    return true;
}

// A file with the current tag is checked in place on every call. Any other tag is converted once,
// and the copy is cached in ConvertedFileInfo and returned on later calls. Null means the tree was
// missing or failed its checks.
file_info* GetFileInfo(file& file)
{
    GrannyCheck(file.Header, FileReadingLogMessage, nullptr);
    uint32 tag = file.Header->TypeTag;
    if (tag != CurrentFileInfoTypeTag && file.ConvertedFileInfo)
        return static_cast<file_info*>(file.ConvertedFileInfo);

    variant root;
    GetDataTreeFromFile(file, &root);
    if (!root.Object)
        return nullptr;
    memory_range* ranges = static_cast<memory_range*>(GrannyAllocate(
        alignof(memory_range), sizeof(memory_range) * uint64(file.SectionCount ? file.SectionCount : 1),
        AllocationTemporary));
    if (!ranges)
        return nullptr;
    BuildBounds(file, ranges);
    tree_bounds bounds = {ranges, file.SectionCount};

    file_info* result = nullptr;
    if (tag == CurrentFileInfoTypeTag)
    {
        if (CheckTree(bounds, FileInfoType, true, root.Object))
        {
            // A stored format byte is not trusted: it is set from the curve's definition, and the tree is checked
            // again in case a record overlaps what the byte belongs to.
            file_info* info = static_cast<file_info*>(root.Object);
            InitializeCurveFormats(*info);
            if (CheckTree(bounds, FileInfoType, true, root.Object) && CurveFormatsAreInitialized(*info))
                result = info;
        }
        if (!result)
            GrannyLog(ErrorLogMessage, FileReadingLogMessage, "The file info tree does not fit in its file");
    }
    else
    {
        GrannyLog(WarningLogMessage, FileReadingLogMessage,
                  "File has run-time type tag of 0x%x, which doesn't match this version of Granny (0x%x).  Automatic "
                  "conversion will be attempted.\n -- Consider using 'preprocessor TouchVersion' to remove this "
                  "conversion step",
                  tag, CurrentFileInfoTypeTag);
        if (root.Type && CheckTree(bounds, root.Type, false, root.Object))
        {
            uint64 size = 0;
            // Counts in the stored tree decide the converted size: it is held to what a section may hold.
            file.ConvertedFileInfo =
                ConvertTreeWithin(root.Type, root.Object, FileInfoType, nullptr, MaximumSectionSize, &size);
            file.ConvertedSize = file.ConvertedFileInfo ? size : 0;
            result = static_cast<file_info*>(file.ConvertedFileInfo);
        }
        else
            GrannyLog(ErrorLogMessage, FileReadingLogMessage, "The file info tree does not fit in its file");
    }
    GrannyDeallocate(ranges);
    return result;
}

// Bindings that point into the section are flushed before its memory goes. Resetting all three
// flags lets the section be read in again later.
void FreeFileSection(file& file, int32 sectionIndex)
{
    GrannyCheck(file.Header && sectionIndex >= 0 && sectionIndex < file.SectionCount, FileReadingLogMessage);
    void* memory = file.Sections[sectionIndex];
    if (!memory)
        return;
    FlushBindingsInMemoryRange(memory, SectionOf(file, sectionIndex)->ExpandedSize);
    if (!file.IsUserMemory[sectionIndex])
        GrannyDeallocate(memory);
    file.Sections[sectionIndex] = nullptr;
    file.Marshalled[sectionIndex] = false;
    file.IsUserMemory[sectionIndex] = false;
}

// Accepts null. Sections, the converted tree and the header are released first; the last call
// frees the block holding the file and its per-section arrays.
void FreeFile(file* file)
{
    if (!file)
        return;
    for (int32 i = 0; i < file->SectionCount; ++i)
        FreeFileSection(*file, i);
    if (file->ConvertedFileInfo)
    {
        FlushBindingsInMemoryRange(file->ConvertedFileInfo, file->ConvertedSize);
        GrannyDeallocate(file->ConvertedFileInfo);
    }
    GrannyDeallocate(file->Header);
    GrannyDeallocate(file);
}

} // namespace granny
