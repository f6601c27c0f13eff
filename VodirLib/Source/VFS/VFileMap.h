#pragma once

#include "NFileMap.h"
#include "NanoTypes.h"

#include <cstdint>

class VFile;

// A virtual file mapped into memory: the host file, or the window of a packed entry inside its pack.
class VFileMap
{
  public:
    // -13 unless the file is a file; -16 when the map does not open, or when a shared writable map is asked of
    // a read-only packed or compressed file.
    NStatus Open(const VFile& file, NMapAccess access);
    // Maps from `offset` inside the file; a length of 0 means to the end (of the entry, for a packed one).
    void* Map(unsigned long long offset, unsigned long long length, NMapAccess access, bool noCache);
    void Unmap(const void* address) { mMap.Unmap(address); }
    void Close() { mMap.Close(); }

  private:
    bool mPacked = false;
    uint64_t mOffset = 0;
    uint64_t mSize = 0;
    NFileMap mMap;
};
