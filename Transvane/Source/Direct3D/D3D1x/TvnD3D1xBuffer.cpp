/*
 * Builds the 3D-layer storage behind a Direct3D 10/11 buffer and routes CPU reads and writes to
 * it. InitMembers runs from the constructor, or from a caller that fills mDesc itself. It may
 * widen a structured buffer's stride to a multiple of 16, picks a buffer binding from the bind
 * flags and hands off to CreateBufferStorage. Once a buffer is repacked, MapBase and UnmapBase go
 * through a packed shadow copy and UpdateSubresource splits writes per element, while copies
 * between buffers move the stored bytes. mPackedStride, set in InitMembers, is what every later
 * path checks.
 */
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"

#include "Core/Vodir3DProfilerItem.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t kConstantBufferBinding = 5;
// Capability: structured buffers have a binding of their own.
constexpr unsigned kCapStructuredBufferBinding = 41;
constexpr uint32_t kFutureMap = 0x80;

// A box with any zero or negative extent holds no bytes; for example, left 8 and right 8 is empty.
bool IsEmptyBox(const D3D1x_BOX& box)
{
    return box.top >= box.bottom || box.left >= box.right || box.front >= box.back;
}
} // namespace

TvnD3D1xBuffer::TvnD3D1xBuffer(TvnD3D1xDevice& device, const D3D1x_BUFFER_DESC* desc,
                               const D3D1x_SUBRESOURCE_DATA* initialData, bool noDeviceReference)
    : TvnD3D1xResource(device, D3D11_RESOURCE_DIMENSION_BUFFER, DXGI_FORMAT_UNKNOWN, noDeviceReference)
{
    if (desc != nullptr)
    {
        mDesc = *desc;
        InitMembers(initialData);
    }
}

TvnD3D1xBuffer::~TvnD3D1xBuffer() = default;

bool TvnD3D1xBuffer::IsRepacked() const
{
    // mPackedStride is zero when repacking never ran. It equals the stored stride when that stride
    // was already a multiple of 16, so only a widened stride counts. For example, packed 12
    // against stored 16 is repacked, while 32 against 32 is not.
    return mPackedStride != 0 && mPackedStride != mDesc.StructureByteStride;
}

UINT TvnD3D1xBuffer::ElementCount() const
{
    // A zero stride means the buffer has no elements. A trailing partial element is dropped by the
    // integer division.
    return mDesc.StructureByteStride != 0 ? mDesc.ByteWidth / mDesc.StructureByteStride : 0;
}

Vodir3DBuffer* TvnD3D1xBuffer::GetBufferStorage() const
{
    return static_cast<Vodir3DBuffer*>(GetStorage());
}

