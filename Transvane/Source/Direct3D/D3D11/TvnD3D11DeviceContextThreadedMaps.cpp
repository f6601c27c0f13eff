// The calls of the threaded context whose data or timing cannot simply be deferred: maps, updates, read-backs,
// queries and Present.
#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DQuery.h"
#include "Device/Vodir3DResource.h"
#include "Direct3D/D3D11/TvnD3D11ContextArguments.h"
#include "Direct3D/D3D11/TvnD3D11Device.h"
#include "Direct3D/D3D11/TvnD3D11DeviceContextThreaded.h"
#include "Direct3D/D3D1x/TvnD3D1xAsynchronous.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xTexture.h"
#include "Direct3D/D3D1x/TvnD3D1xTextureBase.h"
#include "Direct3D/DXGI/TvnDXGI.h"
#include "Threads/CHThread.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
using TvnD3D11ContextArguments::ByteWidthOf;
using TvnD3D11ContextArguments::DimensionOf;
using TvnD3D11ContextArguments::IsTexture;
using Threaded = TvnD3D11DeviceContextThreaded;
using Immediate = TvnD3D11DeviceContext;
using Writer = TvnD3D11ThreadedTaskWriter;
using Reader = TvnD3D11ThreadedTaskReader;

// Capability flags of the 3D device.
constexpr unsigned kCapFutureMapping = 54;
// Each constant is a capability passed to HasCap. Without kCapFutureMapping, kCapAsyncQueries or
// kCapAsyncReads, the matching fast path below is skipped, and the call is either recorded as a
// plain task or recorded and then waited for.
constexpr unsigned kCapAsyncQueries = 56;
constexpr unsigned kCapAsyncReads = 60;

// Null maps to null. A resource that is not one of the program's own resource classes also yields
// null, which sends MapRangeCore to the synchronous path and keeps RecordUpdate from sizing an
// asynchronous copy.
TvnD3D1xResource* ThreadedCoreOf(ID3D11Resource* resource)
{
    return resource != nullptr ? dynamic_cast<TvnD3D1xResource*>(resource) : nullptr;
}

TvnD3D1xAsynchronous* ThreadedCoreOf(ID3D11Asynchronous* query)
{
    return query != nullptr ? dynamic_cast<TvnD3D1xAsynchronous*>(query) : nullptr;
}

// Fails for anything that is not a texture and for a subresource past the resource's count. On
// success it fills the Vodir3D format and the width, height and depth of that one subresource,
// which callers use to bound boxes and size blocks.
bool GetMappedExtent(TvnD3D1xResource& core, UINT subresource, TvnD3D11ContextArguments::Extent& extent)
{
    auto* texture = dynamic_cast<TvnD3D1xTextureBase*>(&core);
    if (texture == nullptr || subresource >= core.GetTotalSubresources())
        return false;
    extent.format = TvnDXGI::GetVodir3DFormat(core.GetFormat());
    texture->GetSubresourceDimension(subresource, extent.width, extent.height, extent.depth, false);
    return true;
}

// Empty boxes pass, since left may equal right. Every far edge must stay within the bounds.
// RecordUpdate passes ~0u as height and depth for buffers, so only the x range is really checked
// there. For example, left 0 and right 64 passes for a width of 64, while right 65 fails.
bool BoxInside(const D3D11_BOX& box, UINT width, UINT height, UINT depth)
{
    return box.left <= box.right && box.top <= box.bottom && box.front <= box.back && box.right <= width &&
           box.bottom <= height && box.back <= depth;
}

// Asks for at least one byte, so a zero-sized request still gets a real block. The block is
// 16-byte aligned, and a null return on failure is handled by the caller taking the synchronous
// path. It must be released through BlockDeleter, whose delete matches this aligned array new.
uint8_t* AllocateBlock(uint64_t size)
{
    return static_cast<uint8_t*>(::operator new[](size_t(std::max<uint64_t>(size, 1)), std::align_val_t(16),
                                                  std::nothrow));
}
} // namespace

// Pairs with AllocateBlock's aligned array new. Freeing a block any other way would not match its
// allocation.
void TvnD3D11DeviceContextThreaded::BlockDeleter::operator()(uint8_t* block) const
{
    ::operator delete[](block, std::align_val_t(16));
}

// Maps

