/*
 * Translates a Direct3D 10/11 resource's usage, CPU-access, bind and misc words into the 3D
 * layer's buffer usage, map access, storage flags and binding bits, and maps and unmaps the
 * storage object that holds the bytes. SetUsage must run before the translators, which read only
 * the stored words. Mapping goes through MapBase and UnmapBase, which split on whether the storage
 * is a buffer or a texture. The storage is replaced and destroyed under the device lock. Whether
 * dynamic resources use client storage is decided once per process, from a config key or else from
 * the GPU.
 */
#include "Direct3D/D3D1x/TvnD3D1xResource.h"

#include "Core/CVodirGPU.h"
#include "Core/Vodir3DProfilerItem.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DTexture.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"

#include <mutex>

namespace
{
// Lazily filled cache of the "DynamicResourcesUseClientStorage" key: present records whether the
// key exists, value its boolean.
struct ClientStorageSetting
{
    std::once_flag once;
    bool present = false;
    bool value = false;
};

// Kept on the heap because a std::once_flag cannot be reset or reassigned, so
// ResetClientStorageSettingForTesting swaps in a fresh object instead.
ClientStorageSetting* sClientStorage = new ClientStorageSetting;

// Buffer binding of a constant buffer in the 3D layer.
constexpr uint32_t kConstantBufferBinding = 5;
} // namespace

TvnD3D1xResource::TvnD3D1xResource(TvnD3D1xDevice& device, D3D1x_RESOURCE_DIMENSION dimension,
                                   DXGI_FORMAT format, bool noDeviceReference)
    : TvnD3D1xDeviceChild(device, noDeviceReference, false), mFormat(format), mDimension(dimension)
{
}

// The storage is released while holding the device lock; the async-read data is dropped
// afterwards, outside that lock.
TvnD3D1xResource::~TvnD3D1xResource()
{
    {
        Vodir3DDeviceStLock lock(*this);
        mStorage.reset();
    }
    mAsyncRead.reset();
}

void TvnD3D1xResource::SetStorage(std::unique_ptr<Vodir3DResourceStorage> storage)
{
    Vodir3DDeviceStLock lock(*this);
    mStorage = std::move(storage);
}

void TvnD3D1xResource::SetUsage(D3D1x_USAGE usage, UINT cpuAccessFlags, UINT bindFlags, UINT miscFlags)
{
    mUsage = usage;
    mCPUAccessFlags = cpuAccessFlags;
    mBindFlags = bindFlags;
    mMiscFlags = miscFlags;
}

void TvnD3D1xResource::GetType(D3D1x_RESOURCE_DIMENSION* dimension) const
{
    if (dimension != nullptr)
        *dimension = mDimension;
}

// Write access takes precedence over read. For example, dynamic with write gives 1 and without it
// 3; staging with read only gives 8; default usage with no CPU flags gives 4, while staging with
// none gives 6.
uint32_t TvnD3D1xResource::GetK3DBufferUsage() const
{
    const bool write = (mCPUAccessFlags & D3D11_CPU_ACCESS_WRITE) != 0;
    const bool read = (mCPUAccessFlags & D3D11_CPU_ACCESS_READ) != 0;
    switch (mUsage)
    {
        case D3D11_USAGE_IMMUTABLE:
            return 6;
        case D3D11_USAGE_DYNAMIC:
            return write ? 1 : 3;
        case D3D11_USAGE_STAGING:
            return write ? 7 : read ? 8 : 6;
        default:
            return write ? 7 : read ? 8 : 4;
    }
}

// Read sets bit 1 and write sets bit 2, so read plus write yields 3 and no CPU access yields 0.
uint32_t TvnD3D1xResource::GetK3DMapAccess() const
{
    uint32_t access = 0;
    if (mCPUAccessFlags & D3D11_CPU_ACCESS_READ)
        access |= 1;
    if (mCPUAccessFlags & D3D11_CPU_ACCESS_WRITE)
        access |= 2;
    return access;
}

void TvnD3D1xResource::ResetClientStorageSettingForTesting()
{
    delete sClientStorage;
    sClientStorage = new ClientStorageSetting;
}

