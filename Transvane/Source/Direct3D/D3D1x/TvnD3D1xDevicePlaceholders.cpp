/*
 * Creates and destroys a device's placeholder resources: tiny zero-filled textures, two zero
 * buffers and shader views onto them. Each row of kTextures describes one texture.
 * CreatePlaceholderObjects walks those rows and skips any slot that is already filled or whose
 * capability bit is clear, so a repeated call only adds what is still missing.
 * DestroyPlaceholderObjects releases the views under the device context lock before deleting the
 * textures and buffers they point into. It then nulls every pointer, which lets a later
 * CreatePlaceholderObjects build the set again.
 */
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DResource.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xTexture.h"
#include "Direct3D/DXGI/TvnDXGI.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"

#include <vector>

namespace
{
using RT = Vodir3D::ResourceType;

// Capabilities: cube-map arrays, multisample arrays, typed buffer views.
constexpr unsigned kCapMultisampleArrays = 13;

// Sixteen zero bytes shared as initial data: one 4-byte R8G8B8A8 texel per subresource, and the
// full contents of the 16-byte buffer.
const uint8_t zeroTextureData[16] = {};

// One placeholder texture: its device slot, the view type and format, and the creation parameters.
// The texture is always 1x1 (and 1 deep when volume is set).
struct TextureSpec
{
    TvnD3D1xDevice::Placeholder which;
    RT viewType;
    DXGI_FORMAT format;
    UINT arraySize;
    UINT samples;
    UINT usage;
    UINT bind;
    UINT misc;
    bool volume;
    unsigned requiredCap; // 0: none
};

constexpr UINT kSRV = D3D11_BIND_SHADER_RESOURCE;
constexpr UINT kRTSRV = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
constexpr UINT kDSSRV = D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;

// Each cube row uses six layers per cube, so the cube array's 12 layers hold two cubes. The depth
// row and the multisample rows (4 samples) use default usage and get no initial data. Every other
// row is immutable and is filled from zeroTextureData.
const TextureSpec kTextures[] = {
    {TvnD3D1xDevice::kPlaceholder2DUnorm, RT::Texture2D, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1,
     D3D11_USAGE_IMMUTABLE, kSRV, 0, false, 0},
    {TvnD3D1xDevice::kPlaceholder2DUint, RT::Texture2D, DXGI_FORMAT_R8G8B8A8_UINT, 1, 1,
     D3D11_USAGE_IMMUTABLE, kSRV, 0, false, 0},
    {TvnD3D1xDevice::kPlaceholder2DSint, RT::Texture2D, DXGI_FORMAT_R8G8B8A8_SINT, 1, 1,
     D3D11_USAGE_IMMUTABLE, kSRV, 0, false, 0},
    {TvnD3D1xDevice::kPlaceholderDepth, RT::Texture2D, DXGI_FORMAT_D32_FLOAT, 1, 1, D3D11_USAGE_DEFAULT,
     kDSSRV, 0, false, 0},
    {TvnD3D1xDevice::kPlaceholderCube, RT::TextureCube, DXGI_FORMAT_R8G8B8A8_UNORM, 6, 1,
     D3D11_USAGE_IMMUTABLE, kSRV, D3D11_RESOURCE_MISC_TEXTURECUBE, false, 0},
    {TvnD3D1xDevice::kPlaceholderCubeArray, RT::TextureCubeArray, DXGI_FORMAT_R8G8B8A8_UNORM, 12, 1,
     D3D11_USAGE_IMMUTABLE, kSRV, D3D11_RESOURCE_MISC_TEXTURECUBE, false, kCapCubeArrays},
    {TvnD3D1xDevice::kPlaceholder2DMS, RT::Texture2DMS, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 4, D3D11_USAGE_DEFAULT,
     kRTSRV, 0, false, 0},
    {TvnD3D1xDevice::kPlaceholder2DArray, RT::Texture2DArray, DXGI_FORMAT_R8G8B8A8_UNORM, 2, 1,
     D3D11_USAGE_IMMUTABLE, kSRV, 0, false, 0},
    {TvnD3D1xDevice::kPlaceholder2DMSArray, RT::Texture2DMSArray, DXGI_FORMAT_R8G8B8A8_UNORM, 2, 4,
     D3D11_USAGE_DEFAULT, kRTSRV, 0, false, kCapMultisampleArrays},
    {TvnD3D1xDevice::kPlaceholder3DUnorm, RT::Texture3D, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1,
     D3D11_USAGE_IMMUTABLE, kSRV, 0, true, 0},
    {TvnD3D1xDevice::kPlaceholder3DUint, RT::Texture3D, DXGI_FORMAT_R8G8B8A8_UINT, 1, 1,
     D3D11_USAGE_IMMUTABLE, kSRV, 0, true, 0},
    {TvnD3D1xDevice::kPlaceholder3DSint, RT::Texture3D, DXGI_FORMAT_R8G8B8A8_SINT, 1, 1,
     D3D11_USAGE_IMMUTABLE, kSRV, 0, true, 0},
};

// Builds a shader-resource view description covering elements or layers [0, count), with one layer
// and one mip level.
Vodir3DResourceViewDesc ShaderView(RT type, Vodir3D::Format format, uint64_t count)
{
    Vodir3DResourceViewDesc desc;
    desc.first = 0;
    desc.count = count;
    desc.firstLayer = 0;
    desc.layerCount = 1;
    desc.binding = Vodir3D::kBindShaderResource;
    desc.SetFormat(format);
    desc.firstMip = 0;
    desc.mipCount = 1;
    desc.type = type;
    return desc;
}
} // namespace