HRESULT TvnD3D11DeviceContextThreaded::Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType,
                                           UINT MapFlags, D3D11_MAPPED_SUBRESOURCE* pMappedResource)
{
    // A null box maps the whole subresource.
    return MapRangeCore(pResource, Subresource, MapType, MapFlags, nullptr, pMappedResource);
}

HRESULT TvnD3D11DeviceContextThreaded::MapRange(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                                const D3D11_BOX* box, D3D11_MAPPED_SUBRESOURCE* mapped)
{
    return MapRangeCore(resource, subresource, type, flags, box, mapped);
}

// Tries the paths in this order: a future instance of a dynamic resource, read-back data already
// gathered by an async read, and then a copy-in block that the worker copies at Unmap. Whatever
// fits none of these is recorded and waited for in SynchronousMap, which replays the map on the
// immediate context.
HRESULT TvnD3D11DeviceContextThreaded::MapRangeCore(ID3D11Resource* resource, UINT subresource, D3D11_MAP type,
                                                    UINT flags, const D3D11_BOX* pBox,
                                                    D3D11_MAPPED_SUBRESOURCE* mapped)
{
    // An all-zero box stands for no box. The code below treats box.right == 0 as meaning the whole
    // subresource.
    const D3D11_BOX box = pBox != nullptr ? *pBox : D3D11_BOX{};
    TvnD3D1xResource* core = ThreadedCoreOf(resource);
    // What the immediate context refuses goes to it, which answers the error.
    if (core == nullptr || mapped == nullptr || !core->IsComplete() || subresource >= core->GetTotalSubresources())
        return SynchronousMap(resource, subresource, type, flags, box, mapped);
    const D3D11_RESOURCE_DIMENSION dimension = DimensionOf(resource);
    const bool writeMap = type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE;
    bool synchronous = false;

    // Future instances are used only for dynamic resources, and only when both the device and the
    // resource's storage support them.
    if (HasCap(kCapFutureMapping) && core->GetStorage()->SupportsFutureMapping() &&
        core->GetUsage() == D3D11_USAGE_DYNAMIC)
    {
        if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER && writeMap)
        {
            // The buffer dimension checked above picks the buffer class for this cast.
            const HRESULT result = static_cast<TvnD3D1xBuffer*>(core)->MapFutureInstance(type, flags, box, mapped);
            // The map is recorded even when it fails, with fellBack set. Unmap can then tell that
            // this map went the synchronous way and must wait for the worker's unmap.
            mFutureMaps.push_back({resource, type, FAILED(result)});
            if (SUCCEEDED(result))
            {
                // Only a discard moves the resource on to its future instance. This is done on the
                // worker, so draws recorded earlier still see the old instance. A no-overwrite map
                // records nothing.
                if (type == D3D11_MAP_WRITE_DISCARD)
                    Record([&](Writer& w) { w.Write(core); },
                           [](Immediate&, Reader& r) { r.Read<TvnD3D1xResource*>()->AdvanceToFutureInstance(); });
                return S_OK;
            }
            synchronous = true;
        }
        else if (IsTexture(dimension) && type == D3D11_MAP_WRITE_DISCARD)
        {
            auto* texture = dynamic_cast<TvnD3D1xTextureBase*>(core);
            if (texture != nullptr && SUCCEEDED(texture->MapFutureInstance(type, flags, box, mapped)))
            {
                Record([&](Writer& w) { w.Write(core); },
                       [](Immediate&, Reader& r) { r.Read<TvnD3D1xResource*>()->AdvanceToFutureInstance(); });
                return S_OK;
            }
            synchronous = true;
        }
        else if (type != D3D11_MAP_READ)
        {
            // Other map types on a dynamic resource, such as plain write or read-write, go
            // synchronous. A read falls through to the async-read check.
            synchronous = true;
        }
    }

    // When an async read has already produced the data, the map is answered from it at once. The
    // resource is remembered in mAsyncReadMaps so that Unmap returns without recording a task.
    if (type == D3D11_MAP_READ && HasCap(kCapAsyncReads) && core->HasAsyncReadData())
    {
        if (core->GetAsyncReadData(subresource, mapped))
        {
            mAsyncReadMaps.push_back(resource);
            return S_OK;
        }
        // With data still pending, a DO_NOT_WAIT read reports still-drawing. Any other read falls
        // through, fails to qualify for copy-in, and waits in SynchronousMap.
        if (flags == D3D11_MAP_FLAG_DO_NOT_WAIT)
            return DXGI_ERROR_WAS_STILL_DRAWING;
    }

    // The copy-in: a staging block the caller fills, copied into the resource when the worker unmaps.
    const bool qualifies =
        type == D3D11_MAP_WRITE_DISCARD ||
        (type == D3D11_MAP_WRITE_NO_OVERWRITE && (IsTexture(dimension) || box.right > box.left));
    // No-overwrite on a buffer qualifies only with a non-empty box. For example, a box of left 16,
    // right 16 goes synchronous, while a box of left 16, right 80 qualifies.
    if (synchronous || !qualifies)
        return SynchronousMap(resource, subresource, type, flags, box, mapped);
    // The immediate context refuses writes to dynamic resources through other map types only.
    HeldMap held{resource, subresource, type, flags, dimension, 0, 0, 0, {}, nullptr};
    if (IsTexture(dimension))
    {
        TvnD3D11ContextArguments::Extent extent;
        // Compressed formats are never staged, so they go synchronous.
        if (!GetMappedExtent(*core, subresource, extent) ||
            Vodir3DPixelFormat::IsCompressedFormat(extent.format))
            return SynchronousMap(resource, subresource, type, flags, box, mapped);
        // A zero right edge means the whole subresource from the box's origin. With no box, a
        // 256×128×1 texture gets the region {0,0,0,256,128,1}.
        held.region = box.right != 0 ? box
                                     : D3D11_BOX{box.left, box.top, box.front, extent.width, extent.height,
                                                 extent.depth};
        if (!BoxInside(held.region, extent.width, extent.height, extent.depth))
            return SynchronousMap(resource, subresource, type, flags, box, mapped);
        // The block is tightly packed. For example, a 256-texel-wide region of a 4-byte format
        // gives a row of 1024 bytes, and with 128 rows a depth pitch of 131072.
        const UINT width = held.region.right - held.region.left, height = held.region.bottom - held.region.top,
                   depth = held.region.back - held.region.front;
        const uint64_t row = Vodir3DPixelFormat::CalculatePitchForFormat(extent.format, width);
        held.dataSize = Vodir3DPixelFormat::CalculateStorageForFormat(extent.format, width, height, depth);
        // Both pitches are handed back as UINT, so they must fit in 32 bits. The storage size must
        // also cover every row of every slice, or the row copy in UnmapOnWorker would read past
        // the block.
        if (row > 0xFFFFFFFFu || row * height > 0xFFFFFFFFu || held.dataSize < row * height * depth)
            return SynchronousMap(resource, subresource, type, flags, box, mapped);
        held.rowPitch = UINT(row);
        held.depthPitch = UINT(row * height);
    }
    else if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
    {
        // A buffer box must end within ByteWidth. A right edge of zero means the whole buffer.
        const UINT byteWidth = ByteWidthOf(resource);
        if (box.right != 0 && (box.right < box.left || box.right > byteWidth))
            return SynchronousMap(resource, subresource, type, flags, box, mapped);
        held.region = box;
        // A box from 16 to 80 gives a 64-byte block. Without a box, the block is the full byte
        // width. The row pitch equals the size because a buffer is a single row.
        held.dataSize = box.right - box.left != 0 ? box.right - box.left : byteWidth;
        held.rowPitch = UINT(held.dataSize);
        held.depthPitch = 0;
    }
    else
    {
        return SynchronousMap(resource, subresource, type, flags, box, mapped);
    }
    // Blocks at or above the asynchronous map limit are mapped synchronously instead.
    if (held.dataSize >= mMaxAsyncMapSize)
        return SynchronousMap(resource, subresource, type, flags, box, mapped);

    // The block lives outside the ring: a map left open while many tasks follow cannot stall the ring.
    held.block = AllocateBlock(held.dataSize);
    if (held.block == nullptr)
        return SynchronousMap(resource, subresource, type, flags, box, mapped);
    // The task carries only the HeldMap. The worker appends it to mHeldMaps, and the Unmap task,
    // which replays later in the same queue, finds it there. From this point the block belongs to
    // the worker, which frees it in UnmapOnWorker.
    const bool recorded = Record([&](Writer& w) { w.Write(held); },
                                 [](Threaded& self, Reader& r) -> int32_t {
                                     self.mHeldMaps.push_back(r.Read<HeldMap>());
                                     return Queue::kTaskDone;
                                 });
    // No task was ever written, so no worker will see the block; it is freed here before falling
    // back.
    if (!recorded)
    {
        BlockDeleter()(held.block);
        return SynchronousMap(resource, subresource, type, flags, box, mapped);
    }
    // The caller writes into the block using the packed pitches, not the resource's own pitches.
    mapped->pData = held.block;
    mapped->RowPitch = held.rowPitch;
    mapped->DepthPitch = held.depthPitch;
    return S_OK;
}

