// Reading a model file: sections in memory, pointers fixed up, byte order made native, root reached.
#pragma once

#include "granny_data_type_definition.h"
#include "granny_file_format.h"

namespace granny
{

typedef void close_file_reader_callback(file_reader* reader);
// Reads are addressed by an absolute filePosition, so a reader keeps no current-position state
// between calls. The int32 result is a byte count of at most byteCount.
typedef int32 read_at_most_callback(file_reader* reader, int32 filePosition, int32 byteCount, void* dest);

struct file_reader
{
    close_file_reader_callback* CloseFileReaderCallback;
    read_at_most_callback* ReadAtMostCallback;
};

// Sections, Marshalled and IsUserMemory each hold one entry per section, SectionCount in all,
// indexed by the same sectionIndex that the section functions below take.
struct file
{
    int32 IsByteReversed;
    grn_file_header* Header;
    grn_file_magic_value* SourceMagicValue;
    int32 SectionCount;
    void** Sections;
    bool* Marshalled;
    bool* IsUserMemory;
    void* ConvertedFileInfo;
    uint64 ConvertedSize;
};

file* ReadEntireFileFromReader(file_reader* reader);
file* ReadPartialFileFromReader(file_reader* reader);
// Unlike the two whole-file readers, which return a new file, this one fills a buffer that the
// caller provides for a single section.
bool ReadFileSectionInPlace(file_reader* reader, file& file, int32 sectionIndex, void* buffer);
// Both loaders take byteReversed so that records read from disk can be brought to native order.
// Each passes its array back through an out pointer.
bool LoadFixupArray(file_reader* reader, const grn_section& section, bool byteReversed, grn_pointer_fixup** array);
bool LoadMarshallingArray(file_reader* reader, const grn_section& section, bool byteReversed,
                          grn_mixed_marshalling_fixup** array);
// Phase 1 takes only the pointer fixups. Phase 2 takes the fixups again together with the
// marshalling records that LoadMarshallingArray reads.
bool FixupFileSectionPhase1(file& file, int32 sectionIndex, const grn_pointer_fixup* fixups);
bool FixupFileSectionPhase2(file& file, int32 sectionIndex, const grn_pointer_fixup* fixups,
                            const grn_mixed_marshalling_fixup* marshalling);
bool GetDataTreeFromFile(const file& file, variant* result);
file_info* GetFileInfo(file& file);
void FreeFileSection(file& file, int32 sectionIndex);
void FreeFile(file* file);

grn_section* GetGRNSectionArray(const grn_file_header& header);
bool GetMagicValueProperties(const grn_file_magic_value& magic, int32* pointerBits, bool* littleEndian);
void GetThisPlatformProperties(int32* pointerBits, bool* littleEndian);
bool NormalizeMagicValue(grn_file_magic_value& magic);
bool IsGrannyFile(const grn_file_magic_value& magic, uint32* headerSize, bool* byteReversed,
                  bool* pointerSizeDiffers);
// The two offsets and the size match grn_section's First16Bit, First8Bit and ExpandedSize fields,
// so a whole section can be swapped in one call.
void ReverseSection(uint32 first16Bit, uint32 first8Bit, uint32 expandedSize, void* data);

} // namespace granny
