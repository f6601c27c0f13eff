// D3DX9 surfaces and textures: loads from memory, image files and other surfaces, mip chains.

#include <d3dx9tex.h>

#include "Direct3D/Legacy/D3D9/TvnDirect3DSurface9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DTexture9.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFormats.h"
#include "Direct3D/Legacy/D3DX/TvnDirect3DX9.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXShaderTokens.h"
#include "Direct3D/Legacy/Shared/TvnContextLock.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

#include <Images/CImage.h>
#include <Files/CBrixDrive.h>
#include <Images/CImageFilter.h>
#include <Text/BrixCodePage.h>
#include <VFS/VFile.h>

#include "NImageEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#ifndef D3DXERR_INVALIDDATA
// Fallback for headers without the D3DX invalid-data code, which the data failures in this file
// return.
#define D3DXERR_INVALIDDATA MAKE_D3DHRESULT(2905)
#endif

namespace
{

// Bits tested in the DDS header's dwFlags and dwCaps2, and the usage bit added when a texture is
// left to build its own mip levels.
constexpr uint32_t kDDSDPitch = 0x8;
constexpr uint32_t kDDSDLinearSize = 0x80000;
constexpr uint32_t kDDSDMipMapCount = 0x20000;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;
constexpr DWORD kUsageAutoGenMipMap = 0x400;

// Matches the whole filter value: D3DX_DEFAULT and LINEAR both give Hermite scaling, and any other
// value, FILTER_NONE or a filter combined with extra flags included, gives a plain copy.
IFOperation OperationForFilter(DWORD filter)
{
    switch (filter)
    {
    case D3DX_DEFAULT: return kIFOperationScaleHermite;
    case D3DX_FILTER_POINT: return kIFOperationScaleNearest;
    case D3DX_FILTER_LINEAR: return kIFOperationScaleHermite;
    case D3DX_FILTER_TRIANGLE: return kIFOperationScaleTriangle;
    case D3DX_FILTER_BOX: return kIFOperationScaleBox;
    default: return kIFOperationCopy;
    }
}

bool IsDefaultCount(UINT value)
{
    // Zero and both D3DX default sentinels mean the size or count comes from the source.
    return value == 0 || value == D3DX_DEFAULT || value == D3DX_DEFAULT_NONPOW2;
}

RECT WholeRect(UINT width, UINT height)
{
    return RECT{0, 0, LONG(width), LONG(height)};
}

// Uploads a lockable temporary into its destination on the device.
HRESULT UploadTemporary(IDirect3DSurface9* temporary, const RECT* rect, IDirect3DSurface9* destination)
{
    // GetDevice hands back a reference, released after the copy; UpdateSurface places the
    // temporary's rect at the same top-left in the destination, or the whole surface at the origin
    // when rect is null.
    IDirect3DDevice9* device = nullptr;
    if (FAILED(destination->GetDevice(&device)) || device == nullptr)
        return D3DERR_INVALIDCALL;
    POINT at{rect != nullptr ? rect->left : 0, rect != nullptr ? rect->top : 0};
    const HRESULT result = device->UpdateSurface(temporary, rect, destination, &at);
    device->Release();
    return result;
}

uint32_t FourCC(const char* text)
{
    // First character in the lowest byte, so FourCC("DXT5") compares equal to the DDS pixel
    // format's dwFourCC.
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// The bytes of the first level of a DDS file as its head states them, in 64 bits.
uint64_t FirstLevelBytes(const DDSFileInfo& info, TVNXD3DFORMAT format)
{
    const DDS_HEADER& h = info.header;
    // Pitch times height when the pitch flag is set, e.g. 1024 × 256 = 262144; else the stated
    // linear size; when neither gives a nonzero value, the format's own slice size. 64 bits keep
    // the product from wrapping.
    uint64_t bytes = 0;
    if ((h.dwFlags & kDDSDPitch) != 0)
        bytes = uint64_t(h.dwPitchOrLinearSize) * h.dwHeight;
    else if ((h.dwFlags & kDDSDLinearSize) != 0)
        bytes = h.dwPitchOrLinearSize;
    if (bytes == 0)
        bytes = TvnDirect3DSurface::GetBytesPerSliceFromTvnFormat(format, h.dwWidth, h.dwHeight);
    return bytes;
}

} // namespace

// Lists offset from the buffer start, byte count and dimensions of each mip level in the data, for
// up to maxLevels levels.
bool TvnDDSLevelLayout(const DDSFileInfo& dds, const void* data, size_t size, TVNXD3DFORMAT sourceFormat,
                       unsigned maxLevels, std::vector<TvnDDSLevel>& levels)
{
    // levels is left empty on every false return.
    levels.clear();
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The pixel pointer may sit at the very end but never before the buffer, so head is an offset
    // no greater than size.
    if (dds.data < bytes || dds.data > bytes + size)
        return false;
    const size_t head = size_t(dds.data - bytes);
    const DDS_HEADER& h = dds.header;
    // level0 is the first level's size as the source format lays it out.
    const uint64_t level0 = TvnDirect3DSurface::GetBytesPerSliceFromTvnFormat(sourceFormat, h.dwWidth, h.dwHeight);
    // The head's own size must cover the first level as the format lays it out, and the data must hold it.
    if (level0 == 0 || FirstLevelBytes(dds, sourceFormat) < level0 || level0 > uint64_t(size - head))
        return false;
    // The chain ends at 1x1 whatever count the head states.
    const unsigned fileLevels = std::min(std::max(h.dwMipMapCount, 1u), TvnMipCount(h.dwWidth, h.dwHeight, 1));
    unsigned width = h.dwWidth;
    unsigned height = h.dwHeight;
    uint64_t at = head;
    for (unsigned index = 0; index < maxLevels && index < fileLevels; ++index)
    {
        const uint64_t levelBytes = TvnDirect3DSurface::GetBytesPerSliceFromTvnFormat(sourceFormat, width, height);
        // Compared as size - at in 64 bits so at + levelBytes cannot wrap, and at never passes
        // size since each level added fit; a level that does not fit ends the list, yet the call
        // still succeeds with fewer levels.
        if (levelBytes == 0 || levelBytes > uint64_t(size) - at)
            break;
        levels.push_back({at, levelBytes, width, height});
        at += levelBytes;
        // Each side halves and stops at 1: 256x64 runs 128x32, 64x16, and on to 4x1, 2x1, 1x1.
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
    return true;
}

extern "C" HRESULT WINAPI Transvane_D3DXLoadSurfaceFromMemory_9(LPDIRECT3DSURFACE9 destSurface, const PALETTEENTRY*,
                                                                const RECT* destRect, LPCVOID srcMemory,
                                                                D3DFORMAT srcFormat, UINT srcPitch,
                                                                const PALETTEENTRY*, const RECT* srcRect, DWORD filter,
                                                                D3DCOLOR)
{
    // srcRect is required here; a null one is an invalid call, not the whole image.
    if (destSurface == nullptr || srcRect == nullptr || srcMemory == nullptr)
        return D3DERR_INVALIDCALL;
    auto* destination = TvnDirect3DSurface9::FromInterface(destSurface);
    IDirect3DSurface9* variantInterface = nullptr;
    // The variant is the destination itself or a lockable temporary; either way it is released at
    // the end.
    HRESULT result = destination->GetLockableVariant(&variantInterface, false);
    if (FAILED(result))
        return result;
    auto* variant = TvnDirect3DSurface9::FromInterface(variantInterface);
    // copied stays false for an empty or negative rect, giving invalid data; the copy reads an
    // image of right × bottom pixels from the memory's start, so rect (16,16,48,48) copies the
    // lower right 32x32 of a 48x48 image.
    bool copied = false;
    {
        // Thread ownership and the context lock are scoped to the CPU copy, so both are released
        // before the upload below.
        TvnThreadOwnership ownership(destination->TvnDirect3DSurface::GetDevice());
        StTvnContextLock lock(destination->GetVodir3DDevice());
        // The memory holds the whole source image; the rectangle picks a part of it.
        if (srcRect->left >= 0 && srcRect->top >= 0 && srcRect->right > srcRect->left &&
            srcRect->bottom > srcRect->top)
            copied = variant->CopySurfaceFromMemory(static_cast<const unsigned char*>(srcMemory),
                                                    unsigned(srcRect->right), unsigned(srcRect->bottom), srcPitch,
                                                    TVNXD3DFORMAT(srcFormat), srcRect, destRect,
                                                    OperationForFilter(filter));
    }
    result = copied ? D3D_OK : D3DXERR_INVALIDDATA;
    // When the variant is a separate temporary its pixels go to the destination, and the upload's
    // result is the one returned.
    if (variantInterface != destSurface)
        result = UploadTemporary(variantInterface, destRect, destSurface);
    variantInterface->Release();
    return result;
}

HRESULT TvnD3DXLoadSurfaceFromSurface(TvnDirect3DSurface& destination, const RECT* destRect,
                                      TvnDirect3DSurface& source, const RECT* srcRect, DWORD filter)
{
    // A null rect stands for the whole surface.
    RECT to = destRect != nullptr ? *destRect : WholeRect(destination.GetWidth(), destination.GetHeight());
    RECT from = srcRect != nullptr ? *srcRect : WholeRect(source.GetWidth(), source.GetHeight());
    // Without filtering nothing is scaled, so both rects shrink to their common size from their
    // top-left corners: 100x50 against 80x60 becomes 80x50 on both sides.
    if (filter == D3DX_FILTER_NONE)
    {
        const LONG width = std::min(to.right - to.left, from.right - from.left);
        const LONG height = std::min(to.bottom - to.top, from.bottom - from.top);
        to.right = to.left + width;
        to.bottom = to.top + height;
        from.right = from.left + width;
        from.bottom = from.top + height;
    }
    // The copy runs under the destination's context lock.
    StTvnContextLock lock(destination.GetVodir3DDevice());
    return destination.CopySurfaceFromSurface(source, &from, &to, OperationForFilter(filter)) ? D3D_OK
                                                                                              : D3DXERR_INVALIDDATA;
}

extern "C" HRESULT WINAPI Transvane_D3DXLoadSurfaceFromSurface_9(LPDIRECT3DSURFACE9 destSurface, const PALETTEENTRY*,
                                                                 const RECT* destRect, LPDIRECT3DSURFACE9 srcSurface,
                                                                 const PALETTEENTRY*, const RECT* srcRect,
                                                                 DWORD filter, D3DCOLOR)
{
    // Null surfaces are reported as invalid data here, not as an invalid call.
    if (destSurface == nullptr || srcSurface == nullptr)
        return D3DXERR_INVALIDDATA;
    D3DSURFACE_DESC destDesc{};
    D3DSURFACE_DESC srcDesc{};
    // The descriptions give the sizes for null rects and the pools that pick the device path.
    destSurface->GetDesc(&destDesc);
    srcSurface->GetDesc(&srcDesc);
    const LONG destWidth = destRect != nullptr ? destRect->right - destRect->left : LONG(destDesc.Width);
    const LONG destHeight = destRect != nullptr ? destRect->bottom - destRect->top : LONG(destDesc.Height);
    const LONG srcWidth = srcRect != nullptr ? srcRect->right - srcRect->left : LONG(srcDesc.Width);
    const LONG srcHeight = srcRect != nullptr ? srcRect->bottom - srcRect->top : LONG(srcDesc.Height);
    // Same size with the destination in the default pool: the device copies directly, StretchRect
    // without filtering from another default-pool surface, UpdateSurface from system memory to the
    // destination rect's corner; any failure falls through to the CPU path.
    if (destWidth == srcWidth && destHeight == srcHeight && destDesc.Pool == D3DPOOL_DEFAULT &&
        (srcDesc.Pool == D3DPOOL_DEFAULT || srcDesc.Pool == D3DPOOL_SYSTEMMEM))
    {
        IDirect3DDevice9* device = nullptr;
        if (SUCCEEDED(srcSurface->GetDevice(&device)) && device != nullptr)
        {
            HRESULT result = E_FAIL;
            if (srcDesc.Pool == D3DPOOL_DEFAULT)
                result = device->StretchRect(srcSurface, srcRect, destSurface, destRect, D3DTEXF_NONE);
            else
            {
                POINT at{destRect != nullptr ? destRect->left : 0, destRect != nullptr ? destRect->top : 0};
                result = device->UpdateSurface(srcSurface, srcRect, destSurface, &at);
            }
            device->Release();
            if (SUCCEEDED(result))
                return result;
        }
    }
    // CPU path: both surfaces through lockable variants, the copy between them, then an upload
    // when the destination's variant is a temporary.
    IDirect3DSurface9* srcVariant = nullptr;
    HRESULT result = TvnDirect3DSurface9::FromInterface(srcSurface)->GetLockableVariant(&srcVariant, true);
    if (FAILED(result))
        return result;
    IDirect3DSurface9* destVariant = nullptr;
    result = TvnDirect3DSurface9::FromInterface(destSurface)->GetLockableVariant(&destVariant, false);
    if (FAILED(result))
    {
        // The source variant is already held, so it is released before returning.
        srcVariant->Release();
        return result;
    }
    result = TvnD3DXLoadSurfaceFromSurface(*TvnDirect3DSurface9::FromInterface(destVariant), destRect,
                                           *TvnDirect3DSurface9::FromInterface(srcVariant), srcRect, filter);
    if (destVariant != destSurface)
        result = UploadTemporary(destVariant, destRect, destSurface);
    destVariant->Release();
    srcVariant->Release();
    return result;
}

extern "C" HRESULT WINAPI Transvane_D3DXFilterTexture_9(LPDIRECT3DBASETEXTURE9 baseTexture,
                                                        const PALETTEENTRY* palette, UINT srcLevel, DWORD mipFilter)
{
    // Only 2D textures without a palette; cube and volume textures come back as invalid data.
    if (baseTexture == nullptr || palette != nullptr || baseTexture->GetType() != D3DRTYPE_TEXTURE)
        return D3DXERR_INVALIDDATA;
    IDirect3DTexture9* texture = nullptr;
    // QueryInterface hands back a reference, released at the end.
    HRESULT result = baseTexture->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture));
    if (texture == nullptr)
        return FAILED(result) ? result : D3DXERR_INVALIDDATA;
    // D3DX_DEFAULT means start from level 0 and use the box filter.
    const UINT first = srcLevel == D3DX_DEFAULT ? 0 : srcLevel;
    const DWORD filter = mipFilter == D3DX_DEFAULT ? D3DX_FILTER_BOX : mipFilter;
    const UINT levels = texture->GetLevelCount();
    result = D3D_OK;
    // Each level is rebuilt from the one above, so changes run down the chain: with 4 levels and
    // source 0 it copies 0→1, 1→2, 2→3; the loop goes on after a failure and returns the last
    // pair's result, or D3D_OK when there is no pair.
    for (UINT i = first; i + 1 < levels; ++i)
    {
        IDirect3DSurface9* upper = nullptr;
        IDirect3DSurface9* lower = nullptr;
        texture->GetSurfaceLevel(i, &upper);
        texture->GetSurfaceLevel(i + 1, &lower);
        result = upper != nullptr && lower != nullptr
                     ? Transvane_D3DXLoadSurfaceFromSurface_9(lower, nullptr, nullptr, upper, nullptr, nullptr, filter, 0)
                     : D3DERR_INVALIDCALL;
        if (upper != nullptr)
            upper->Release();
        if (lower != nullptr)
            lower->Release();
    }
    texture->Release();
    return result;
}