// Records the map and blocks until the worker has run it. The immediate context writes straight
// into the caller's mapped structure and into an HRESULT slot inside the task itself. That slot is
// read only after Synchronise, and only this thread records new tasks into the ring.
HRESULT TvnD3D11DeviceContextThreaded::SynchronousMap(ID3D11Resource* resource, UINT subresource, D3D11_MAP type,
                                                      UINT flags, const D3D11_BOX& box,
                                                      D3D11_MAPPED_SUBRESOURCE* mapped)
{
    HRESULT* result = nullptr;
    Record(
        [&](Writer& w) {
            w.Write(resource);
            w.Write(subresource);
            w.Write(type);
            w.Write(flags);
            w.Write(box);
            w.Write(mapped);
            // result is set only when Place gives room. If the task was never written, result
            // stays null and the call answers E_OUTOFMEMORY.
            if (HRESULT* at = w.Place<HRESULT>())
            {
                *at = S_OK;
                result = at;
            }
        },
        [](Immediate& t, Reader& r) {
            ID3D11Resource* resource = r.Read<ID3D11Resource*>();
            const UINT subresource = r.Read<UINT>();
            const auto type = r.Read<D3D11_MAP>();
            const UINT flags = r.Read<UINT>();
            const D3D11_BOX box = r.Read<D3D11_BOX>();
            auto* mapped = r.Read<D3D11_MAPPED_SUBRESOURCE*>();
            // Turns the all-zero box back into a null box, so the immediate context sees the same
            // call shape the application made.
            const bool whole = box.left == 0 && box.top == 0 && box.front == 0 && box.right == 0 &&
                               box.bottom == 0 && box.back == 0;
            *r.Place<HRESULT>() = t.MapRangeCore(resource, subresource, type, flags, whole ? nullptr : &box, mapped);
        });
    // The result slot and the caller's mapped data are filled only once the worker has replayed
    // this task.
    Synchronise();
    return result != nullptr ? *result : E_OUTOFMEMORY;
}

