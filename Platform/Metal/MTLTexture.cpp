/*
 * CPU-side texture storage and the operations on it. CreateTexture checks a descriptor and builds
 * a root texture: either owned, zero-filled memory laid out by LayOut, or rows inside a buffer.
 * Views share their root's texels through mRoot and add a base level and slice. Block turns a
 * level, slice and block position into an address; copies, clears, resolves and mipmap generation
 * all go through it. Region copies check the texture side with CheckRegion and the linear side
 * with CheckLinear before CopyTextureRegion moves block rows. Every refusal is reported through
 * the device's Validation and leaves the texels untouched.
 */
#include "MTLInternal.h"

#include <algorithm>
#include <cstring>

using namespace MetalStandIn;

namespace
{
// Largest laid-out size allowed for an owned texture. CreateTexture refuses anything bigger.
// Buffer-backed textures return before this check and are not held to it.
constexpr uint64_t kMaxTextureBytes = 1ull << 30;

bool IsCube(MTLTextureType type)
{
    return type == MTLTextureTypeCube || type == MTLTextureTypeCubeArray;
}

bool IsMultisample(MTLTextureType type)
{
    return type == MTLTextureType2DMultisample || type == MTLTextureType2DMultisampleArray;
}

// Number of levels in a full mip chain: one more than the halvings that bring the largest side
// down to 1. E.g. 100 halves to 50, 25, 12, 6, 3 and 1, which is six halvings, so 7 levels.
NSUInteger MaxLevels(NSUInteger width, NSUInteger height, NSUInteger depth)
{
    NSUInteger largest = std::max({width, height, depth}), levels = 1;
    while (largest > 1)
    {
        largest >>= 1;
        levels++;
    }
    return levels;
}

// The stencil views that may read a depth-stencil texture's texels.
bool IsStencilViewOf(MTLPixelFormat view, MTLPixelFormat texture)
{
    return (view == MTLPixelFormatX24_Stencil8 && texture == MTLPixelFormatDepth24Unorm_Stencil8) ||
           (view == MTLPixelFormatX32_Stencil8 && texture == MTLPixelFormatDepth32Float_Stencil8);
}

// Text of a region for validation messages, e.g. "(0,0,0 size 4x4x1)".
std::string Describe(MTLRegion r)
{
    return "(" + std::to_string(r.origin.x) + "," + std::to_string(r.origin.y) + "," + std::to_string(r.origin.z) +
           " size " + std::to_string(r.size.width) + "x" + std::to_string(r.size.height) + "x" +
           std::to_string(r.size.depth) + ")";
}
} // namespace

// Slices that Block and LayOut address. A 3D texture has one, because its depth images sit inside
// each level image. A cube has six per array element, so a cube array of length 2 has 12.
NSUInteger TextureImpl::SliceCount() const
{
    if (mType == MTLTextureType3D)
        return 1;
    return mArrayLength * (IsCube(mType) ? 6 : 1);
}

// Bytes from one block row to the next, for a level counted from this texture (a view adds
// mBaseLevel). A buffer texture uses its bytesPerRow. Otherwise blocks are packed with a block's
// samples side by side: 10 blocks wide, 4-byte blocks and 4 samples give a pitch of 160.
uint64_t TextureImpl::RowPitch(NSUInteger level) const
{
    if (mRoot->mBuffer)
        return mRoot->mLinearBytesPerRow;
    return uint64_t(mRoot->BlocksWide(mBaseLevel + level)) * mRoot->mInfo->bytesPerBlock * mRoot->mSamples;
}

// Bytes in one depth image of a level; the images of a 3D level lie this far apart.
uint64_t TextureImpl::ImagePitch(NSUInteger level) const
{
    return RowPitch(level) * mRoot->BlocksHigh(mBaseLevel + level);
}

// Address of one block. An owned texture looks up the start of its (slice, level) image in the
// root's mOffsets, indexed slice-major after adding the view's base slice and level. A buffer
// texture has a single image that starts at the buffer offset. Nothing is bounds-checked here, so
// callers must validate first.
uint8_t* TextureImpl::Block(NSUInteger level, NSUInteger slice, NSUInteger bx, NSUInteger by, NSUInteger z) const
{
    const TextureImpl& root = *mRoot;
    uint8_t* base = root.mBuffer ? root.mBuffer->mBytes.get() + root.mBufferOffset
                                 : root.mOwnBytes.get() + root.mOffsets[(mBaseSlice + slice) * root.mLevels +
                                                                        mBaseLevel + level];
    return base + z * ImagePitch(level) + by * RowPitch(level) +
           bx * uint64_t(root.mInfo->bytesPerBlock) * root.mSamples;
}