extern "C" HRESULT WINAPI D3DXGetImageInfoFromFileInMemory(LPCVOID data, UINT size, D3DXIMAGE_INFO* info)
{
    if (data == nullptr || info == nullptr)
        return D3DERR_INVALIDCALL;
    DDSFileInfo dds;
    // DDS files are described from their header; anything else goes to the general image decoder.
    if (D3DCreateDDSFileInfoFromData(data, size, &dds))
    {
        const DDS_HEADER& h = dds.header;
        info->Width = h.dwWidth;
        info->Height = h.dwHeight;
        info->Depth = std::max(h.dwDepth, 1u);
        info->Format = D3DFORMAT(DDPixelFormatToTvnSurfaceFormat(h.ddspf));
        // The cube bit wins over the volume bit when both are set.
        info->ResourceType = (h.dwCaps2 & kCaps2CubeMap) != 0   ? D3DRTYPE_CUBETEXTURE
                             : (h.dwCaps2 & kCaps2Volume) != 0 ? D3DRTYPE_VOLUMETEXTURE
                                                                : D3DRTYPE_TEXTURE;
        // A file holds no more levels than its chain down to 1x1, whatever count its head states.
        const unsigned chain =
            TvnMipCount(h.dwWidth, h.dwHeight, info->ResourceType == D3DRTYPE_VOLUMETEXTURE ? info->Depth : 1);
        info->MipLevels = std::min(std::max(h.dwMipMapCount, 1u), chain);
        info->ImageFileFormat = D3DXIFF_DDS;
        return D3D_OK;
    }
    // Non-DDS images always report one 2D level.
    CImage::ImageProperties properties;
    if (CImage::ImagePropertiesFromDataInMemory(properties, data, size) != 0)
        return D3DERR_INVALIDCALL;
    info->Width = UINT(properties.width);
    info->Height = UINT(properties.height);
    info->Depth = 1;
    info->MipLevels = 1;
    info->ResourceType = D3DRTYPE_TEXTURE;
    switch (CImage::GuessFileTypeFromDataInMemory(data, size))
    {
    case kCImageFileDDS: info->ImageFileFormat = D3DXIFF_DDS; break;
    case kCImageFileBMP: info->ImageFileFormat = D3DXIFF_BMP; break;
    case kCImageFilePNG: info->ImageFileFormat = D3DXIFF_PNG; break;
    case kCImageFileJPEG: info->ImageFileFormat = D3DXIFF_JPG; break;
    // Any file type not listed is reported as TGA.
    default: info->ImageFileFormat = D3DXIFF_TGA; break;
    }
    // Only 32-bit images are accepted, reported as A8R8G8B8; when invalid data is returned the
    // other fields are already filled.
    if (properties.bitsPerPixel != 32)
        return D3DXERR_INVALIDDATA;
    info->Format = D3DFMT_A8R8G8B8;
    return D3D_OK;
}