void TvnD3D1xDevice::CreatePlaceholderObjects()
{
    const std::bitset<64>& caps = GetVodir3DDevice()->GetCapBits();
    for (const TextureSpec& spec : kTextures)
    {
        // A slot that is already filled keeps its texture. A nonzero requiredCap the device lacks
        // leaves the slot null, and no view is made for it.
        if (mPlaceholderTextures[spec.which] != nullptr ||
            (spec.requiredCap != 0 && !caps.test(spec.requiredCap)))
            continue;
        const bool withData = spec.usage == D3D11_USAGE_IMMUTABLE;
        // One entry per array layer, all aimed at the same zero texel, with row and slice pitch 4.
        // A cube (arraySize 6) gets six identical entries.
        std::vector<D3D1x_SUBRESOURCE_DATA> data(spec.arraySize,
                                                 D3D1x_SUBRESOURCE_DATA{zeroTextureData, 4, 4});
        TvnD3D1xResource* texture = nullptr;
        if (spec.volume)
        {
            const D3D1x_TEXTURE3D_DESC desc{1, 1, 1, 1, spec.format, spec.usage, spec.bind, 0, 0, 0};
            texture = new TvnD3D1xTexture3D(*this, desc, withData ? data.data() : nullptr, true);
        }
        else
        {
            const D3D1x_TEXTURE2D_DESC desc{
                1, 1,         1, spec.arraySize, spec.format, {spec.samples, 0}, spec.usage, spec.bind,
                0, spec.misc, 0};
            texture = new TvnD3D1xTexture2D(*this, desc, withData ? data.data() : nullptr, true);
        }
        mPlaceholderTextures[spec.which] = texture;
        // A texture without storage keeps its slot but gets no view. The view count is arraySize,
        // so the cube view spans 6 layers.
        if (Vodir3DResourceStorage* storage = texture->GetStorage())
            mPlaceholderViews[spec.which] = storage->CreateResourceView(
                ShaderView(spec.viewType, TvnDXGI::GetVodir3DFormat(spec.format), spec.arraySize));
    }

    // A 16-byte zero shader-resource buffer. Its untyped view is always made once storage exists;
    // the typed R8G8B8A8 view is made only when the device reports the typed-buffer capability.
    if (mPlaceholderBuffers[0] == nullptr)
    {
        const D3D1x_BUFFER_DESC desc{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, 0, 0, 16};
        const D3D1x_SUBRESOURCE_DATA data{zeroTextureData, 0, 0};
        mPlaceholderBuffers[0] = new TvnD3D1xBuffer(*this, &desc, &data, true);
        if (Vodir3DResourceStorage* storage = mPlaceholderBuffers[0]->GetStorage())
        {
            if (caps.test(kCapTypedBuffers))
                mPlaceholderViews[kPlaceholderBufferTyped] = storage->CreateResourceView(
                    ShaderView(RT::TextureBuffer, TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_R8G8B8A8_UNORM), 16));
            mPlaceholderViews[kPlaceholderBufferUntyped] =
                storage->CreateResourceView(ShaderView(RT::Buffer, Vodir3D::Format::UNKNOWN, 16));
        }
    }
    // An immutable zero vertex buffer, sized by the storage calculation for a row of 32
    // R32G32B32A32 texels.
    if (mPlaceholderBuffers[1] == nullptr)
    {
        const UINT size =
            UINT(TvnDXGI::CalculateStorageForFormat(DXGI_FORMAT_R32G32B32A32_TYPELESS, 32, 1, 1));
        const std::vector<uint8_t> zeros(size, 0);
        const D3D1x_BUFFER_DESC desc{size, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, size};
        const D3D1x_SUBRESOURCE_DATA data{zeros.data(), 0, 0};
        mPlaceholderBuffers[1] = new TvnD3D1xBuffer(*this, &desc, &data, true);
    }
}

void TvnD3D1xDevice::DestroyPlaceholderObjects()
{
    {
        // The views are reset under the context lock when a 3D device exists; without one they are
        // reset unlocked.
        Vodir3DDevice* device = GetVodir3DDevice();
        if (device != nullptr)
            device->LockContext();
        for (auto& view : mPlaceholderViews)
            view.reset();
        if (device != nullptr)
            device->UnlockContext();
    }
    // The resources are deleted only after every view onto them is gone. Each pointer is nulled so
    // the null checks in CreatePlaceholderObjects see the slot as empty.
    for (TvnD3D1xResource*& texture : mPlaceholderTextures)
    {
        delete texture;
        texture = nullptr;
    }
    for (TvnD3D1xBuffer*& buffer : mPlaceholderBuffers)
    {
        delete buffer;
        buffer = nullptr;
    }
}
