/*
 * Keeps an object's debug name and its WKPDID_D3DDebugObjectName private-data entry in step,
 * whichever of the two is set, and calls UpdateName after each change of the name.
 */
#include "Direct3D/Shared/TvnD3DObject.h"

#include <d3dcommon.h>

#include <cstring>
#include <string_view>

TvnD3DObject::TvnD3DObject() : mName(sDefaultName)
{
    UpdateName();
    // Stores the default name as the debug-name entry, so GetPrivateData reports it before any
    // name is set.
    TvnD3DPrivateData::SetPrivateData(WKPDID_D3DDebugObjectName, UINT(std::strlen(sDefaultName)), sDefaultName);
}

void TvnD3DObject::SetName(const NString& name)
{
    if (name == mName)
        return;
    mName = name;
    UpdateName();
}

HRESULT TvnD3DObject::SetPrivateData(REFGUID guid, UINT size, const void* data)
{
    // The bytes become a name of exactly `size` characters; setting the name it already has skips
    // UpdateName.
    if (guid == WKPDID_D3DDebugObjectName && data != nullptr)
        SetName(NString(std::string_view(static_cast<const char*>(data), size)));
    return TvnD3DPrivateData::SetPrivateData(guid, size, data);
}

HRESULT TvnD3DObject::SetPrivateDataInterface(REFGUID guid, IUnknown* unknown)
{
    return TvnD3DPrivateData::SetPrivateDataInterface(guid, unknown);
}

HRESULT TvnD3DObject::GetPrivateData(REFGUID guid, UINT* size, void* data) const
{
    return TvnD3DPrivateData::GetPrivateData(guid, size, data);
}