void TvnD3D1xBuffer::InitMembers(const D3D1x_SUBRESOURCE_DATA* initialData)
{
    std::unique_ptr<uint8_t[]> repacked;
    if (IsStructured() && sAlignStructuredBuffers)
    {
        // This records the application's stride before any widening, so mPackedStride keeps the
        // original value after mDesc is rewritten below.
        mPackedStride = mDesc.StructureByteStride;
        const UINT stride = mDesc.StructureByteStride;
        if (stride != 0 && stride % 16 != 0)
        {
            const UINT count = mDesc.ByteWidth / stride;
            // Rounds the stride up to the next multiple of 16, in 64 bits. Stride 20 gives (20 +
            // 15) / 16 * 16 = 32, so 10 elements need 320 bytes instead of 200.
            const uint64_t padded = (uint64_t(stride) + 15) / 16 * 16;
            // Padding that would take the buffer past 4 GiB leaves it without storage: the front refuses it.
            if (padded > UINT32_MAX || uint64_t(count) * padded > UINT32_MAX)
                return;
            mDesc.StructureByteStride = UINT(padded);
            // ByteWidth is rebuilt from whole elements, so bytes past the last full element are
            // not kept.
            mDesc.ByteWidth = UINT(count * padded);
            // Initial data is spread out one element at a time. The gap bytes in each padded
            // element stay zero because make_unique value-initialises the array.
            if (initialData != nullptr && initialData->pSysMem != nullptr)
            {
                repacked = std::make_unique<uint8_t[]>(size_t(count) * padded);
                const auto* source = static_cast<const uint8_t*>(initialData->pSysMem);
                for (UINT i = 0; i < count; ++i)
                    std::memcpy(repacked.get() + size_t(i) * padded, source + size_t(i) * stride, stride);
            }
        }
    }

    SetTotalSubresources(1);
    // SetUsage receives the description after any widening.
    SetUsage(mDesc.Usage, mDesc.CPUAccessFlags, mDesc.BindFlags, mDesc.MiscFlags);

    // The first bind flag found, in this order, decides the binding: constant, vertex, index,
    // shader-resource or unordered-access, then stream output. A buffer with both vertex and index
    // flags therefore gets 1. Structured views get 10 only when the device reports
    // kCapStructuredBufferBinding, and 9 otherwise.
    uint32_t binding = 1;
    const UINT bind = mDesc.BindFlags;
    if (bind == 0)
        binding = 1;
    else if (bind & D3D11_BIND_CONSTANT_BUFFER)
        binding = kConstantBufferBinding;
    else if (bind & D3D11_BIND_VERTEX_BUFFER)
        binding = 1;
    else if (bind & D3D11_BIND_INDEX_BUFFER)
        binding = 2;
    else if (bind & (D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE))
        binding =
            IsStructured() && GetDevice().GetVodir3DDevice()->GetCapBits().test(kCapStructuredBufferBinding)
                ? 10
                : 9;
    else if (bind & D3D11_BIND_STREAM_OUTPUT)
        binding = 6;

    // Repacked bytes take priority over the caller's data. With neither, the storage is created
    // without contents.
    const void* data = repacked ? repacked.get() : initialData != nullptr ? initialData->pSysMem : nullptr;
    CreateBufferStorage(binding, mDesc.ByteWidth, data);
}

void TvnD3D1xBuffer::CreateBufferStorage(uint32_t bufferBinding, uint64_t size, const void* data)
{
    // This thread's one-shot placement request belongs to this creation alone.
    TvnD3D1xResource* placedIn = nullptr;
    unsigned placedAt = 0;
    TvnD3D1x::GetAndClearPlacedBuffer(placedIn, placedAt);
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.mapAccess = GetK3DMapAccess();
    desc.binding = GetK3DResourceBinding();
    desc.usage = GetK3DBufferUsage();
    desc.storageFlags = GetK3DBufferStorageFlags();
    desc.bufferBinding = bufferBinding;
    desc.size = size;
    // The storage takes the object's name as it stands at creation; UpdateName renames it later.
    SetStorage(GetDevice().GetVodir3DDevice()->CreateBuffer(desc, data, GetName(), true));
}