// Places the images slice by slice, and level by level inside each slice, each right after the
// previous one's pitch times depth. It then sets mTotalBytes. It returns false when the running
// total overflows. CreateTexture calls it before allocating owned texels.
bool TextureImpl::LayOut()
{
    NSUInteger slices = SliceCount();
    mOffsets.assign(slices * mLevels, 0);
    uint64_t total = 0;
    for (NSUInteger s = 0; s < slices; s++)
        for (NSUInteger l = 0; l < mLevels; l++)
        {
            mOffsets[s * mLevels + l] = total;
            if (!SizeMultiplyAdd(ImagePitch(l), LevelDepth(l), total, total))
                return false;
        }
    mTotalBytes = total;
    return true;
}

// Reports the first problem with a region of one level and slice, then returns false. Each size is
// compared as size <= extent - origin, only after origin <= extent holds, so a huge origin plus
// size cannot wrap around. E.g. on a 10-wide level, origin 8 with width 2 passes and width 3
// fails.
bool TextureImpl::CheckRegion(const char* what, MTLRegion r, NSUInteger level, NSUInteger slice) const
{
    std::string problem;
    if (level >= mLevels)
        problem = "level " + std::to_string(level) + " of " + std::to_string(mLevels);
    else if (slice >= SliceCount())
        problem = "slice " + std::to_string(slice) + " of " + std::to_string(SliceCount());
    else
    {
        NSUInteger w = LevelWidth(level), h = LevelHeight(level), d = LevelDepth(level);
        bool inside = r.origin.x <= w && r.size.width <= w - r.origin.x && r.origin.y <= h &&
                      r.size.height <= h - r.origin.y && r.origin.z <= d && r.size.depth <= d - r.origin.z;
        // Compressed regions start on a block and cover whole blocks, or run to the level's edge.
        uint32_t bw = mInfo->blockWidth, bh = mInfo->blockHeight;
        // Uncompressed formats have 1x1 blocks, so this always holds for them. Example with 4x4
        // blocks on a 10-wide level: origin 8 with width 2 is accepted because it ends at the
        // edge, while origin 8 with width 1 is refused.
        bool aligned = r.origin.x % bw == 0 && r.origin.y % bh == 0 &&
                       (r.size.width % bw == 0 || r.origin.x + r.size.width == w) &&
                       (r.size.height % bh == 0 || r.origin.y + r.size.height == h);
        if (!inside)
            problem = "region " + Describe(r) + " outside level " + std::to_string(level) + " of " +
                      std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(d);
        else if (!aligned)
            problem = "region " + Describe(r) + " not on whole blocks";
    }
    if (problem.empty())
        return true;
    mDevice->Validation(std::string(what) + ": " + problem);
    return false;
}

// A mipmapped descriptor gets the full chain for its width and height, e.g. 256x64 gets 9 levels.
MTLTextureDescriptor MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormat format, NSUInteger width,
                                                                            NSUInteger height, bool mipmapped)
{
    MTLTextureDescriptor descriptor;
    descriptor.pixelFormat = format;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.mipmapLevelCount = mipmapped ? MaxLevels(width, height, 1) : 1;
    return descriptor;
}

