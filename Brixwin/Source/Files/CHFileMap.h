#pragma once

#include "System/CHObject.h"
#include "VFS/VFile.h"
#include "VFS/VFileMap.h"

#include <cstdint>
#include <memory>
#include <vector>

// A file mapping: a mapped virtual file, or zero-filled memory of its own when made without a file. Every
// view retains the mapping until it is unmapped.
class CHFileMap : public CHObject
{
  public:
    CHFileMap(const NString& name, std::shared_ptr<VFile> file, uint64_t size, uint32_t protection);
    ~CHFileMap() override;

    // A view from `offset`; null when the file map did not open, the range lies outside the file, or the
    // offset lies outside a mapping without file.
    void* Map(uint64_t offset, uint64_t size, uint32_t access);
    NStatus Unmap(const void* view);

    // Enters a view in the owner table (or removes it with a null owner); answers the former owner.
    static CHFileMap* SetMappedOwner(const void* view, CHFileMap* owner);

    static CHFileMap* FromHandle(HANDLE handle)
    {
        return CHObject::FromHandle<CHFileMap>(handle, kHandleTypeFileMapping);
    }

  private:
    std::shared_ptr<VFile> mFile;
    VFileMap mMap;
    bool mMapOpen = false;
    std::vector<uint8_t> mData;
};
