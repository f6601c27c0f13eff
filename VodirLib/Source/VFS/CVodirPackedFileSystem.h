#pragma once

#include "NFile.h"
#include "NFileHandle.h"
#include "NString.h"

#include <cstdint>
#include <vector>

// A read-only file tree stored in pack files: a core pack with its table of contents, extension packs with
// data only, and an optional patch pack whose entries come first.
class CVodirPackedFileSystem
{
  public:
    static constexpr uint64_t kTOCMagic = 0xAAAABBBBCCCCDDDDull;

    struct TOC_Header
    {
        uint64_t magic = 0;
        uint64_t unused = 0;
        uint64_t version = 0;
        uint64_t entryCount = 0;
        uint64_t packCount = 0;
        uint8_t reserved[128] = {};
    };
    static_assert(sizeof(TOC_Header) == 168);

    struct PackedFileInfo
    {
        NString path;
        uint8_t kind = 0; // 0 file, otherwise folder
        uint32_t pack = 0;
        uint64_t offset = 0;
        uint64_t size = 0;
        std::vector<uint64_t> children;
    };

    CVodirPackedFileSystem() = default;

    // Returns the number of core entries, or 0 (and a cleared object) on failure.
    uint64_t Initialise(const NFile& corePack, const NString& extensionName);
    void Clear();

    bool IsValid() const { return mValid; }
    const std::vector<NFile>& GetPackFiles() const { return mPackFiles; }
    const PackedFileInfo* GetFileInfoFromPath(const NString& path) const;
    const PackedFileInfo* GetFileInfoFromIndex(unsigned long index) const;
    NFile GetPackedFileForItem(const PackedFileInfo* item) const;

    static bool LoadPackedFile(const NFile& file, TOC_Header& header, std::vector<PackedFileInfo>& entries,
                               uint64_t baseOffset);

  private:
    // Pack indices below the pack count and child indices inside the table.
    static bool HasValidIndices(const TOC_Header& header, const std::vector<PackedFileInfo>& entries);
    static bool ReadTOCElemFromFile(NFileHandle& file, uint64_t& remaining, PackedFileInfo& entry);
    void GatherExtensionPackFiles(const NString& extensionName);
    void GatherPatchPackFile();
    static const PackedFileInfo* Search(const std::vector<PackedFileInfo>& entries, const NString& path);

    bool mValid = false;
    std::vector<NFile> mPackFiles;
    TOC_Header mCoreHeader;
    std::vector<PackedFileInfo> mCoreEntries;
    NFile mPatchFile;
    bool mHasPatch = false;
    TOC_Header mPatchHeader;
    std::vector<PackedFileInfo> mPatchEntries;
};