namespace MetalStandIn
{
// Creates a root texture (owned texels, or the bytes of `buffer` from `offset` in rows of `bytesPerRow`).
TextureImpl* CreateTexture(DeviceImpl& device, const MTLTextureDescriptor& d, BufferImpl* buffer, NSUInteger offset,
                           NSUInteger bytesPerRow)
{
    // Checks run in order and only the first failure is reported; every later check relies on info
    // not being null. A multisample type also accepts a sample count of 1, while every other type
    // needs exactly 1. A count above 1 needs its bit in the device's sampleCounts, e.g. 4 needs
    // bit 4. The level count may not exceed MaxLevels of the width, the height and, for 3D only,
    // the depth.
    const MTLPixelFormatInfo* info = MTLGetPixelFormatInfo(d.pixelFormat);
    std::string problem;
    bool multisample = IsMultisample(d.textureType);
    if (!info)
        problem = "unknown pixel format " + std::to_string(d.pixelFormat);
    else if (d.textureType > MTLTextureType2DMultisampleArray)
        problem = "texture type " + std::to_string(d.textureType) + " not supported";
    else if (d.width == 0 || d.height == 0 || d.depth == 0 || d.arrayLength == 0 || d.mipmapLevelCount == 0 ||
             d.sampleCount == 0)
        problem = "zero size, array length, level count or sample count";
    else if (d.width > 16384 || d.height > 16384 || d.depth > 2048 || d.arrayLength > 2048)
        problem = "size above the device's limits";
    else if ((d.textureType == MTLTextureType1D || d.textureType == MTLTextureType1DArray) && d.height != 1)
        problem = "1D texture with a height";
    else if (d.textureType != MTLTextureType3D && d.depth != 1)
        problem = "depth on a texture that is not 3D";
    else if (IsCube(d.textureType) && d.width != d.height)
        problem = "cube texture that is not square";
    else if (d.mipmapLevelCount > MaxLevels(d.width, d.height, d.textureType == MTLTextureType3D ? d.depth : 1))
        problem = "more mipmap levels than the size has";
    else if (multisample != (d.sampleCount > 1) && !(multisample && d.sampleCount == 1))
        problem = "sample count " + std::to_string(d.sampleCount) + " on a texture that is not multisample";
    else if (d.sampleCount > 1 && (d.sampleCount > 31 || !(device.mSettings.sampleCounts >> d.sampleCount & 1)))
        problem = "sample count " + std::to_string(d.sampleCount) + " not supported";
    else if (multisample && d.mipmapLevelCount != 1)
        problem = "mipmapped multisample texture";
    // A buffer texture is one 2D image read row by row from the buffer. Each row must hold all its
    // blocks. bytesPerRow and offset must be multiples of the linear alignment, which an alignment
    // of 0 disables. The last row needs only its own bytes, not a full pitch. E.g. 10 texels of 4
    // bytes, 3 rows and bytesPerRow 48 need 48*2+40 = 136 bytes from offset.
    if (problem.empty() && buffer)
    {
        NSUInteger alignment = device.mSettings.linearTextureAlignment;
        uint64_t rowBytes = (d.width + info->blockWidth - 1) / info->blockWidth * uint64_t(info->bytesPerBlock);
        uint64_t rows = (d.height + info->blockHeight - 1) / info->blockHeight, span = 0;
        if (d.textureType != MTLTextureType2D || d.mipmapLevelCount != 1 || d.arrayLength != 1 || d.sampleCount != 1)
            problem = "a buffer texture must be a plain 2D texture";
        else if (bytesPerRow < rowBytes || (alignment && (bytesPerRow % alignment || offset % alignment)))
            problem = "bytes per row or offset not fitting the format and the linear alignment";
        else if (!SizeMultiplyAdd(bytesPerRow, rows - 1, rowBytes, span) || !buffer->Contains(offset, span))
            problem = "texture runs past the end of its buffer";
    }
    // A refused descriptor returns null before anything is allocated.
    if (!problem.empty())
    {
        device.Validation("newTextureWithDescriptor: " + problem);
        return nullptr;
    }

    auto* texture = new TextureImpl;
    texture->mDevice = &device;
    texture->mType = d.textureType;
    texture->mFormat = d.pixelFormat;
    texture->mInfo = info;
    texture->mWidth = d.width;
    texture->mHeight = d.height;
    texture->mDepth = d.depth;
    texture->mLevels = d.mipmapLevelCount;
    texture->mArrayLength = d.arrayLength;
    texture->mSamples = d.sampleCount;
    texture->mUsage = d.usage;
    // A buffer texture takes the buffer's resource options, so its storage and cache modes follow
    // the buffer's.
    texture->mOptions = buffer ? buffer->mOptions : d.resourceOptions;
    if (buffer)
    {
        texture->mBuffer = buffer;
        texture->mBufferOffset = offset;
        texture->mLinearBytesPerRow = bytesPerRow;
        // Fits: with two rows or more the pitch lies inside the buffer, with one it is counted once.
        texture->mTotalBytes = bytesPerRow * texture->BlocksHigh(0);
        // A buffer texture skips LayOut: it has no mOffsets, and Block addresses it from
        // mBufferOffset.
        return texture;
    }
    // Release drops the half-built object when layout overflows or exceeds kMaxTextureBytes.
    if (!texture->LayOut() || texture->mTotalBytes > kMaxTextureBytes)
    {
        texture->Release();
        device.Validation("newTextureWithDescriptor: texture larger than the device's memory");
        return nullptr;
    }
    // The trailing () value-initialises the array, so new owned texels start as zero bytes.
    texture->mOwnBytes.reset(new uint8_t[texture->mTotalBytes]());
    return texture;
}

// Moves a region between one level and slice of a texture and linear memory, one block row at a
// time. Block counts round up, so a partial edge block moves whole. A block's samples move
// together. Callers validate both sides first. memmove keeps the copy correct even if the linear
// bytes overlap the texture's memory.
void CopyTextureRegion(const TextureImpl& t, NSUInteger level, NSUInteger slice, MTLRegion region, uint8_t* linear,
                       uint64_t bytesPerRow, uint64_t bytesPerImage, bool toTexture)
{
    const MTLPixelFormatInfo& info = *t.mRoot->mInfo;
    // E.g. with 4x4 blocks, origin (8,4) and width 6: the first block is (2,1) and the row is two
    // blocks wide.
    NSUInteger bx = region.origin.x / info.blockWidth, by = region.origin.y / info.blockHeight;
    NSUInteger blocksWide = (region.size.width + info.blockWidth - 1) / info.blockWidth;
    NSUInteger blocksHigh = (region.size.height + info.blockHeight - 1) / info.blockHeight;
    uint64_t rowBytes = uint64_t(blocksWide) * info.bytesPerBlock * t.mRoot->mSamples;
    for (NSUInteger z = 0; z < region.size.depth; z++)
        for (NSUInteger row = 0; row < blocksHigh; row++)
        {
            uint8_t* texels = t.Block(level, slice, bx, by + row, region.origin.z + z);
            uint8_t* bytes = linear + z * bytesPerImage + row * bytesPerRow;
            if (toTexture)
                std::memmove(texels, bytes, rowBytes);
            else
                std::memmove(bytes, texels, rowBytes);
        }
}

// Checks the linear side of a region copy: rows long enough, images tall enough, and inside `available` bytes.
bool CheckLinear(DeviceImpl& device, const char* what, const TextureImpl& t, MTLRegion region, uint64_t bytesPerRow,
                 uint64_t bytesPerImage, uint64_t available, uint32_t bytesPerPixel = 0)
{
    // A non-zero bytesPerPixel replaces the block size, for copies of a single depth or stencil
    // plane. The bytes needed are all row pitches but the last plus one row, then all image
    // pitches but the last plus that. Neither the last row nor the last image needs padding. E.g.
    // a 4x3x2 region of 4-byte texels with 20 bytes per row and 64 per image needs 2*20+16 = 56,
    // then 64+56 = 120 bytes.
    const MTLPixelFormatInfo& info = *t.mInfo;
    uint64_t blocksWide = (region.size.width + info.blockWidth - 1) / info.blockWidth;
    uint64_t blocksHigh = (region.size.height + info.blockHeight - 1) / info.blockHeight;
    uint64_t rowBytes = blocksWide * (bytesPerPixel ? bytesPerPixel : info.bytesPerBlock);
    // An empty region touches no bytes and is always accepted.
    if (region.size.width == 0 || region.size.height == 0 || region.size.depth == 0)
        return true;
    std::string problem;
    uint64_t image = 0, rows = 0, needed = 0;
    // A single-row region may give any bytesPerRow, even 0, because no second row is ever
    // addressed.
    if (bytesPerRow < rowBytes && blocksHigh > 1)
        problem = "bytes per row below the row size";
    else if (region.size.depth > 1 &&
             (!SizeMultiply(bytesPerRow, blocksHigh, image) || bytesPerImage < image))
        problem = "bytes per image below the image size";
    else if (!SizeMultiplyAdd(blocksHigh - 1, bytesPerRow, rowBytes, rows) ||
             !SizeMultiplyAdd(region.size.depth - 1, bytesPerImage, rows, needed))
        problem = "bytes per row or per image past the address space";
    else if (needed > available)
        problem = "needs " + std::to_string(needed) + " bytes, has " + std::to_string(available);
    if (problem.empty())
        return true;
    device.Validation(std::string(what) + ": " + problem);
    return false;
}

// Repeats a size-byte texel over bytes. A texel made of one repeated byte becomes a single memset.
// Otherwise the filled part doubles each round: a 4-byte texel over 40 bytes writes 4 bytes, then
// copies 4, 8, 16 and the last 8. Each copy takes no more than what is already filled, so memcpy's
// source and destination never overlap. bytes need not be a multiple of size; the tail is a
// cut-off pattern.
void FillPattern(uint8_t* out, uint64_t bytes, const uint8_t* pattern, uint32_t size)
{
    if (bytes == 0 || size == 0)
        return;
    if (std::all_of(pattern + 1, pattern + size, [&](uint8_t b) { return b == pattern[0]; }))
    {
        std::memset(out, pattern[0], size_t(bytes));
        return;
    }
    // One pattern, then the bytes already stored copied after themselves: twice as many each time.
    uint64_t done = std::min<uint64_t>(size, bytes);
    std::memcpy(out, pattern, size_t(done));
    while (done < bytes)
    {
        const uint64_t n = std::min(done, bytes - done);
        std::memcpy(out + done, out, size_t(n));
        done += n;
    }
}

namespace
{
// A texel's bytes: each stored from `value` where `keep` is 0, left as it is where it is 0xFF.
template <class Word>
void FillMaskedWords(uint8_t* out, uint64_t texels, const uint8_t* value, const uint8_t* keep)
{
    // Words are loaded and stored through memcpy, so texels need no alignment. value must be zero
    // wherever keep is 0xFF, or the OR would set bits in kept bytes. ClearTexture's zero-started
    // texel meets this.
    Word v, k;
    std::memcpy(&v, value, sizeof(Word));
    std::memcpy(&k, keep, sizeof(Word));
    for (uint64_t i = 0; i < texels; i++, out += sizeof(Word))
    {
        Word w;
        std::memcpy(&w, out, sizeof(Word));
        w = (w & k) | v;
        std::memcpy(out, &w, sizeof(Word));
    }
}

void FillMasked(uint8_t* out, uint64_t texels, const uint8_t* value, const uint8_t* keep, uint32_t size)
{
    // Texels of 4 and 8 bytes are masked a word at a time; any other size goes byte by byte.
    if (size == 4)
        return FillMaskedWords<uint32_t>(out, texels, value, keep);
    if (size == 8)
        return FillMaskedWords<uint64_t>(out, texels, value, keep);
    for (uint64_t i = 0; i < texels; i++, out += size)
        for (uint32_t b = 0; b < size; b++)
            out[b] = uint8_t((out[b] & keep[b]) | value[b]);
}
} // namespace

// Fills layers slices from slice, or layers depth planes from depthPlane in a 3D level, with one
// encoded value. plane 0 encodes all four channels of value into the whole texel. Bit 1 of plane
// writes depth from value[0] and bit 2 writes stencil from value[1], leaving the other plane's
// bytes as they were. Formats without a codec are refused.
void ClearTexture(DeviceImpl& device, TextureImpl& t, NSUInteger level, NSUInteger slice, NSUInteger depthPlane,
                  NSUInteger layers, const double value[4], int plane)
{
    if (!t.mInfo->hasCodec)
    {
        device.Validation("clear: pixel format " + std::to_string(t.mFormat) + " cannot be cleared");
        return;
    }
    bool is3D = t.mType == MTLTextureType3D;
    NSUInteger first = is3D ? depthPlane : slice;
    // The range is checked by subtraction so that first plus layers cannot wrap. With 6 slices,
    // first 4 with 2 layers passes and with 3 layers fails.
    if (level >= t.mLevels || layers > (is3D ? t.LevelDepth(level) : t.SliceCount()) ||
        first > (is3D ? t.LevelDepth(level) : t.SliceCount()) - layers)
    {
        device.Validation("clear: attachment level, slice or depth plane outside its texture");
        return;
    }
    // The clear value is encoded once. A depth or stencil clear writes its plane's bytes only: the plane is
    // written into a texel of zeros and one of 0xFF bytes, and the bytes that differ are the other plane's.
    const uint32_t bytes = t.mInfo->bytesPerBlock;
    uint8_t texel[16] = {}, keep[16] = {};
    bool whole = true;
    if (plane == 0)
        MTLEncodeTexel(t.mFormat, value, texel);
    else
    {
        uint8_t ones[16];
        std::memset(ones, 0xFF, sizeof(ones));
        if (plane & 1)
        {
            MTLWriteDepth(t.mFormat, value[0], texel);
            MTLWriteDepth(t.mFormat, value[0], ones);
        }
        if (plane & 2)
        {
            MTLWriteStencil(t.mFormat, uint32_t(value[1]), texel);
            MTLWriteStencil(t.mFormat, uint32_t(value[1]), ones);
        }
        // keep is 0xFF for bytes the plane write leaves alone, which are the other plane's, and 0
        // for bytes it sets. whole stays true only when every byte is set, which allows the plain,
        // unmasked fill.
        for (uint32_t b = 0; b < bytes; b++)
        {
            keep[b] = texel[b] == ones[b] ? 0x00 : 0xFF;
            whole = whole && keep[b] == 0;
        }
        if (std::all_of(keep, keep + bytes, [](uint8_t k) { return k == 0xFF; }))
            return; // the texture has no such plane
    }
    // Every sample of a texel gets the same value, so a row holds blocks times samples texels.
    // E.g. 10 blocks, 4 samples and 4-byte blocks make 40 texels and 160 bytes.
    const uint64_t texelsPerRow = uint64_t(t.BlocksWide(level)) * t.mRoot->mSamples;
    const uint64_t rowBytes = texelsPerRow * bytes, pitch = t.RowPitch(level), rows = t.BlocksHigh(level);
    for (NSUInteger layer = 0; layer < layers; layer++)
    {
        uint8_t* top = is3D ? t.Block(level, 0, 0, 0, depthPlane + layer) : t.Block(level, slice + layer, 0, 0, 0);
        // A masked clear goes row by row, so bytes past rowBytes in a wider buffer pitch are never
        // touched. A whole clear fills contiguous rows in one pattern run. When the pitch is
        // wider, it fills the first row and copies it down.
        if (!whole)
        {
            for (uint64_t y = 0; y < rows; y++)
                FillMasked(top + y * pitch, texelsPerRow, texel, keep, bytes);
        }
        else if (pitch == rowBytes)
            FillPattern(top, rowBytes * rows, texel, bytes);
        else
        {
            FillPattern(top, rowBytes, texel, bytes);
            for (uint64_t y = 1; y < rows; y++)
                std::memcpy(top + y * pitch, top, size_t(rowBytes));
        }
    }
}

// Writes one texel per block of the source level and slice into the destination level, slice and
// depth plane. The two levels must match in width and height. Different formats need a codec on
// both sides. Same-format depth, stencil or codec-less texels copy sample 0's bytes. Depth or
// stencil into another format decodes only sample 0. Colour decodes every sample, averages and
// encodes in the destination format: channel samples 0.2 and 0.6 give 0.4.
void ResolveTexture(DeviceImpl& device, TextureImpl& s, NSUInteger level, NSUInteger slice, NSUInteger depthPlane,
                    TextureImpl& d, NSUInteger resolveLevel, NSUInteger resolveSlice, NSUInteger resolveDepthPlane)
{
    bool sameFormat = s.mRoot->mInfo->bytesPerBlock == d.mRoot->mInfo->bytesPerBlock && s.mFormat == d.mFormat;
    if (level >= s.mLevels || slice >= s.SliceCount() || resolveLevel >= d.mLevels ||
        resolveSlice >= d.SliceCount() || resolveDepthPlane >= d.LevelDepth(resolveLevel) ||
        depthPlane >= s.LevelDepth(level) || s.LevelWidth(level) != d.LevelWidth(resolveLevel) ||
        s.LevelHeight(level) != d.LevelHeight(resolveLevel) || (!sameFormat && !(s.mInfo->hasCodec && d.mInfo->hasCodec)))
    {
        device.Validation("resolve: the resolve texture does not match its attachment");
        return;
    }
    NSUInteger samples = s.mRoot->mSamples;
    uint32_t sourceBytes = s.mRoot->mInfo->bytesPerBlock, destinationBytes = d.mRoot->mInfo->bytesPerBlock;
    // Colour averages the samples; depth and stencil keep sample 0.
    bool average = s.mInfo->hasCodec && !s.mInfo->hasDepth && !s.mInfo->hasStencil;
    for (NSUInteger y = 0; y < s.BlocksHigh(level); y++)
    {
        const uint8_t* from = s.Block(level, slice, 0, y, depthPlane);
        uint8_t* to = d.Block(resolveLevel, resolveSlice, 0, y, resolveDepthPlane);
        // The source pointer steps over all of a block's samples at once, while the destination
        // steps one block.
        for (NSUInteger x = 0; x < s.BlocksWide(level); x++, from += sourceBytes * samples, to += destinationBytes)
        {
            if (!average && sameFormat)
            {
                std::memcpy(to, from, destinationBytes);
                continue;
            }
            double sum[4] = {0, 0, 0, 0}, texel[4];
            NSUInteger count = average ? samples : 1;
            for (NSUInteger i = 0; i < count; i++)
            {
                MTLDecodeTexel(s.mFormat, from + i * sourceBytes, texel);
                for (int c = 0; c < 4; c++)
                    sum[c] += texel[c];
            }
            for (double& c : sum)
                c /= double(count);
            MTLEncodeTexel(d.mFormat, sum, to);
        }
    }
}

// Builds each level from the one above it, starting at level 1, so every read hits a finished
// level. Each texel is the decoded mean of its 2x2 parents (2x2x2 in 3D), with coordinates clamped
// to the parent's edge. An odd edge therefore repeats its last texel: from a 3-wide parent, texel
// 1 averages columns 2 and 2. Multisample textures and formats without a codec are refused.
void GenerateMipmaps(DeviceImpl& device, TextureImpl& t)
{
    if (!t.mInfo->hasCodec || t.mRoot->mSamples > 1)
    {
        device.Validation("generateMipmapsForTexture: pixel format " + std::to_string(t.mFormat) +
                          " cannot be filtered");
        return;
    }
    for (NSUInteger level = 1; level < t.mLevels; level++)
        for (NSUInteger slice = 0; slice < t.SliceCount(); slice++)
        {
            NSUInteger w = t.LevelWidth(level - 1), h = t.LevelHeight(level - 1), d = t.LevelDepth(level - 1);
            for (NSUInteger z = 0; z < t.LevelDepth(level); z++)
                for (NSUInteger y = 0; y < t.LevelHeight(level); y++)
                    for (NSUInteger x = 0; x < t.LevelWidth(level); x++)
                    {
                        double sum[4] = {0, 0, 0, 0}, texel[4];
                        int count = 0;
                        for (NSUInteger dz = 0; dz < (t.mType == MTLTextureType3D ? 2u : 1u); dz++)
                            for (NSUInteger dy = 0; dy < 2; dy++)
                                for (NSUInteger dx = 0; dx < 2; dx++)
                                {
                                    NSUInteger sx = std::min(2 * x + dx, w - 1), sy = std::min(2 * y + dy, h - 1),
                                               sz = std::min(2 * z + dz, d - 1);
                                    MTLDecodeTexel(t.mFormat, t.Block(level - 1, slice, sx, sy, sz), texel);
                                    for (int c = 0; c < 4; c++)
                                        sum[c] += texel[c];
                                    count++;
                                }
                        for (double& c : sum)
                            c /= count;
                        MTLEncodeTexel(t.mFormat, sum, t.Block(level, slice, x, y, z));
                    }
        }
}
} // namespace MetalStandIn