namespace
{

// Decoded image files: one level from the decoder's 32-bit pixels.
HRESULT CreateTextureFromImage(IDirect3DDevice9* device, const void* data, UINT size, UINT levels, DWORD usage,
                               D3DPOOL pool, DWORD filter, IDirect3DTexture9** out)
{
    // The decoder gets a 32-bit target, matching the A8R8G8B8 texture made below.
    CImage image(0, 0, 32, 1);
    if (image.CreateFromData(data, size) != 0)
        return D3DERR_INVALIDCALL;
    const UINT width = image.GetWidth();
    const UINT height = image.GetHeight();
    if (width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    // Never more levels than the image's chain down to 1x1.
    levels = std::min(levels, TvnMipCount(width, height, 1));
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(width, height, levels, usage, D3DFMT_A8R8G8B8, pool, &texture, nullptr)) ||
        texture == nullptr)
        return D3DERR_INVALIDCALL;
    // The unpadded copy is freed with std::free on every path.
    std::unique_ptr<void, void (*)(void*)> pixels(image.GetUnpaddedImageData(), std::free);
    IDirect3DSurface9* level = nullptr;
    HRESULT result = D3DERR_INVALIDCALL;
    if (pixels != nullptr && SUCCEEDED(texture->GetSurfaceLevel(0, &level)) && level != nullptr)
    {
        // Only level 0 is loaded; rows are unpadded 32-bit pixels, so the pitch is 4 × width, e.g.
        // 1200 for width 300; other levels are left to the caller.
        const RECT whole = WholeRect(width, height);
        result = Transvane_D3DXLoadSurfaceFromMemory_9(level, nullptr, &whole, pixels.get(), D3DFMT_A8R8G8B8,
                                                       4 * width, nullptr, &whole, filter, 0);
        level->Release();
    }
    // On failure the texture is released and out is not written.
    if (FAILED(result))
    {
        texture->Release();
        return D3DERR_INVALIDCALL;
    }
    *out = texture;
    return D3D_OK;
}

} // namespace