// A future-instance map is unmapped here without a task. An async-read map needs no unmap at all.
// Every other map records an unmap task for the worker, which either copies a held block in or
// unmaps the real resource.
void TvnD3D11DeviceContextThreaded::Unmap(ID3D11Resource* pResource, UINT Subresource)
{
    bool wait = false;
    if (HasCap(kCapFutureMapping))
    {
        auto found = std::find_if(mFutureMaps.begin(), mFutureMaps.end(),
                                  [&](const FutureMapInfo& info) { return info.resource == pResource; });
        if (found != mFutureMaps.end())
        {
            // A fallen-back future map was really mapped on the worker. Its unmap is therefore
            // recorded, and wait makes this call return only after the worker has run it.
            const bool fellBack = found->fellBack;
            mFutureMaps.erase(found);
            if (!fellBack)
            {
                // The future instance was mapped on this thread, so it is released here, straight
                // away.
                if (TvnD3D1xResource* core = ThreadedCoreOf(pResource))
                    core->UnmapBase(Subresource);
                return;
            }
            wait = true;
        }
    }
    if (HasCap(kCapAsyncReads))
    {
        auto found = std::find(mAsyncReadMaps.begin(), mAsyncReadMaps.end(), pResource);
        if (found != mAsyncReadMaps.end())
        {
            mAsyncReadMaps.erase(found);
            return;
        }
    }
    // Replays after the held-map task of the matching map, because both travel in the same ordered
    // queue.
    Record(
        [&](Writer& w) {
            w.Write(pResource);
            w.Write(Subresource);
        },
        [](Threaded& self, Reader& r) -> int32_t {
            ID3D11Resource* resource = r.Read<ID3D11Resource*>();
            self.UnmapOnWorker(resource, r.Read<UINT>());
            return Queue::kTaskDone;
        });
    if (wait)
        Synchronise();
}