HRESULT TvnD3D1xBuffer::MapBase(UINT subresource, D3D1x_MAP type, UINT mapFlags, const D3D1x_BOX* box,
                                D3D1x_MAPPED_SUBRESOURCE* mapped)
{
    // A buffer kept in the application's layout uses the shared resource path unchanged.
    if (!IsRepacked())
        return TvnD3D1xResource::MapBase(subresource, type, mapFlags, box, mapped);
    Vodir3DBuffer* buffer = GetBufferStorage();
    if (mapped == nullptr || buffer == nullptr || subresource != 0)
        return E_INVALIDARG;

    // Type and flags are saved because UnmapBase needs them to choose how to write the shadow
    // back.
    mSavedMapType = type;
    mSavedMapFlags = mapFlags;
    const UINT count = ElementCount();
    const UINT padded = mDesc.StructureByteStride;
    // The shadow has the packed size the application expects: 10 elements of stride 20 take 200
    // bytes, while the storage holds 320.
    mMapShadow = std::make_unique<uint8_t[]>(size_t(count) * mPackedStride);
    mapped->pData = mMapShadow.get();
    mapped->RowPitch = mDesc.ByteWidth;
    mapped->DepthPitch = 0;

    // Every map but a discard starts from the stored elements, so the ones the caller leaves alone keep their
    // bytes when they are written back.
    if (type != D3D11_MAP_WRITE_DISCARD)
    {
        // A read map pulls in the padded elements, passing the do-not-wait request on. A null
        // result frees the shadow and is reported as still drawing.
        const auto* stored = static_cast<const uint8_t*>(
            buffer->Map(Vodir3D::kBufferMapRead | (mapFlags & D3D11_MAP_FLAG_DO_NOT_WAIT ? 0x10 : 0), 0, 0));
        if (stored == nullptr)
        {
            mMapShadow.reset();
            mapped->pData = nullptr;
            return DXGI_ERROR_WAS_STILL_DRAWING;
        }
        // Only the first mPackedStride bytes of each padded element are copied, so the padding is
        // dropped.
        for (UINT i = 0; i < count; ++i)
            std::memcpy(mMapShadow.get() + size_t(i) * mPackedStride, stored + size_t(i) * padded,
                        mPackedStride);
        buffer->Unmap();
    }
    return S_OK;
}

void TvnD3D1xBuffer::UnmapBase(UINT subresource)
{
    if (!IsRepacked())
    {
        TvnD3D1xResource::UnmapBase(subresource);
        return;
    }
    Vodir3DBuffer* buffer = GetBufferStorage();
    if (mMapShadow == nullptr || buffer == nullptr)
        return;
    // A read-only map has nothing to write back.
    if (mSavedMapType != D3D11_MAP_READ)
    {
        // The write-back waits: the caller's bytes must not be lost.
        auto* stored = static_cast<uint8_t*>(buffer->Map(
            TvnD3D1x::GetK3DBufferMap(mSavedMapType, mSavedMapFlags & ~D3D11_MAP_FLAG_DO_NOT_WAIT), 0, 0));
        // When the write map returns null, nothing is copied; the shadow is released below either
        // way.
        if (stored != nullptr)
        {
            const UINT count = ElementCount();
            const UINT padded = mDesc.StructureByteStride;
            for (UINT i = 0; i < count; ++i)
                std::memcpy(stored + size_t(i) * padded, mMapShadow.get() + size_t(i) * mPackedStride,
                            mPackedStride);
            buffer->Unmap();
        }
    }
    // Releasing the shadow ends the map, so a second UnmapBase returns at the null check above.
    mMapShadow.reset();
}

HRESULT TvnD3D1xBuffer::MapFutureInstance(D3D1x_MAP type, UINT mapFlags, const D3D1x_BOX& box,
                                          D3D1x_MAPPED_SUBRESOURCE* mapped)
{
    // Partial-range maps are refused for repacked buffers, because their application offsets
    // differ from the stored ones.
    if (IsRepacked())
        return E_NOTIMPL;
    Vodir3DBuffer* buffer = GetBufferStorage();
    if (mapped == nullptr || buffer == nullptr || box.right < box.left)
        return E_INVALIDARG;
    // Only the range from left to right is mapped: left 64 and right 96 map 32 bytes starting at
    // offset 64. A right equal to left passes the check with a length of zero.
    void* data =
        buffer->Map(TvnD3D1x::GetK3DBufferMap(type, mapFlags) | kFutureMap, box.left, box.right - box.left);
    mapped->pData = data;
    mapped->RowPitch = mDesc.ByteWidth;
    mapped->DepthPitch = 0;
    // A null result from the 3D layer gives E_ABORT here, unlike the still-drawing result in
    // MapBase.
    return data != nullptr ? S_OK : E_ABORT;
}

void TvnD3D1xBuffer::CopyResource(TvnD3D1xResource* source)
{
    Vodir3DBuffer* destination = GetBufferStorage();
    // A source that is not a buffer, or missing storage on either side, makes the copy do nothing.
    if (source == nullptr || !source->IsBuffer() || destination == nullptr)
        return;
    // The stored bytes are copied as they are, padding included.
    if (Vodir3DBuffer* from = static_cast<TvnD3D1xBuffer*>(source)->GetBufferStorage())
        destination->CopyResource(*from);
}

