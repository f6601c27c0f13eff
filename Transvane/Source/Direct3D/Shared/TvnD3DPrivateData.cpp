/*
 * Implements the private-data store. Each set first removes the GUID's previous entry and releases
 * any interface it held, so an entry holds either copied bytes or one interface reference, never
 * both. The destructor releases every interface still stored.
 */
#include "Direct3D/Shared/TvnD3DPrivateData.h"

TvnD3DPrivateData::~TvnD3DPrivateData()
{
    for (auto& [guid, entry] : mEntries)
    {
        if (entry.unknown != nullptr)
            entry.unknown->Release();
    }
}

void TvnD3DPrivateData::Remove(REFGUID guid)
{
    auto found = mEntries.find(guid);
    if (found == mEntries.end())
        return;
    // The pointer is taken out and the entry erased before Release runs, so the map no longer
    // holds it during that call.
    IUnknown* unknown = found->second.unknown;
    mEntries.erase(found);
    if (unknown != nullptr)
        unknown->Release();
}

HRESULT TvnD3DPrivateData::SetPrivateData(REFGUID guid, UINT size, const void* data)
{
    Remove(guid);
    if (data != nullptr)
    {
        Entry entry;
        entry.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        mEntries.emplace(guid, std::move(entry));
    }
    return S_OK;
}

HRESULT TvnD3DPrivateData::SetPrivateDataInterface(REFGUID guid, IUnknown* unknown)
{
    Remove(guid);
    if (unknown != nullptr)
    {
        unknown->AddRef();
        Entry entry;
        entry.unknown = unknown;
        mEntries.emplace(guid, std::move(entry));
    }
    return S_OK;
}

HRESULT TvnD3DPrivateData::GetPrivateData(REFGUID guid, UINT* size, void* data) const
{
    if (size == nullptr)
        return E_POINTER;
    auto found = mEntries.find(guid);
    if (found == mEntries.end())
    {
        *size = 0;
        return S_OK;
    }
    const Entry& entry = found->second;
    // An interface entry reports the size of a pointer, because the pointer itself is what gets
    // copied out.
    const UINT stored = entry.unknown != nullptr ? UINT(sizeof(IUnknown*)) : UINT(entry.bytes.size());
    if (data == nullptr)
    {
        *size = stored;
        return S_OK;
    }
    const UINT available = *size;
    *size = stored;
    // *size already holds the needed size here, so a caller can retry with a buffer that large.
    if (available < stored)
        return E_OUTOFMEMORY;
    if (entry.unknown != nullptr)
    {
        // The caller receives its own reference and must release it.
        entry.unknown->AddRef();
        std::memcpy(data, &entry.unknown, sizeof(IUnknown*));
    }
    else if (stored > 0)
    {
        std::memcpy(data, entry.bytes.data(), stored);
    }
    return S_OK;
}