// Finds the first held map for this resource and subresource. If there is none, the map was real,
// so it is unmapped directly. Otherwise the real resource is mapped with the held type, flags and
// region, the block is copied in, and the resource is unmapped.
void TvnD3D11DeviceContextThreaded::UnmapOnWorker(ID3D11Resource* resource, UINT subresource)
{
    auto found = std::find_if(mHeldMaps.begin(), mHeldMaps.end(), [&](const HeldMap& held) {
        return held.resource == resource && held.subresource == subresource;
    });
    if (found == mHeldMaps.end())
    {
        mImmediate->Unmap(resource, subresource);
        return;
    }
    // The entry is copied before erase, which invalidates found.
    const HeldMap held = *found;
    mHeldMaps.erase(found);
    D3D11_MAPPED_SUBRESOURCE target{};
    // A zero right edge is left only by a buffer mapped without a box, which is remapped whole.
    const bool whole = held.region.right == 0;
    if (SUCCEEDED(mImmediate->MapRangeCore(resource, subresource, held.type, held.flags,
                                           whole ? nullptr : &held.region, &target)) &&
        target.pData != nullptr)
    {
        auto* to = static_cast<uint8_t*>(target.pData);
        if (held.dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
        {
            std::memcpy(to, held.block, size_t(held.dataSize));
        }
        else
        {
            // Copies row by row because the real pitches may exceed the packed ones. For example,
            // with a packed row of 1024 and a target RowPitch of 1280, row 3 of slice 0 goes from
            // offset 3072 in the block to offset 3840 in the target.
            const UINT rows = held.region.bottom - held.region.top, slices = held.region.back - held.region.front;
            for (UINT slice = 0; slice < slices; ++slice)
                for (UINT row = 0; row < rows; ++row)
                    std::memcpy(to + uint64_t(row) * target.RowPitch + uint64_t(slice) * target.DepthPitch,
                                held.block + uint64_t(row) * held.rowPitch + uint64_t(slice) * held.depthPitch,
                                held.rowPitch);
        }
        mImmediate->Unmap(resource, subresource);
    }
    // The block is freed whenever a held map was found, even if the real map failed. In that case
    // the staged data is dropped and no Unmap is made.
    BlockDeleter()(held.block);
}

// Updates

void TvnD3D11DeviceContextThreaded::UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                      const D3D11_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                                      UINT SrcDepthPitch)
{
    // Same as UpdateSubresource1 with copy flags of zero.
    RecordUpdate(pDstResource, DstSubresource, pDstBox, pSrcData, SrcRowPitch, SrcDepthPitch, 0);
}

void TvnD3D11DeviceContextThreaded::UpdateSubresource1(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                       const D3D11_BOX* pDstBox, const void* pSrcData,
                                                       UINT SrcRowPitch, UINT SrcDepthPitch, UINT CopyFlags)
{
    RecordUpdate(pDstResource, DstSubresource, pDstBox, pSrcData, SrcRowPitch, SrcDepthPitch, CopyFlags);
}

