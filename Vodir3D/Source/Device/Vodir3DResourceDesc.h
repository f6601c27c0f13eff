#pragma once

#include "Core/Vodir3DFormat.h"

#include <cstdint>

namespace Vodir3D
{
enum class ResourceType : uint32_t
{
    None = 0,
    Texture1D = 1,
    Texture1DArray = 2,
    Texture2D = 3,
    Texture2DArray = 4,
    Texture2DMS = 5,
    Texture2DMSArray = 6,
    TextureCube = 7,
    TextureCubeArray = 8,
    Texture3D = 9,
    TextureBuffer = 10,
    Buffer = 11,
};

// Bit set of what a resource is bound as.
enum ResourceBinding : uint32_t
{
    kBindShaderResource = 0x1,
    kBindUnorderedAccess = 0x2,
    kBindDepthStencil = 0x4,
    kBindRenderTarget = 0x8,
    kBindIndexBuffer = 0x20,
    kBindConstantBuffer = 0x40,
    kBindStreamOutput = 0x80,
    kBindIndirectArguments = 0x100,
};

// Bit set of map requests; the backend defines all but the read map.
enum BufferMap : uint32_t
{
    kBufferMapRead = 8,
    // The write maps of the on-screen tools, numbered as the Metal backend reads them.
    kBufferMapWriteDiscard = 0x5,
    kBufferMapWriteNoOverwrite = 0x6,
};

enum BufferStorageFlags : uint32_t
{
    kStorageCPURead = 0x2,
    kStorageCPUWrite = 0x4,
    kStorageHostRequested = 0x10,
    kStorageStaging = 0x40,
};

enum TextureFlags : uint32_t
{
    kTextureAutoGenerateMips = 0x1,
    kTexturePixelFormatViews = 0x2,
    kTextureMemoryless = 0x4,
};
} // namespace Vodir3D

struct Vodir3DResourceStorageDesc
{
    Vodir3D::ResourceType type = Vodir3D::ResourceType::None;
    uint32_t mapAccess = 0; // 0: never mapped
    uint32_t binding = 0;   // Vodir3D::ResourceBinding bits
    uint32_t usage = 0;
    uint32_t storageFlags = 0; // Vodir3D::BufferStorageFlags
};
static_assert(sizeof(Vodir3DResourceStorageDesc) == 20);

struct Vodir3DBufferDesc : Vodir3DResourceStorageDesc
{
    uint32_t bufferBinding = 0;
    uint64_t size = 0;
};
static_assert(sizeof(Vodir3DBufferDesc) == 32);

struct Vodir3DTextureDesc : Vodir3DResourceStorageDesc
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t sampleCount = 0;
    uint32_t mipCount = 0;
    uint32_t arraySize = 0; // 6 for a cube
    uint16_t format = 0;    // Vodir3D::Format
    uint16_t reserved = 0;  // padding, kept zero
    uint32_t flags = 0;     // Vodir3D::TextureFlags

    Vodir3D::Format GetFormat() const { return Vodir3D::Format(format); }
    void SetFormat(Vodir3D::Format value) { format = uint16_t(value); }
};
static_assert(sizeof(Vodir3DTextureDesc) == 52);

// Initial data of one sub-resource.
struct Vodir3DSubresourceDataDesc
{
    const void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
};

// Also a hash key as raw bytes; it has no padding.
struct Vodir3DResourceViewDesc
{
    uint64_t first = 0; // first slice or element
    uint64_t count = 0; // slice or element count
    uint32_t firstLayer = 0;
    uint32_t layerCount = 0;
    uint32_t kind = 0;
    uint32_t binding = 0; // Vodir3D::ResourceBinding
    uint16_t format = 0;  // Vodir3D::Format
    uint8_t firstMip = 0;
    uint8_t mipCount = 0;
    Vodir3D::ResourceType type = Vodir3D::ResourceType::None;

    Vodir3D::Format GetFormat() const { return Vodir3D::Format(format); }
    void SetFormat(Vodir3D::Format value) { format = uint16_t(value); }
};
static_assert(sizeof(Vodir3DResourceViewDesc) == 40);

// Sizes a texture may have on the device; descriptions beyond them are refused before any allocation.
struct Vodir3DTextureLimits
{
    uint32_t maxDimension = 16384;
    uint32_t max3DDimension = 2048;
    uint32_t maxArraySize = 2048;
    uint64_t maxBytes = uint64_t(4) << 30;
};
