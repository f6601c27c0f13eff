#pragma once

#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <vector>

// The GUID-keyed store behind the COM private-data methods: plain data is copied, interfaces are held with
// one reference.
class TvnD3DPrivateData
{
  public:
    TvnD3DPrivateData() = default;
    TvnD3DPrivateData(const TvnD3DPrivateData&) = delete;
    TvnD3DPrivateData& operator=(const TvnD3DPrivateData&) = delete;
    virtual ~TvnD3DPrivateData();

    // Replaces the entry; null data only removes it. S_OK in every case.
    HRESULT SetPrivateData(REFGUID guid, UINT size, const void* data);
    HRESULT SetPrivateDataInterface(REFGUID guid, IUnknown* unknown);
    // `size` holds the buffer's size on entry and the stored size on return (0 for an unknown GUID);
    // E_OUTOFMEMORY when the buffer is too small, E_POINTER without a size.
    HRESULT GetPrivateData(REFGUID guid, UINT* size, void* data) const;

  private:
    struct GuidLess
    {
        bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
    };
    struct Entry
    {
        std::vector<uint8_t> bytes;
        IUnknown* unknown = nullptr; // set for an interface entry
    };

    void Remove(REFGUID guid);

    std::map<GUID, Entry, GuidLess> mEntries;
};