// On a null handle, the accessors below return type 1D, an invalid format, zero counts and Shared
// storage.
MTLTextureType MTLTexture::textureType() const
{
    return mImpl ? mImpl->mType : MTLTextureType1D;
}

MTLPixelFormat MTLTexture::pixelFormat() const
{
    return mImpl ? mImpl->mFormat : MTLPixelFormatInvalid;
}

NSUInteger MTLTexture::width() const
{
    return mImpl ? mImpl->mWidth : 0;
}

NSUInteger MTLTexture::height() const
{
    return mImpl ? mImpl->mHeight : 0;
}

NSUInteger MTLTexture::depth() const
{
    return mImpl ? mImpl->mDepth : 0;
}

NSUInteger MTLTexture::mipmapLevelCount() const
{
    return mImpl ? mImpl->mLevels : 0;
}

NSUInteger MTLTexture::sampleCount() const
{
    return mImpl ? mImpl->mSamples : 0;
}

NSUInteger MTLTexture::arrayLength() const
{
    return mImpl ? mImpl->mArrayLength : 0;
}

NSUInteger MTLTexture::usage() const
{
    return mImpl ? mImpl->mUsage : 0;
}

NSUInteger MTLTexture::resourceOptions() const
{
    return mImpl ? mImpl->mOptions : 0;
}