// A present config key overrides detection in both directions. Without the key, client storage is
// used only on the OpenGL APIs with an AMD card on the Mesa provider; no 3D-layer device means
// false.
bool TvnD3D1xResource::UseClientStorage() const
{
    ClientStorageSetting& setting = *sClientStorage;
    std::call_once(setting.once,
                   [&setting]
                   {
                       setting.present = TvnD3DConfigRegistry::Has("DynamicResourcesUseClientStorage");
                       setting.value = setting.present &&
                                       TvnD3DConfigRegistry::GetBoolean("DynamicResourcesUseClientStorage");
                   });
    if (setting.present)
        return setting.value;
    const Vodir3DDevice* device = GetDevice().GetVodir3DDevice();
    if (device == nullptr)
        return false;
    const Vodir3D::API api = device->GetAPI();
    return (api == Vodir3D::API::OpenGL || api == Vodir3D::API::OpenGLAlternate) && device->IsAMDCard() &&
           device->GetGPU().provider == CVodirGPU::kProviderMesa;
}

// CPU bits and usage bits combine. For example, staging with read gives 0x2 | 0x49 = 0x4B, and
// dynamic with write and client storage gives 0x4 | 0x8 = 0xC.
uint32_t TvnD3D1xResource::GetK3DBufferStorageFlags() const
{
    uint32_t flags = 0;
    if (mCPUAccessFlags & D3D11_CPU_ACCESS_READ)
        flags |= 0x2;
    if (mCPUAccessFlags & D3D11_CPU_ACCESS_WRITE)
        flags |= 0x4;
    switch (mUsage)
    {
        case D3D11_USAGE_DEFAULT:
            flags |= 0x1;
            break;
        case D3D11_USAGE_IMMUTABLE:
            flags |= 0x100;
            break;
        case D3D11_USAGE_STAGING:
            flags |= 0x49;
            break;
        case D3D11_USAGE_DYNAMIC:
            if (UseClientStorage())
                flags |= 0x8;
            break;
        default:
            break;
    }
    // Misc bit 31 adds 0x80 independently of usage.
    if (mMiscFlags & kD3D1xResourceMiscHighBit)
        flags |= 0x80;
    return flags;
}

// Each Direct3D bind bit maps to one 3D-layer bit through the table, so a vertex plus index buffer
// yields 0x10 | 0x20 = 0x30. The draw-indirect misc flag adds 0x100.
uint32_t TvnD3D1xResource::GetK3DResourceBinding() const
{
    static constexpr struct
    {
        uint32_t d3d;
        uint32_t k3d;
    } kBits[] = {{D3D11_BIND_SHADER_RESOURCE, 0x1},  {D3D11_BIND_UNORDERED_ACCESS, 0x2},
                 {D3D11_BIND_DEPTH_STENCIL, 0x4},    {D3D11_BIND_RENDER_TARGET, 0x8},
                 {D3D11_BIND_VERTEX_BUFFER, 0x10},   {D3D11_BIND_INDEX_BUFFER, 0x20},
                 {D3D11_BIND_CONSTANT_BUFFER, 0x40}, {D3D11_BIND_STREAM_OUTPUT, 0x80}};
    uint32_t binding = 0;
    for (const auto& bit : kBits)
        if (mBindFlags & bit.d3d)
            binding |= bit.k3d;
    if (mMiscFlags & D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS)
        binding |= 0x100;
    return binding;
}

