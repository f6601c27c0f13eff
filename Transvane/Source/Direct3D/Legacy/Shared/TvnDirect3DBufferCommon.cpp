/*
 * Wraps each step of the Direct3D vertex and index buffers in the 3D device's context lock.
 * Creation builds the description from the Direct3D usage and object usage, then either zero-fills
 * the new buffer or consumes the one-shot skip-clear engine hint instead.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DBufferCommon.h"

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DBufferDesc.h"

namespace TvnDirect3DBufferCommon
{
std::unique_ptr<Vodir3DBuffer> Create(TvnDirect3DDevice& device, bool indexBuffer, uint32_t length, uint32_t usage,
                                      uint32_t objectUsage)
{
    Vodir3DDevice* vodir3D = device.GetVodir3DDevice();
    // Without a 3D device no buffer is made, so callers see null just as for a failed creation.
    if (vodir3D == nullptr)
        return nullptr;
    StTvnContextLock lock(vodir3D);
    std::unique_ptr<Vodir3DBuffer> buffer =
        vodir3D->CreateBuffer(TvnMakeBufferDesc(indexBuffer, length, usage, objectUsage), nullptr, NString(), false);
    // Hint 8: the caller fills the whole buffer itself; the hint serves one buffer.
    if (TvnSystem::IsEngineHintOn(TvnSystem::kHintSkipBufferClear))
        TvnSystem::SetEngineHints(TvnSystem::kHintSkipBufferClear, false);
    else if (buffer)
        buffer->ClearBufferData(Vodir3D::Format(5), 0, length, 1, nullptr);
    return buffer;
}

void* Map(TvnDirect3DDevice& device, Vodir3DBuffer* buffer, uint32_t offset, uint32_t size, uint32_t flags,
          uint32_t objectUsage)
{
    if (buffer == nullptr)
        return nullptr;
    // A range outside the buffer is refused rather than mapped past its end.
    const uint64_t length = buffer->GetSize();
    // The sum is widened to 64 bits so it cannot wrap: with a length of 256, offset 200 and size
    // 100 give 300 > 256 and are refused, and offset 0xFFFFFFF0 with size 0x20 is refused too
    // instead of wrapping to 0x10.
    if (offset > length || uint64_t(offset) + size > length)
        return nullptr;
    StTvnContextLock lock(device.GetVodir3DDevice());
    return buffer->Map(TvnLockFlagsToBufferMap(flags, objectUsage), offset, size);
}

bool Unmap(TvnDirect3DDevice& device, Vodir3DBuffer* buffer)
{
    if (buffer == nullptr)
        return false;
    // True whenever a buffer exists; the unmap itself reports nothing back.
    StTvnContextLock lock(device.GetVodir3DDevice());
    buffer->Unmap();
    return true;
}

void Destroy(TvnDirect3DDevice& device, std::unique_ptr<Vodir3DBuffer>& buffer)
{
    // The buffer is released while the context is held; an already empty pointer makes this a
    // plain lock and unlock.
    StTvnContextLock lock(device.GetVodir3DDevice());
    buffer.reset();
}
} // namespace TvnDirect3DBufferCommon