MTLStorageMode MTLTexture::storageMode() const
{
    return mImpl ? mImpl->StorageMode() : MTLStorageModeShared;
}

MTLCPUCacheMode MTLTexture::cpuCacheMode() const
{
    // The CPU cache mode is the low four bits of the resource options.
    return mImpl ? MTLCPUCacheMode(mImpl->mOptions & 0xF) : MTLCPUCacheModeDefaultCache;
}

NSUInteger MTLTexture::allocatedSize() const
{
    // Only a root reports a size. A view shares its root's bytes and reports 0, so summing over
    // textures counts each allocation once.
    return mImpl && mImpl->mRoot == mImpl ? mImpl->mTotalBytes : 0;
}

MTLTexture MTLTexture::parentTexture() const
{
    return mImpl ? MTLTexture(mImpl->mParent.get()) : MTLTexture();
}

MTLBuffer MTLTexture::buffer() const
{
    // A view reports its root's buffer, so every view of a buffer texture shows the same buffer.
    return mImpl ? MTLBuffer(mImpl->mRoot->mBuffer.get()) : MTLBuffer();
}

MTLDevice MTLTexture::device() const
{
    return mImpl ? MTLDevice(mImpl->mDevice.get()) : MTLDevice();
}

// Returns the previous state; KeepCurrent only reads it without changing it. A null handle returns
// state 0.
MTLPurgeableState MTLTexture::setPurgeableState(MTLPurgeableState state) const
{
    if (!mImpl)
        return MTLPurgeableState(0);
    MTLPurgeableState old = mImpl->mPurgeable;
    if (state != MTLPurgeableStateKeepCurrent)
        mImpl->mPurgeable = state;
    return old;
}

