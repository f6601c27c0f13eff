#pragma once

#include "NFile.h"
#include "NanoTypes.h"

#include <cstdint>
#include <map>
#include <mutex>

// How mapped pages may be used.
enum class NMapAccess
{
    ReadOnly,
    ReadWrite,   // shared: writes reach the file
    CopyOnWrite, // private: writes stay in this process, the file never changes
};

// A file mapped into memory, in one or more ranges. Unmapping and closing release the pages; closing the
// map (or destroying it) releases every range still mapped.
class NFileMap
{
  public:
    NFileMap() = default;
    ~NFileMap();
    NFileMap(const NFileMap&) = delete;
    NFileMap& operator=(const NFileMap&) = delete;

    // Opens the file for the widest access later maps will ask for (ReadWrite needs a writeable file).
    NStatus Open(const NFile& file, NMapAccess access = NMapAccess::ReadOnly);
    void Close();
    bool IsOpen() const;

    NFile GetFile() const;
    uint64_t GetSize() const;

    // Maps `size` bytes from `offset` (size 0: to the end of the file) and returns their address, or null
    // when the range lies outside the file, is empty, or needs more access than the map was opened with.
    // `noCache` asks the system not to read ahead.
    void* Map(uint64_t offset = 0, uint64_t size = 0, NMapAccess access = NMapAccess::ReadOnly,
              bool noCache = false);
    // Releases a range by the address Map returned; other addresses are ignored.
    void Unmap(const void* address);

  private:
    struct Range
    {
        void* base;  // page-aligned start of the mapping
        size_t size; // length of the mapping
    };

    mutable std::mutex mLock;
    NFile mFile;
    NMapAccess mAccess = NMapAccess::ReadOnly;
    int mFD = -1;
    std::map<const void*, Range> mRanges; // by the address handed out
};