extern "C" HRESULT WINAPI Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
    LPDIRECT3DDEVICE9 device, LPCVOID data, UINT size, UINT width, UINT height, UINT mipLevels, DWORD usage,
    D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
    LPDIRECT3DTEXTURE9* textureOut)
{
    if (device == nullptr || textureOut == nullptr)
        return D3DERR_INVALIDCALL;
    D3DXIMAGE_INFO info{};
    // Null data or an unreadable file returns the info call's failure.
    HRESULT result = D3DXGetImageInfoFromFileInMemory(data, size, &info);
    if (FAILED(result))
        return result;
    const TVNXD3DFORMAT fileFormat = TVNXD3DFORMAT(info.Format);
    // FROM_FILE and UNKNOWN keep the file's format.
    const TVNXD3DFORMAT textureFormat =
        format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE ? fileFormat : TVNXD3DFORMAT(format);
    const bool compressed = TvnDirect3DSurface::TvnFormatIsCompressed(fileFormat);
    const TvnBlockSize block = TvnDirect3DSurface::GetBlockSize(fileFormat);

    // The skip count sits in 5 bits of mipFilter above D3DX_SKIP_DDS_MIP_LEVELS_SHIFT; skipping
    // all of the file's levels or more falls back to none.
    UINT skip = mipFilter == D3DX_DEFAULT ? 0 : (mipFilter >> D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) & 0x1F;
    if (skip >= info.MipLevels)
        skip = 0;
    // Each skipped level halves the base size: 1024x512 with skip 2 gives 256x128.
    UINT baseWidth = std::max(info.Width >> skip, 1u);
    UINT baseHeight = std::max(info.Height >> skip, 1u);
    // A compressed base smaller than one block on either side cancels the skip and keeps the full
    // size.
    if (compressed && ((info.Width >> skip) < block.width || (info.Height >> skip) < block.height))
    {
        skip = 0;
        baseWidth = info.Width;
        baseHeight = info.Height;
    }
    const UINT requestedWidth = IsDefaultCount(width) ? baseWidth : width;
    const UINT requestedHeight = IsDefaultCount(height) ? baseHeight : height;
    const bool defaultLevels = IsDefaultCount(mipLevels);
    // Zero asks for the default count.
    const UINT asked = mipLevels == 0 ? D3DX_DEFAULT : mipLevels;
    const bool isDDS = info.ImageFileFormat == D3DXIFF_DDS;

    UINT levelCount = 0;
    UINT toLoad = 1;
    DDSFileInfo dds;
    if (isDDS)
    {
        if (!D3DCreateDDSFileInfoFromData(data, size, &dds))
            return D3DXERR_INVALIDDATA;
        const DDS_HEADER& h = dds.header;
        if (asked == D3DX_DEFAULT || asked == D3DX_FROM_FILE)
        {
            // With a default or from-file count, DXT3 or DXT5 files lacking a level count, or
            // files with that dwCaps3 bit, get one level and the automatic mip usage; others keep
            // the file's levels after the skip, capped for compressed formats at the requested
            // size.
            const bool noCount = h.dwMipMapCount == 0 || (h.dwFlags & kDDSDMipMapCount) == 0;
            const bool dxt35 = h.ddspf.dwFourCC == FourCC("DXT3") || h.ddspf.dwFourCC == FourCC("DXT5");
            if ((noCount && dxt35) || (h.dwCaps3 & 0x800) != 0)
            {
                usage |= kUsageAutoGenMipMap;
                levelCount = 1;
            }
            else
            {
                levelCount = info.MipLevels - skip;
                if (compressed)
                    levelCount = std::min(levelCount, TvnCompressedMipCount(fileFormat, requestedWidth,
                                                                            requestedHeight));
            }
        }
        else
            levelCount = asked;
        // toLoad is how many levels are read from the file.
        toLoad = std::min(levelCount, info.MipLevels);
        // A default count with a single file level makes a full chain, filled by FilterTexture at
        // the end: a 256x256 file with one level gets levels down to 1x1.
        if (defaultLevels && toLoad == 1)
            levelCount = compressed ? TvnCompressedMipCount(fileFormat, requestedWidth, requestedHeight)
                                    : TvnMipCount(requestedWidth, requestedHeight, 1);
    }
    else
        levelCount = defaultLevels ? TvnMipCount(requestedWidth, requestedHeight, 1) : asked;
    // Never more levels than the texture's chain down to 1x1.
    levelCount = std::min(levelCount, TvnMipCount(requestedWidth, requestedHeight, 1));
    // Never loads more levels than the texture has.
    toLoad = std::min(toLoad, levelCount);

    if (srcInfo != nullptr)
    {
        *srcInfo = info;
        // srcInfo reports the size after skipping and the level count the texture is made with,
        // not the file's own.
        srcInfo->Width = baseWidth;
        srcInfo->Height = baseHeight;
        srcInfo->MipLevels = levelCount;
    }

    IDirect3DTexture9* texture = nullptr;
    if (!isDDS)
    {
        // Decoded images load level 0 only; the rest of a full chain is filled below.
        result = CreateTextureFromImage(device, data, size, levelCount, usage, pool, filter, &texture);
        if (FAILED(result))
            return result;
    }
    else
    {
        // An unknown file format is read as A8R8G8B8, and an R8G8B8 texture is created as
        // X8R8G8B8.
        const TVNXD3DFORMAT sourceFormat = fileFormat == 0 ? TVNXD3DFORMAT(D3DFMT_A8R8G8B8) : fileFormat;
        TVNXD3DFORMAT createFormat = textureFormat == 0 ? TVNXD3DFORMAT(D3DFMT_A8R8G8B8) : textureFormat;
        if (createFormat == TVNXD3DFORMAT(D3DFMT_R8G8B8))
            createFormat = TVNXD3DFORMAT(D3DFMT_X8R8G8B8);
        // The file must hold its first level before anything is made at the size its head states.
        std::vector<TvnDDSLevel> fileLevels;
        // The layout covers the skipped levels too, since they come first in the data; the head's
        // first-level size must fit after the first level's offset.
        if (!TvnDDSLevelLayout(dds, data, size, sourceFormat, toLoad + skip, fileLevels) ||
            fileLevels.empty() || FirstLevelBytes(dds, sourceFormat) > size - fileLevels.front().offset)
            return D3DXERR_INVALIDDATA;
        result = device->CreateTexture(requestedWidth, requestedHeight, levelCount, usage, D3DFORMAT(createFormat),
                                       pool, &texture, nullptr);
        if (FAILED(result))
            return result;
        if (texture == nullptr)
            return D3DERR_INVALIDCALL;
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::vector<uint8_t> scratch;
        UINT levelWidth = requestedWidth;
        UINT levelHeight = requestedHeight;
        // File level index goes to texture level index - skip; the destination halves from the
        // requested size while the source rect keeps the file level's own size, so the load scales
        // when they differ; texture levels beyond the levels found keep their created contents.
        for (size_t index = skip; index < fileLevels.size(); ++index)
        {
            const TvnDDSLevel& file = fileLevels[index];
            // Each level's bytes are copied into the reused scratch buffer before the load.
            scratch.assign(bytes + file.offset, bytes + file.offset + file.bytes);
            IDirect3DSurface9* level = nullptr;
            if (SUCCEEDED(texture->GetSurfaceLevel(UINT(index - skip), &level)) && level != nullptr)
            {
                const RECT to = WholeRect(levelWidth, levelHeight);
                const RECT from = WholeRect(file.width, file.height);
                Transvane_D3DXLoadSurfaceFromMemory_9(
                    level, nullptr, &to, scratch.data(), D3DFORMAT(sourceFormat),
                    UINT(TvnDirect3DSurface::GetBytesPerRowFromTvnFormat(sourceFormat, file.width)), nullptr, &from,
                    filter, 0);
                level->Release();
            }
            levelWidth = std::max(levelWidth / 2, 1u);
            levelHeight = std::max(levelHeight / 2, 1u);
        }
    }
    // A default count with one loaded level fills the rest of the chain from level 0 with the
    // default box filter.
    if (defaultLevels && toLoad == 1 && texture->GetLevelCount() > 1)
        Transvane_D3DXFilterTexture_9(texture, nullptr, D3DX_DEFAULT, D3DX_DEFAULT);
    *textureOut = texture;
    return D3D_OK;
}