HRESULT TvnD3D1xResource::MapBase(UINT subresource, D3D1x_MAP type, UINT mapFlags, const D3D1x_BOX* box,
                                  D3D1x_MAPPED_SUBRESOURCE* mapped)
{
    // Rejects a null output, a resource without storage, or a subresource index at or past the
    // count set by SetTotalSubresources.
    if (mapped == nullptr || mStorage == nullptr || subresource >= mTotalSubresources)
        return E_INVALIDARG;
    const uint32_t map = TvnD3D1x::GetK3DBufferMap(type, mapFlags);
    void* data = nullptr;
    UINT rowPitch = 0;
    UINT depthPitch = 0;
    if (mStorage->GetResourceType() == Vodir3D::ResourceType::Buffer)
    {
        auto& buffer = static_cast<Vodir3DBuffer&>(*mStorage);
        const unsigned long offset = box != nullptr ? box->left : 0;
        // Buffers use only the box's x range: left 16 and right 48 map 32 bytes from offset 16.
        // With no box, or right not past left, the size passed is 0.
        const unsigned long size = box != nullptr && box->right > box->left ? box->right - box->left : 0;
        data = buffer.Map(map, offset, size);
        rowPitch = GetRowPitchForSubresource(subresource);
    }
    else
    {
        auto& texture = static_cast<Vodir3DTexture&>(*mStorage);
        CVodirVector3<unsigned> origin(0, 0, 0);
        CVodirVector3<unsigned> size(0, 0, 0);
        if (box != nullptr)
        {
            // Checked before subtracting because the sizes are unsigned, and an inverted box would
            // wrap to a huge extent.
            if (box->right < box->left || box->bottom < box->top || box->back < box->front)
                return E_INVALIDARG;
            origin = CVodirVector3<unsigned>(box->left, box->top, box->front);
            size = CVodirVector3<unsigned>(box->right - box->left, box->bottom - box->top,
                                           box->back - box->front);
        }
        unsigned row = 0;
        unsigned slice = 0;
        data = texture.MapBase(subresource, map, origin, size, row, slice);
        // A zero pitch from the texture falls back to the subclass's per-subresource pitch, which
        // is 0 unless overridden.
        rowPitch = row != 0 ? row : GetRowPitchForSubresource(subresource);
        depthPitch = slice;
    }
    if (depthPitch == 0)
        depthPitch = GetDepthPitchForSubresource(subresource);
    // The output is filled even when mapping fails, so the caller always sees the pitches.
    mapped->pData = data;
    mapped->RowPitch = rowPitch;
    mapped->DepthPitch = depthPitch;
    // A null pointer from the storage is reported as still drawing, not as a hard error.
    if (data == nullptr)
        return DXGI_ERROR_WAS_STILL_DRAWING;
    // Maps of buffers bound as constant buffers add their row pitch to the device's UBO-map
    // profiler stat, when that stat exists.
    if (mStorage->GetResourceType() == Vodir3D::ResourceType::Buffer &&
        static_cast<Vodir3DBuffer&>(*mStorage).GetBufferBinding() == kConstantBufferBinding)
    {
        if (auto* item = GetDevice().GetProfilerItem(TvnD3D1xDevice::kStatUBOMap))
            item->value += rowPitch;
    }
    return S_OK;
}

// Buffers unmap regardless of the index; textures unmap only an index inside the subresource
// count.
void TvnD3D1xResource::UnmapBase(UINT subresource)
{
    if (mStorage == nullptr)
        return;
    if (mStorage->GetResourceType() == Vodir3D::ResourceType::Buffer)
        static_cast<Vodir3DBuffer&>(*mStorage).Unmap();
    else if (subresource < mTotalSubresources)
        static_cast<Vodir3DTexture&>(*mStorage).UnmapBase(subresource);
}

bool TvnD3D1xResource::GetAsyncReadData(UINT subresource, D3D1x_MAPPED_SUBRESOURCE* out) const
{
    if (mAsyncRead == nullptr || out == nullptr)
        return false;
    Vodir3DAsyncReadData::MapInfo info;
    if (!mAsyncRead->GetAsyncReadData(subresource, info))
        return false;
    out->pData = info.data;
    // Zero pitches from the async read fall back to the subclass's computed pitches, as in
    // MapBase.
    out->RowPitch = info.rowPitch != 0 ? info.rowPitch : GetRowPitchForSubresource(subresource);
    out->DepthPitch = info.slicePitch != 0 ? info.slicePitch : GetDepthPitchForSubresource(subresource);
    return true;
}

void TvnD3D1xResource::AdvanceToFutureInstance()
{
    if (mStorage == nullptr)
        return;
    // The lock is taken only after confirming storage exists.
    Vodir3DDeviceStLock lock(*this);
    mStorage->AdvanceToFutureInstance();
}

void TvnD3D1xResource::ResetDiscardInstances()
{
    if (mStorage != nullptr)
        mStorage->ResetDiscardInstances();
}