// Copies linear bytes into a region of one level and slice. The caller's byte count is not known,
// so only overflow bounds the linear side. Multisample textures and textures the CPU cannot reach
// are refused.
void MTLTexture::replaceRegion(MTLRegion region, NSUInteger level, NSUInteger slice, const void* bytes,
                               NSUInteger bytesPerRow, NSUInteger bytesPerImage) const
{
    if (!mImpl || !bytes)
        return;
    DeviceImpl& device = *mImpl->mDevice;
    if (!mImpl->CPUAccessible() || mImpl->mSamples > 1)
    {
        device.Validation("replaceRegion: texture not reachable by the CPU");
        return;
    }
    // A region deeper than one image with bytesPerImage 0 takes bytesPerRow times the level's
    // block rows, e.g. 48 bytes per row and 4 block rows give 192.
    if (region.size.depth > 1 && bytesPerImage == 0 &&
        !SizeMultiply(bytesPerRow, mImpl->BlocksHigh(level), bytesPerImage))
        bytesPerImage = UINT64_MAX; // no such image: the check below refuses it
    if (!mImpl->CheckRegion("replaceRegion", region, level, slice) ||
        !CheckLinear(device, "replaceRegion", *mImpl, region, bytesPerRow, bytesPerImage, UINT64_MAX))
        return;
    // With toTexture set the copy only reads from bytes; the cast just fits the shared signature.
    CopyTextureRegion(*mImpl, level, slice, region, static_cast<uint8_t*>(const_cast<void*>(bytes)), bytesPerRow,
                      bytesPerImage, true);
}