extern "C" HRESULT WINAPI D3DXSaveSurfaceToFileInMemory(LPD3DXBUFFER* buffer, D3DXIMAGE_FILEFORMAT destFormat,
                                                        LPDIRECT3DSURFACE9 srcSurface, const PALETTEENTRY*,
                                                        const RECT*)
{
    if (buffer == nullptr || srcSurface == nullptr)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    srcSurface->GetDesc(&desc);
    // A depth-stencil surface that is not also a render target is refused, and only JPG and PNG
    // are written.
    if ((desc.Usage & D3DUSAGE_DEPTHSTENCIL) != 0 && (desc.Usage & D3DUSAGE_RENDERTARGET) == 0)
        return D3DERR_INVALIDCALL;
    if (destFormat != D3DXIFF_JPG && destFormat != D3DXIFF_PNG)
        return D3DERR_INVALIDCALL;
    const bool jpeg = destFormat == D3DXIFF_JPG;
    // The palette and rectangle parameters are unnamed, so the whole surface is encoded.
    auto* surface = TvnDirect3DSurface9::FromInterface(srcSurface);
    NData encoded;
    {
        // The pixels are read and encoded under the device's thread ownership and context lock,
        // both released when the block ends.
        TvnThreadOwnership ownership(surface->TvnDirect3DSurface::GetDevice());
        StTvnContextLock lock(surface->GetVodir3DDevice());
        const CImageBuffer* pixels = surface->GetImageBuffer();
        CImage image(0, 0, 32, 1);
        if (pixels == nullptr || image.CreateFromImageBuffer(*pixels) != 0)
            return D3DERR_INVALIDCALL;
        encoded = NImageEncoder::Encode(image.ConvertToNImage(jpeg), jpeg ? NImageFileType::JPEG : NImageFileType::PNG);
    }
    // An empty encoding counts as failure.
    if (encoded.GetSize() == 0)
        return D3DERR_INVALIDCALL;
    ID3DXBuffer* out = nullptr;
    // The new buffer goes to the caller, who releases it.
    const HRESULT result = Transvane_D3DXCreateBuffer_9(DWORD(encoded.GetSize()), &out);
    if (FAILED(result))
        return result;
    std::memcpy(out->GetBufferPointer(), encoded.GetData(), encoded.GetSize());
    *buffer = out;
    return D3D_OK;
}

