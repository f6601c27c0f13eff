/*
 * Turns Direct3D 9 buffer usage and lock flags into the 3D device's buffer description fields and
 * map bits.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DBufferDesc.h"

#include <d3d9.h>

Vodir3DBufferDesc TvnMakeBufferDesc(bool indexBuffer, uint32_t length, uint32_t usage, uint32_t objectUsage)
{
    const bool writeOnly = (usage & D3DUSAGE_WRITEONLY) != 0;
    const bool dynamic = (usage & D3DUSAGE_DYNAMIC) != 0;
    // An object usage of zero marks an internal buffer; only internal write-only buffers take the
    // values 2 and 4 for map access and storage.
    const bool internal = objectUsage == 0;
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.mapAccess = writeOnly && internal ? 2 : 3;
    desc.binding = indexBuffer ? 32 : 16;
    // The dynamic flag is tested before the buffer kind, so dynamic index and vertex buffers get
    // the same usage value.
    if (dynamic)
        desc.usage = writeOnly ? 1 : 3;
    else if (indexBuffer)
        desc.usage = writeOnly ? 4 : 6;
    else
        desc.usage = writeOnly ? 7 : 9;
    desc.storageFlags = writeOnly && internal ? 4 : 6;
    desc.bufferBinding = indexBuffer ? 2 : 1;
    desc.size = length;
    return desc;
}

uint32_t TvnLockFlagsToBufferMap(uint32_t lockFlags, uint32_t objectUsage)
{
    uint32_t map = 0;
    if (lockFlags & D3DLOCK_DISCARD)
        map |= 1;
    if (lockFlags & D3DLOCK_NOOVERWRITE)
        map |= 2;
    if (lockFlags & D3DLOCK_READONLY)
        map |= 8;
    if (lockFlags & D3DLOCK_NO_DIRTY_UPDATE)
        map |= 0x20;
    // Only for internal buffers, a discard or no-overwrite lock adds bit 4: DISCARD with object
    // usage 0 gives 1|4 = 5, with a nonzero object usage just 1.
    if (objectUsage == 0 && (lockFlags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) != 0)
        map |= 4;
    return map;
}