void MTLTexture::replaceRegion(MTLRegion region, NSUInteger level, const void* bytes, NSUInteger bytesPerRow) const
{
    // Single-image form: slice 0, with bytesPerImage left for the longer overload to derive.
    replaceRegion(region, level, 0, bytes, bytesPerRow, 0);
}

// Copies a region out into bytes, with the same refusals and checks as replaceRegion.
void MTLTexture::getBytes(void* bytes, NSUInteger bytesPerRow, NSUInteger bytesPerImage, MTLRegion region,
                          NSUInteger level, NSUInteger slice) const
{
    if (!mImpl || !bytes)
        return;
    DeviceImpl& device = *mImpl->mDevice;
    if (!mImpl->CPUAccessible() || mImpl->mSamples > 1)
    {
        device.Validation("getBytes: texture not reachable by the CPU");
        return;
    }
    if (region.size.depth > 1 && bytesPerImage == 0 &&
        !SizeMultiply(bytesPerRow, mImpl->BlocksHigh(level), bytesPerImage))
        bytesPerImage = UINT64_MAX; // no such image: the check below refuses it
    if (!mImpl->CheckRegion("getBytes", region, level, slice) ||
        !CheckLinear(device, "getBytes", *mImpl, region, bytesPerRow, bytesPerImage, UINT64_MAX))
        return;
    CopyTextureRegion(*mImpl, level, slice, region, static_cast<uint8_t*>(bytes), bytesPerRow, bytesPerImage, false);
}