extern "C" HRESULT WINAPI Transvane_D3DXSaveSurfaceToFileA_9(LPCSTR fileName, D3DXIMAGE_FILEFORMAT destFormat,
                                                             LPDIRECT3DSURFACE9 srcSurface,
                                                             const PALETTEENTRY* srcPalette, const RECT* srcRect)
{
    ID3DXBuffer* buffer = nullptr;
    const HRESULT result = D3DXSaveSurfaceToFileInMemory(&buffer, destFormat, srcSurface, srcPalette, srcRect);
    if (FAILED(result))
        return result;
    // A null name becomes an empty string; the name is converted from the multibyte encoding and
    // mapped through the drive layer to a system file.
    const NString name = fileName != nullptr
                             ? NString(fileName, std::strlen(fileName), GetBrixMultiByteEncoding())
                             : NString();
    NFile file = CBrixDrive::TranslateToFile(name.GetUTF8()).GetSystemFile();
    // SetData returning 0 counts as written; the buffer is released either way and a failed write
    // is an invalid call.
    const bool written =
        file.IsValid() && file.SetData(NData(buffer->GetBufferSize(), buffer->GetBufferPointer())) == 0;
    buffer->Release();
    return written ? D3D_OK : D3DERR_INVALIDCALL;
}

namespace
{

// Level 0 of a 2D texture or of the +X face of a cube texture; null for other kinds.
IDirect3DSurface9* FirstSurface(IDirect3DBaseTexture9* texture)
{
    // The surface comes back holding a reference that callers release.
    IDirect3DSurface9* surface = nullptr;
    if (texture->GetType() == D3DRTYPE_TEXTURE)
        static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(0, &surface);
    else if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &surface);
    return surface;
}

} // namespace

extern "C" HRESULT WINAPI D3DXSaveTextureToFileInMemory(LPD3DXBUFFER* buffer, D3DXIMAGE_FILEFORMAT destFormat,
                                                        LPDIRECT3DBASETEXTURE9 srcTexture, const PALETTEENTRY* palette)
{
    if (buffer == nullptr || srcTexture == nullptr)
        return D3DERR_INVALIDCALL;
    // Cube textures save level 0 of their +X face.
    IDirect3DSurface9* surface = FirstSurface(srcTexture);
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    const HRESULT result = D3DXSaveSurfaceToFileInMemory(buffer, destFormat, surface, palette, nullptr);
    surface->Release();
    return result;
}

extern "C" HRESULT WINAPI Transvane_D3DXSaveTextureToFileW_9(LPCWSTR fileName, D3DXIMAGE_FILEFORMAT destFormat,
                                                             LPDIRECT3DBASETEXTURE9 srcTexture,
                                                             const PALETTEENTRY* palette)
{
    if (fileName == nullptr || srcTexture == nullptr)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9* surface = FirstSurface(srcTexture);
    if (surface == nullptr)
        return D3D_OK; // other kinds write nothing
    size_t length = 0;
    // Counts WCHARs up to the zero terminator; the byte length passed on is length ×
    // sizeof(WCHAR).
    while (fileName[length] != 0)
        ++length;
    const NString name(fileName, length * sizeof(WCHAR), NStringEncoding::UTF16);
    // Converted to the multibyte encoding for the A saver; an empty conversion passes an empty
    // name.
    const NData narrow = name.GetData(GetBrixMultiByteEncoding(), true);
    // The surface saver's result, not a blanket success.
    const HRESULT result = Transvane_D3DXSaveSurfaceToFileA_9(
        narrow.GetSize() != 0 ? reinterpret_cast<const char*>(narrow.GetData()) : "", destFormat, surface, palette,
        nullptr);
    surface->Release();
    return result;
}