// Either copies the source into the task, so the call returns at once, or records the caller's
// pointer and waits. The copy is chosen only when the sizes are known, fit in UINT pitches and
// stay below the asynchronous data limit.
void TvnD3D11DeviceContextThreaded::RecordUpdate(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                                 const void* data, UINT rowPitch, UINT depthPitch, UINT copyFlags)
{
    const D3D11_RESOURCE_DIMENSION dimension = DimensionOf(resource);
    TvnD3D1xResource* core = ThreadedCoreOf(resource);
    // Buffers keep one row and one slice, so the copy loop runs exactly once over packedRow bytes.
    uint64_t size = 0, packedRow = 0, rows = 1, slicePitch = 0;
    UINT depth = 1;
    bool asynchronous = false;
    // Sizes are taken only from a box that lies inside the resource; anything else goes the synchronous way,
    // where the immediate context refuses it.
    if (core != nullptr && data != nullptr && subresource < core->GetTotalSubresources())
    {
        if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
        {
            const UINT byteWidth = ByteWidthOf(resource);
            // Only the x range is checked for a buffer. Its slicePitch is never applied, because
            // depth stays at 1.
            if (box == nullptr || BoxInside(*box, byteWidth, ~0u, ~0u))
            {
                size = packedRow = box != nullptr ? box->right - box->left : byteWidth;
                slicePitch = depthPitch;
                asynchronous = size < mMaxAsyncDataSize;
            }
        }
        else if (IsTexture(dimension))
        {
            TvnD3D11ContextArguments::Extent extent;
            if (GetMappedExtent(*core, subresource, extent) &&
                (box == nullptr || BoxInside(*box, extent.width, extent.height, extent.depth)))
            {
                if (box != nullptr)
                {
                    extent.width = box->right - box->left;
                    extent.height = box->bottom - box->top;
                    extent.depth = box->back - box->front;
                }
                // Sizes are in block rows of the format. For example, a 64×32×1 box of a 4-byte
                // format gives a packed row of 256, 32 rows, a slice pitch of 8192 and a size of
                // 8192.
                size = Vodir3DPixelFormat::CalculateStorageForFormat(extent.format, extent.width, extent.height,
                                                                     extent.depth);
                packedRow = Vodir3DPixelFormat::CalculatePitchForFormat(extent.format, extent.width);
                rows = Vodir3DPixelFormat::CalculateBlockRowsForFormat(extent.format, extent.height);
                slicePitch = rows * packedRow;
                depth = extent.depth;
                // Excludes compressed formats, pitches that would not fit the UINTs written below,
                // and sizes that do not cover depth × slicePitch, the extent the copy loop
                // touches.
                asynchronous = size < mMaxAsyncDataSize && !Vodir3DPixelFormat::IsCompressedFormat(extent.format) &&
                               packedRow <= 0xFFFFFFFFu && slicePitch <= 0xFFFFFFFFu &&
                               size >= uint64_t(depth) * slicePitch;
            }
        }
    }
    // The box is stored by value together with a flag, so the worker can restore a null box.
    const bool hasBox = box != nullptr;
    const D3D11_BOX stored = hasBox ? *box : D3D11_BOX{};
    if (asynchronous)
    {
        const bool recorded = Record(
            [&](Writer& w) {
                w.Write(resource);
                w.Write(subresource);
                w.Write(uint8_t(!hasBox));
                w.Write(stored);
                w.Write(UINT(packedRow));
                w.Write(UINT(slicePitch));
                w.Write(copyFlags);
                w.Write(size);
                // When Block gives no room, the lambda stops before copying. Otherwise each source
                // row is packed from the caller's pitches into the task's pitches, which the
                // replay then passes on as its own.
                uint8_t* block = w.Block(size);
                if (block == nullptr)
                    return;
                const auto* from = static_cast<const uint8_t*>(data);
                for (UINT s = 0; s < depth; ++s)
                    for (uint64_t r = 0; r < rows; ++r)
                        std::memcpy(block + s * slicePitch + r * packedRow,
                                    from + uint64_t(s) * depthPitch + r * rowPitch, size_t(packedRow));
            },
            [](Immediate& t, Reader& r) {
                ID3D11Resource* resource = r.Read<ID3D11Resource*>();
                const UINT subresource = r.Read<UINT>();
                const bool noBox = r.Read<uint8_t>() != 0;
                const D3D11_BOX box = r.Read<D3D11_BOX>();
                const UINT row = r.Read<UINT>(), slice = r.Read<UINT>(), flags = r.Read<UINT>();
                const uint64_t size = r.Read<uint64_t>();
                const uint8_t* block = r.Block(size);
                t.UpdateSubresource1(resource, subresource, noBox ? nullptr : &box, block, row, slice, flags);
            });
        // A task too large ever to fit falls through to the waiting path.
        if (recorded)
            return;
    }
    // The worker reads the caller's memory before this returns.
    Record(
        [&](Writer& w) {
            w.Write(resource);
            w.Write(subresource);
            w.Write(uint8_t(!hasBox));
            w.Write(stored);
            w.Write(data);
            w.Write(rowPitch);
            w.Write(depthPitch);
            w.Write(copyFlags);
        },
        [](Immediate& t, Reader& r) {
            ID3D11Resource* resource = r.Read<ID3D11Resource*>();
            const UINT subresource = r.Read<UINT>();
            const bool noBox = r.Read<uint8_t>() != 0;
            const D3D11_BOX box = r.Read<D3D11_BOX>();
            const void* data = r.Read<const void*>();
            const UINT row = r.Read<UINT>(), slice = r.Read<UINT>(), flags = r.Read<UINT>();
            t.UpdateSubresource1(resource, subresource, noBox ? nullptr : &box, data, row, slice, flags);
        });
    Synchronise();
}

// Asynchronous resource reads