void MTLTexture::getBytes(void* bytes, NSUInteger bytesPerRow, MTLRegion region, NSUInteger level) const
{
    getBytes(bytes, bytesPerRow, 0, region, level, 0);
}

// View over every level and slice, keeping the texture's own type.
MTLTexture MTLTexture::newTextureViewWithPixelFormat(MTLPixelFormat format) const
{
    if (!mImpl)
        return {};
    return newTextureViewWithPixelFormat(format, mImpl->mType, {0, mImpl->mLevels}, {0, mImpl->SliceCount()});
}

// Checks the request, then makes a view that shares the root's texels. Its sizes are those of its
// first level. Its base level and slice add to the viewed texture's own, so a view of a view still
// addresses the root correctly. mParent records the viewed texture, which parentTexture returns.
MTLTexture MTLTexture::newTextureViewWithPixelFormat(MTLPixelFormat format, MTLTextureType type, NSRange levels,
                                                     NSRange slices) const
{
    if (!mImpl)
        return {};
    TextureImpl& t = *mImpl;
    const MTLPixelFormatInfo* info = MTLGetPixelFormatInfo(format);
    std::string problem;
    // Formats may view each other when they share block size and shape and neither has depth or
    // stencil. The same format always works, as does the stencil format of the root's
    // depth-stencil format.
    bool compatible = info && ((info->bytesPerBlock == t.mInfo->bytesPerBlock &&
                                info->blockWidth == t.mInfo->blockWidth &&
                                info->blockHeight == t.mInfo->blockHeight && !info->hasDepth && !t.mInfo->hasDepth &&
                                !info->hasStencil && !t.mInfo->hasStencil) ||
                               format == t.mFormat || IsStencilViewOf(format, t.mRoot->mFormat));
    // Ranges are checked as length <= count - location, so location plus length cannot wrap. A
    // view must keep 3D and multisample the same as its texture's, and single-slice types must
    // cover exactly one slice.
    if (!compatible)
        problem = "pixel format " + std::to_string(format) + " cannot view " + std::to_string(t.mFormat);
    else if (levels.length == 0 || levels.location > t.mLevels || levels.length > t.mLevels - levels.location)
        problem = "levels outside the texture";
    else if (slices.length == 0 || slices.location > t.SliceCount() || slices.length > t.SliceCount() - slices.location)
        problem = "slices outside the texture";
    else if (IsCube(type) && slices.length % 6)
        problem = "cube view of a slice count that is not a multiple of 6";
    else if ((type == MTLTextureType3D) != (t.mType == MTLTextureType3D) ||
             IsMultisample(type) != IsMultisample(t.mType) || type > MTLTextureType2DMultisampleArray)
        problem = "texture type " + std::to_string(type) + " cannot view type " + std::to_string(t.mType);
    else if ((type == MTLTextureType2D || type == MTLTextureType1D || type == MTLTextureType2DMultisample) &&
             slices.length != 1)
        problem = "single-slice view type over several slices";
    if (!problem.empty())
    {
        t.mDevice->Validation("newTextureViewWithPixelFormat: " + problem);
        return {};
    }
    auto* view = new TextureImpl;
    view->mDevice = t.mDevice;
    view->mType = type;
    view->mFormat = format;
    view->mInfo = info;
    view->mWidth = t.LevelWidth(levels.location);
    view->mHeight = t.LevelHeight(levels.location);
    view->mDepth = t.LevelDepth(levels.location);
    view->mLevels = levels.length;
    // A cube view counts whole cubes in its array length, e.g. 12 slices give 2.
    view->mArrayLength = IsCube(type) ? slices.length / 6 : slices.length;
    view->mSamples = t.mSamples;
    view->mUsage = t.mUsage;
    view->mOptions = t.mOptions;
    view->mParent = mImpl;
    view->mRoot = t.mRoot;
    view->mBaseLevel = t.mBaseLevel + levels.location;
    view->mBaseSlice = t.mBaseSlice + slices.location;
    return MTLTexture(view);
}