extern "C" HRESULT WINAPI Transvane_D3DXSaveTextureToFileA_9(LPCSTR fileName, D3DXIMAGE_FILEFORMAT destFormat,
                                                             LPDIRECT3DBASETEXTURE9 srcTexture,
                                                             const PALETTEENTRY* palette)
{
    // Converted to UTF-16 for the W saver, which converts it back; the W saver scans for a zero
    // WCHAR, so the converted data must end in one.
    if (fileName == nullptr)
        return D3DERR_INVALIDCALL;
    const NString name(fileName, std::strlen(fileName), GetBrixMultiByteEncoding());
    const NData wide = name.GetData(NStringEncoding::UTF16, true);
    return Transvane_D3DXSaveTextureToFileW_9(reinterpret_cast<const WCHAR*>(wide.GetData()), destFormat, srcTexture,
                                              palette);
}

extern "C" HRESULT WINAPI Transvane_D3DXLoadSurfaceFromFileInMemory_9(LPDIRECT3DSURFACE9 destSurface,
                                                                      const PALETTEENTRY*, const RECT* destRect,
                                                                      LPCVOID data, UINT size, const RECT* srcRect,
                                                                      DWORD filter, D3DCOLOR, D3DXIMAGE_INFO*)
{
    if (destSurface == nullptr || data == nullptr)
        return D3DERR_INVALIDCALL;
    // Empty data is invalid data, not an invalid call.
    if (size == 0)
        return D3DXERR_INVALIDDATA;
    D3DSURFACE_DESC desc{};
    // A failed description is reported only after decoding, as invalid data.
    const bool described = SUCCEEDED(destSurface->GetDesc(&desc));
    const RECT destWhole = WholeRect(desc.Width, desc.Height);
    const RECT* to = destRect != nullptr ? destRect : &destWhole;
    // pixels points into this image's buffer, so the image has to live until the load at the end.
    CImage image(0, 0, 32, 1);
    const void* pixels = nullptr;
    TVNXD3DFORMAT format = 0;
    UINT pitch = 0;
    RECT from{};
    // The general decoder goes first; only data it rejects is tried as DDS.
    if (image.CreateFromData(data, size) == 0)
    {
        const CImageBuffer& buffer = image.GetImageBuffer();
        // A decoded image without pixel data is invalid data.
        if (buffer.GetData() == nullptr)
            return D3DXERR_INVALIDDATA;
        pixels = buffer.GetData();
        // A null srcRect takes the whole decoded image; format and pitch come from the decoder's
        // buffer.
        from = srcRect != nullptr ? *srcRect : WholeRect(buffer.GetWidth(), buffer.GetHeight());
        format = TvnDirect3DSurface::TvnFormatFromIBPixelFormat(buffer.GetFormat());
        pitch = buffer.GetRowBytes();
    }
    else
    {
        DDSFileInfo dds;
        // DDS needs its magic and a readable header; srcRect is not used on this path and only the
        // first level is read.
        if (size < 4 || std::memcmp(data, "DDS ", 4) != 0 || !D3DCreateDDSFileInfoFromData(data, size, &dds))
            return D3DXERR_INVALIDDATA;
        format = DDPixelFormatToTvnSurfaceFormat(dds.header.ddspf);
        // The first level as the format lays it out: what the head states as its pitch or size does not
        // matter, only that the data holds it.
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (dds.data < bytes || dds.data > bytes + size)
            return D3DXERR_INVALIDDATA;
        const unsigned width = dds.header.dwWidth;
        const uint64_t level0 =
            TvnDirect3DSurface::GetBytesPerSliceFromTvnFormat(format, width, dds.header.dwHeight);
        // Checked against the bytes left after dds.data, in 64 bits.
        if (level0 == 0 || level0 > uint64_t(bytes + size - dds.data))
            return D3DXERR_INVALIDDATA;
        from = WholeRect(width, dds.header.dwHeight);
        pixels = dds.data;
        pitch = UINT(TvnDirect3DSurface::GetBytesPerRowFromTvnFormat(format, width));
    }
    if (!described)
        return D3DXERR_INVALIDDATA;
    // Any load result other than D3D_OK becomes invalid data.
    return Transvane_D3DXLoadSurfaceFromMemory_9(destSurface, nullptr, to, pixels, D3DFORMAT(format), pitch, nullptr,
                                                 &from, filter, 0) == D3D_OK
               ? D3D_OK
               : D3DXERR_INVALIDDATA;
}