HRESULT TvnD3D11DeviceContextThreaded::BeginAsyncRead(ID3D11Resource* resource, UINT subresource)
{
    // The read-back object is attached on this thread first, so a later read Map can check it at
    // once. The worker starts the storage's read under the device lock, in order after the tasks
    // before it.
    TvnD3D1xResource* core = ThreadedCoreOf(resource);
    if (!HasCap(kCapAsyncReads) || core == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    auto data = std::make_shared<Vodir3DAsyncReadData>();
    core->SetAsyncReadData(data);
    Record(
        [&](Writer& w) {
            w.Write(core);
            w.Write(subresource);
            // Construct places a copy of the shared pointer in the task. The worker's Take moves
            // it out, so the task keeps no reference after replay.
            w.Construct<std::shared_ptr<Vodir3DAsyncReadData>>(data);
        },
        [](Threaded& self, Reader& r) -> int32_t {
            TvnD3D1xResource* core = r.Read<TvnD3D1xResource*>();
            // Subresource is read only to keep the reader in step with what was written.
            r.Read<UINT>();
            const auto data = r.Take<std::shared_ptr<Vodir3DAsyncReadData>>();
            if (Vodir3DResourceStorage* storage = core->GetStorage())
            {
                TvnD3D1xDeviceChild::Vodir3DDeviceStLock lock(*self.mImmediate);
                storage->BeginAsyncRead(data);
            }
            return Queue::kTaskDone;
        });
    return S_OK;
}

HRESULT TvnD3D11DeviceContextThreaded::EndAsyncRead(ID3D11Resource* resource)
{
    TvnD3D1xResource* core = ThreadedCoreOf(resource);
    if (!HasCap(kCapAsyncReads) || core == nullptr)
        return DXGI_ERROR_INVALID_CALL;
    // Detaching on this thread makes later read Maps stop using the read-back data straight away.
    // The storage's read is ended on the worker.
    core->SetAsyncReadData(nullptr);
    Record([&](Writer& w) { w.Write(core); },
           [](Threaded& self, Reader& r) -> int32_t {
               TvnD3D1xResource* core = r.Read<TvnD3D1xResource*>();
               if (Vodir3DResourceStorage* storage = core->GetStorage())
               {
                   TvnD3D1xDeviceChild::Vodir3DDeviceStLock lock(*self.mImmediate);
                   storage->EndAsyncRead();
               }
               return Queue::kTaskDone;
           });
    return S_OK;
}

// Queries

void TvnD3D11DeviceContextThreaded::Begin(ID3D11Asynchronous* pAsync)
{
    // A query's held async result is cleared here, before its Begin is recorded.
    if (HasCap(kCapAsyncQueries))
        if (TvnD3D1xAsynchronous* core = ThreadedCoreOf(pAsync))
            core->SetAsyncResult(nullptr);
    Record([&](Writer& w) { w.Write(pAsync); },
           [](Immediate& t, Reader& r) { t.Begin(r.Read<ID3D11Asynchronous*>()); });
}

void TvnD3D11DeviceContextThreaded::End(ID3D11Asynchronous* pAsync)
{
    // The result object is attached on this thread, so GetData with DONOTFLUSH can answer from it
    // without waiting. After the real End, the worker asks the device query to fill that same
    // object. The shared pointer is written even when null, and in that case replay stops after
    // End.
    std::shared_ptr<Vodir3DAsyncQueryData> result;
    if (HasCap(kCapAsyncQueries))
        if (TvnD3D1xAsynchronous* core = ThreadedCoreOf(pAsync))
        {
            result = std::make_shared<Vodir3DAsyncQueryData>();
            core->SetAsyncResult(result);
        }
    Record(
        [&](Writer& w) {
            w.Write(pAsync);
            w.Construct<std::shared_ptr<Vodir3DAsyncQueryData>>(result);
        },
        [](Immediate& t, Reader& r) {
            ID3D11Asynchronous* query = r.Read<ID3D11Asynchronous*>();
            const auto result = r.Take<std::shared_ptr<Vodir3DAsyncQueryData>>();
            t.End(query);
            if (result == nullptr)
                return;
            if (TvnD3D1xAsynchronous* core = ThreadedCoreOf(query))
                if (Vodir3DQuery* deviceQuery = core->GetQuery())
                {
                    TvnD3D1xDeviceChild::Vodir3DDeviceStLock lock(t);
                    deviceQuery->BeginGetDataAsync(result);
                }
        });
}

HRESULT TvnD3D11DeviceContextThreaded::GetData(ID3D11Asynchronous* pAsync, void* pData, UINT DataSize,
                                               UINT GetDataFlags)
{
    // Only the exact DONOTFLUSH flag, together with the capability, is answered without the
    // worker. Everything else is recorded and waited for, and a task that never fit answers
    // E_FAIL.
    if (GetDataFlags == D3D11_ASYNC_GETDATA_DONOTFLUSH && HasCap(kCapAsyncQueries))
        if (TvnD3D1xAsynchronous* core = ThreadedCoreOf(pAsync))
            return core->GetDataAsync(pData, DataSize);
    HRESULT* result = nullptr;
    Record(
        [&](Writer& w) {
            w.Write(pAsync);
            w.Write(pData);
            w.Write(DataSize);
            w.Write(GetDataFlags);
            if (HRESULT* at = w.Place<HRESULT>())
            {
                *at = S_OK;
                result = at;
            }
        },
        [](Immediate& t, Reader& r) {
            ID3D11Asynchronous* query = r.Read<ID3D11Asynchronous*>();
            void* data = r.Read<void*>();
            const UINT size = r.Read<UINT>(), flags = r.Read<UINT>();
            *r.Place<HRESULT>() = t.GetData(query, data, size, flags);
        });
    Synchronise();
    return result != nullptr ? *result : E_FAIL;
}

// Present

HRESULT TvnD3D11DeviceContextThreaded::Present(UINT syncInterval, UINT flags, const DXGI_PRESENT_PARAMETERS* parameters,
                                               TvnD3D1xTexture2D* backBuffer)
{
    // Slots alternate. The first Present moves from -1 to slot 0, the next to slot 1, then back to
    // 0. Each Present also opens a new destruction batch, and its task is posted with wake set.
    const int32_t previous = mCurrentPresentSlot;
    mCurrentPresentSlot = (previous + 1) % 2;
    mDestructionBatch.fetch_add(1, std::memory_order_acq_rel);
    const int32_t slot = mCurrentPresentSlot;
    Record(
        [&](Writer& w) {
            w.Write(syncInterval);
            w.Write(flags);
            w.Write(parameters);
            w.Write(backBuffer);
            w.Write(slot);
        },
        [](Threaded& self, Reader& r) -> int32_t {
            const UINT interval = r.Read<UINT>(), flags = r.Read<UINT>();
            const auto* parameters = r.Read<const DXGI_PRESENT_PARAMETERS*>();
            TvnD3D1xTexture2D* backBuffer = r.Read<TvnD3D1xTexture2D*>();
            const int32_t slot = r.Read<int32_t>();
            // A failed present is not reported: the caller has moved on. Its batch still ends, so the
            // numbering stays in step with the recording side.
            if (FAILED(self.mImmediate->TvnD3D1xDeviceContext::Present(interval, flags, parameters, backBuffer)))
                self.mImmediate->EndBatch();
            // Statistics are stored before the signal, so that whoever waits on this slot reads a
            // finished copy.
            self.mImmediate->GetFrameStatistics(&self.mPresentStatistics[slot]);
            self.mPresentSemaphores[slot].Signal();
            return Queue::kTaskDone;
        },
        true);
    // The first Present has nothing to wait for, and mode 2 never waits. Otherwise each Present
    // waits for the previous one, so recording stays at most one Present ahead. For example, the
    // second Present (slot 1) returns only after the worker signals slot 0.
    if (previous == -1 || mWaitOnPresentMode == 2)
        return S_OK;
    if (mWaitOnPresentMode == 1)
        mPresentSemaphores[previous].Wait();
    else
        Brixwin::EventCallWait(&mPresentSemaphores[previous]).Wait();
    mCompletedPresentSlot = previous;
    return S_OK;
}

// A null pointer is ignored. Before any Present has completed, only gpuFrameTime is set, to -1.
// After that, the call copies the statistics of the Present that was last waited for.
void TvnD3D11DeviceContextThreaded::GetFrameStatistics(FrameStatistics* statistics)
{
    if (statistics == nullptr)
        return;
    if (mCompletedPresentSlot < 0)
        statistics->gpuFrameTime = -1.0f;
    else
        *statistics = mPresentStatistics[mCompletedPresentSlot];
}