void TvnD3D1xBuffer::CopySubresourceRegion(UINT dstSubresource, UINT dstX, UINT, UINT,
                                           TvnD3D1xResource* source, UINT srcSubresource,
                                           const D3D1x_BOX* box, UINT)
{
    if (source == nullptr || !source->IsBuffer() || dstSubresource != 0 || srcSubresource != 0)
        return;
    if (box != nullptr && IsEmptyBox(*box))
        return;
    Vodir3DBuffer* destination = GetBufferStorage();
    Vodir3DBuffer* from = static_cast<TvnD3D1xBuffer*>(source)->GetBufferStorage();
    if (destination == nullptr || from == nullptr)
        return;
    const uint64_t sourceOffset = box != nullptr ? box->left : 0;
    // Without a box, the whole source goes to dstX. With one, left 16 and right 48 copy 32 bytes
    // from source offset 16. These offsets are measured in stored bytes.
    const uint64_t size = box != nullptr ? uint64_t(box->right) - box->left : from->GetSize();
    // A region that leaves either buffer is dropped whole.
    if (sourceOffset + size > from->GetSize() || uint64_t(dstX) + size > destination->GetSize())
        return;
    destination->CopySubData(*from, sourceOffset, dstX, size);
}

void TvnD3D1xBuffer::UpdateSubresource(UINT dstSubresource, const D3D1x_BOX* box, const void* data, UINT,
                                       UINT, UINT)
{
    Vodir3DBuffer* buffer = GetBufferStorage();
    if (buffer == nullptr || data == nullptr || dstSubresource != 0)
        return;
    if (box != nullptr && IsEmptyBox(*box))
        return;
    // Offsets and sizes are the application's: packed bytes for a repacked buffer.
    const uint64_t width = IsRepacked() ? uint64_t(ElementCount()) * mPackedStride : mDesc.ByteWidth;
    const uint64_t offset = box != nullptr ? box->left : 0;
    // With no box, the whole application-visible width is written; for ten 20-byte elements that
    // is 200 packed bytes.
    const uint64_t size = box != nullptr ? uint64_t(box->right) - box->left : width;
    if (offset + size > width)
        return;
    if (!IsRepacked())
    {
        buffer->BufferSubData(offset, size, data);
    }
    else
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        const uint64_t padded = mDesc.StructureByteStride;
        // Each pass writes at most the rest of one element. With packed stride 20 and padded
        // stride 32, offset 15 and size 30 give chunks of 5 bytes to stored 15, 20 to stored 32,
        // then 5 to stored 64.
        for (uint64_t at = offset; at < offset + size;)
        {
            const uint64_t element = at / mPackedStride;
            const uint64_t within = at - element * mPackedStride;
            const uint64_t chunk = std::min<uint64_t>(mPackedStride - within, offset + size - at);
            buffer->BufferSubData(element * padded + within, chunk, bytes + (at - offset));
            at += chunk;
        }
    }
    // Only constant-buffer storage adds to the UBO sub-data statistic, counted in application
    // bytes.
    if (buffer->GetBufferBinding() == kConstantBufferBinding)
    {
        if (auto* item = GetDevice().GetProfilerItem(TvnD3D1xDevice::kStatUBOSubData))
            item->value += size;
    }
}

void TvnD3D1xBuffer::UpdateName()
{
    // Before the storage exists there is nothing to rename; CreateBufferStorage uses whatever name
    // is current at that time.
    if (GetStorage() == nullptr)
        return;
    Vodir3DDeviceStLock lock(*this);
    GetStorage()->SetName(GetName());
}

bool TvnD3D1xBuffer::IsBound(TvnD3D1xDeviceContext* context) const
{
    // A null context counts as not bound.
    return context != nullptr && context->HasBound(this);
}