extern "C" HRESULT WINAPI Transvane_D3DXCreateCubeTextureFromFileInMemoryEx_9(
    LPDIRECT3DDEVICE9 device, LPCVOID data, UINT size, UINT edge, UINT mipLevels, DWORD usage, D3DFORMAT format,
    D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
    LPDIRECT3DCUBETEXTURE9* cubeOut)
{
    if (device == nullptr || cubeOut == nullptr)
        return D3DERR_INVALIDCALL;
    DDSFileInfo dds;
    // Null data is never parsed; the info call below then returns its own failure.
    const bool parsed = data != nullptr && D3DCreateDDSFileInfoFromData(data, size, &dds);
    D3DXIMAGE_INFO info{};
    HRESULT result = D3DXGetImageInfoFromFileInMemory(data, size, &info);
    if (FAILED(result))
        return result;
    // Only square cube maps are accepted.
    if (!parsed || (dds.header.dwCaps2 & kCaps2CubeMap) == 0 || dds.header.dwWidth != dds.header.dwHeight)
        return D3DXERR_INVALIDDATA;
    const TVNXD3DFORMAT fileFormat = TVNXD3DFORMAT(info.Format);
    const TVNXD3DFORMAT textureFormat =
        format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE ? fileFormat : TVNXD3DFORMAT(format);
    const bool compressed = TvnDirect3DSurface::TvnFormatIsCompressed(fileFormat);
    const TvnBlockSize block = TvnDirect3DSurface::GetBlockSize(fileFormat);
    // The same skip rules as the 2D loader, on the edge alone: a 512 edge with skip 1 gives 256.
    UINT skip = mipFilter == D3DX_DEFAULT ? 0 : (mipFilter >> D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) & 0x1F;
    if (skip >= info.MipLevels)
        skip = 0;
    UINT base = std::max(info.Width >> skip, 1u);
    if (compressed && (info.Width >> skip) < block.width)
    {
        skip = 0;
        base = info.Width;
    }
    // size2 is the cube's edge, the requested one or the base.
    const UINT size2 = IsDefaultCount(edge) ? base : edge;
    const UINT asked = mipLevels == 0 ? D3DX_DEFAULT : mipLevels;
    UINT levelCount = 0;
    if (asked == D3DX_DEFAULT || asked == D3DX_FROM_FILE)
    {
        const DDS_HEADER& h = dds.header;
        const bool noCount = h.dwMipMapCount == 0 || (h.dwFlags & kDDSDMipMapCount) == 0;
        const bool dxt35 = h.ddspf.dwFourCC == FourCC("DXT3") || h.ddspf.dwFourCC == FourCC("DXT5");
        if ((noCount && dxt35) || (h.dwCaps3 & 0x800) != 0)
        {
            usage |= kUsageAutoGenMipMap;
            levelCount = 1;
        }
        else
        {
            levelCount = info.MipLevels - skip;
            if (compressed)
                levelCount = std::min(levelCount, TvnCompressedMipCount(fileFormat, size2, size2));
        }
    }
    else
        levelCount = asked;
    // Unlike the 2D loader, the count is also capped at the file's level count.
    levelCount = std::min({levelCount, info.MipLevels, TvnMipCount(size2, size2, 1)});
    if (srcInfo != nullptr)
    {
        *srcInfo = info;
        srcInfo->Width = srcInfo->Height = base;
        srcInfo->MipLevels = levelCount;
    }
    // The same format choices as the 2D loader.
    const TVNXD3DFORMAT sourceFormat = fileFormat == 0 ? TVNXD3DFORMAT(D3DFMT_A8R8G8B8) : fileFormat;
    TVNXD3DFORMAT createFormat = textureFormat == 0 ? TVNXD3DFORMAT(D3DFMT_A8R8G8B8) : textureFormat;
    if (createFormat == TVNXD3DFORMAT(D3DFMT_R8G8B8))
        createFormat = TVNXD3DFORMAT(D3DFMT_X8R8G8B8);

    // Every face present must be whole in the data: the first level's layout times the faces.
    std::vector<TvnDDSLevel> faceLevels;
    // The levels of the first face, with offsets that later faces shift by faceBytes.
    if (!TvnDDSLevelLayout(dds, data, size, sourceFormat, info.MipLevels, faceLevels) || faceLevels.empty())
        return D3DXERR_INVALIDDATA;
    // A face holds the file's whole chain, whatever of it the data holds.
    uint64_t faceBytes = 0;
    // faceBytes is one face's whole chain, since each face stores all its levels before the next
    // begins: level sizes 64, 16 and 4 give 84.
    for (unsigned index = 0, w = info.Width, h = info.Height; index < info.MipLevels; ++index)
    {
        faceBytes += TvnDirect3DSurface::GetBytesPerSliceFromTvnFormat(sourceFormat, w, h);
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    // faces counts the face bits set in dwCaps2 under the mask.
    const unsigned faces = unsigned(__builtin_popcount(dds.header.dwCaps2 & 0xFC00));
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint64_t head = faceLevels[0].offset;
    // Every counted face's first level must fit after the header.
    if (uint64_t(faces) * FirstLevelBytes(dds, sourceFormat) > uint64_t(size) - head)
        return D3DXERR_INVALIDDATA;

    IDirect3DCubeTexture9* cube = nullptr;
    result = device->CreateCubeTexture(size2, levelCount, usage, D3DFORMAT(createFormat), pool, &cube, nullptr);
    if (FAILED(result))
        return result;
    if (cube == nullptr)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> scratch;
    // Faces are read in file order into cube faces 0, 1, 2 and so on.
    for (unsigned face = 0; face < faces; ++face)
    {
        UINT levelEdge = size2;
        for (size_t index = 0; index < faceLevels.size(); ++index)
        {
            const TvnDDSLevel& file = faceLevels[index];
            const uint64_t offset = file.offset + face * faceBytes;
            // A level past the end of the data ends this face's loading; later faces are still
            // tried.
            if (offset > uint64_t(size) || file.bytes > uint64_t(size) - offset)
                break;
            // Skipped levels and those beyond the texture's count are not loaded and do not halve
            // levelEdge, so it starts at the cube's edge for the first loaded level.
            if (index < skip || index >= skip + levelCount)
                continue;
            scratch.assign(bytes + offset, bytes + offset + file.bytes);
            IDirect3DSurface9* level = nullptr;
            if (SUCCEEDED(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), UINT(index - skip), &level)) &&
                level != nullptr)
            {
                const RECT to = WholeRect(levelEdge, levelEdge);
                const RECT from = WholeRect(file.width, file.height);
                Transvane_D3DXLoadSurfaceFromMemory_9(
                    level, nullptr, &to, scratch.data(), D3DFORMAT(sourceFormat),
                    UINT(TvnDirect3DSurface::GetBytesPerRowFromTvnFormat(sourceFormat, file.width)), nullptr, &from,
                    filter, 0);
                level->Release();
            }
            levelEdge = std::max(levelEdge / 2, 1u);
        }
    }
    *cubeOut = cube;
    return D3D_OK;
}

extern "C" HRESULT WINAPI Transvane_D3DXCreateCubeTextureFromFileInMemory_9(LPDIRECT3DDEVICE9 device, LPCVOID data,
                                                                            UINT size, LPDIRECT3DCUBETEXTURE9* cube)
{
    // Size and level count from the file, no usage, the file's format, the default pool and no
    // filtering.
    return Transvane_D3DXCreateCubeTextureFromFileInMemoryEx_9(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                               D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, D3DX_FILTER_NONE,
                                                               D3DX_FILTER_NONE, 0, nullptr, nullptr, cube);
}
