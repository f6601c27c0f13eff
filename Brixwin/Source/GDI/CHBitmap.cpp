/*
 * Builds the object behind an HBITMAP from a BITMAPINFO: the constructor works out the row stride,
 * fills the DIBSECTION record, picks a pixel format with its channel masks, then either copies the
 * pixels into owned storage or borrows the caller's, and turns the colour table into 32-bit
 * entries. The image buffer gets raw pointers into mStorage and mColourTable, so later methods
 * change those vectors only in place. SetColourTableEntries rewrites table entries within the
 * existing count, and FlipImage reverses the rows of the pixel block.
 */
#include "GDI/CHBitmap.h"

#include "GDI/CHPalette.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace
{
// Depths without a case, 4-bit among them, get no format and zero masks; a 32-bit image with a
// 40-byte header always gets the fixed 8-8-8 masks.
IBPixelFormat FormatFor(const BITMAPINFOHEADER& header, DWORD masks[3], const BYTE* extra)
{
    switch (header.biBitCount)
    {
        case 1:
            masks[0] = masks[1] = masks[2] = 0;
            return kIBPixelFormatMono1;
        case 8:
            masks[0] = masks[1] = masks[2] = 0xFF;
            return kIBPixelFormatP8;
        case 16:
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
            return kIBPixelFormatX1R5G5B5;
        case 24:
            masks[0] = masks[1] = masks[2] = 0xFF;
            return kIBPixelFormatR8G8B8;
        case 32:
            if (header.biSize == 108 || header.biSize == 124)
            {
                // The V4 and V5 headers carry their masks right after the 40 bytes.
                std::memcpy(masks, extra, 3 * sizeof(DWORD));
                return kIBPixelFormatA8R8G8B8;
            }
            masks[0] = 0x00FF0000;
            masks[1] = 0x0000FF00;
            masks[2] = 0x000000FF;
            return kIBPixelFormatX8R8G8B8;
        default:
            masks[0] = masks[1] = masks[2] = 0;
            return kIBPixelFormatNone;
    }
}

// With a palette the source holds 16-bit palette indices; otherwise it holds 4-byte colour entries
// whose top byte is forced opaque, so an entry read as 0x00302010 becomes 0xFF302010; memcpy
// avoids unaligned reads.
uint32_t TableEntry(const BYTE* source, uint32_t index, CHPalette* palette)
{
    if (palette != nullptr)
    {
        uint16_t paletteIndex = 0;
        std::memcpy(&paletteIndex, source + 2 * index, 2);
        return palette->GetPaletteEntry(paletteIndex);
    }
    uint32_t entry = 0;
    std::memcpy(&entry, source + 4 * index, 4);
    return entry | 0xFF000000u;
}
} // namespace

CHBitmap::CHBitmap(const BITMAPINFO* info, const void* bits, bool copy, CHPalette* palette, HANDLE section,
                   DWORD offset, uint32_t alignment)
    : CHObject(kHandleTypeBitmap, NString())
{
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const auto* extra = reinterpret_cast<const BYTE*>(info) + sizeof(BITMAPINFOHEADER);
    mColourCount = CountColourTableEntries(header);
    // Bitmaps of 16 bits or more keep no table, even when BI_BITFIELDS gave a count of 3.
    if (header.biBitCount >= 16)
        mColourCount = 0;
    // Magnitudes are taken because a negative height marks top-down rows and must still give a
    // positive size; the signed height stays in dsBmih for IsBottomUp.
    const uint64_t width = uint64_t(std::llabs(header.biWidth));
    // Bits per row are rounded up to whole bytes, then to the alignment: 3 pixels at 24 bits are
    // 72 bits, 9 bytes, padded to 12 with alignment 4.
    uint64_t stride = (width * header.biBitCount + 7) / 8;
    if (alignment != 0)
        stride = (stride + alignment - 1) / alignment * alignment;
    const uint64_t height = uint64_t(std::llabs(header.biHeight));

    mInfo.dsBm.bmType = 0;
    mInfo.dsBm.bmWidth = header.biWidth;
    mInfo.dsBm.bmHeight = LONG(height);
    mInfo.dsBm.bmWidthBytes = LONG(stride);
    mInfo.dsBm.bmPlanes = header.biPlanes;
    mInfo.dsBm.bmBitsPixel = header.biBitCount;
    mInfo.dsBmih = header;
    const IBPixelFormat format = FormatFor(header, mInfo.dsBitfields, extra);
    mInfo.dshSection = section;
    mInfo.dsOffset = offset;

    const uint64_t size = stride * height;
    void* pixels = const_cast<void*>(bits);
    if (copy)
    {
        // Owned storage is zero-filled, so a null source gives a blank image.
        mStorage.assign(size_t(size), 0);
        if (bits != nullptr && size != 0)
            std::memcpy(mStorage.data(), bits, size_t(size));
        pixels = mStorage.empty() ? nullptr : mStorage.data();
    }
    // A zero-sized image gets no pixel pointer, whether owned or borrowed.
    if (size == 0)
        pixels = nullptr;
    mInfo.dsBm.bmBits = pixels;

    // An indexed bitmap has at most one entry per pixel value, whatever biClrUsed claims.
    if (header.biBitCount <= 8)
        mColourCount = std::min<uint32_t>(mColourCount, 1u << header.biBitCount);
    if (mColourCount != 0)
    {
        mColourTable.resize(mColourCount);
        for (uint32_t i = 0; i < mColourCount; ++i)
            mColourTable[i] = TableEntry(extra, i, palette);
    }
    mImage.SetImage(uint32_t(width), uint32_t(height), format, uint32_t(stride), pixels, mColourCount,
                    mColourTable.empty() ? nullptr : mColourTable.data());
}

uint32_t CHBitmap::CountColourTableEntries(const BITMAPINFOHEADER& header)
{
    switch (header.biBitCount)
    {
        case 1:
            return 2;
        case 4:
            return header.biClrUsed != 0 ? header.biClrUsed : 16;
        case 8:
            return header.biClrUsed != 0 ? header.biClrUsed : 256;
        case 16:
        case 32:
            return header.biCompression == BI_BITFIELDS ? 3 : 0;
        default:
            return 0;
    }
}

void CHBitmap::SetColourTableEntries(uint32_t first, uint32_t count, const void* entries, CHPalette* palette)
{
    if (mColourCount == 0 || entries == nullptr)
        return;
    const auto* source = static_cast<const BYTE*>(entries);
    // The bound is checked in 64 bits so first + i cannot wrap; with 256 entries, first 250 and
    // count 10 write only six, read from the start of entries.
    for (uint32_t i = 0; i < count && uint64_t(first) + i < mColourCount; ++i)
        mColourTable[first + i] = TableEntry(source, i, palette);
}

void CHBitmap::FlipImage()
{
    uint8_t* bits = GetBits();
    if (!IsBottomUp() || bits == nullptr)
        return;
    const uint32_t height = GetHeight(), stride = GetStride();
    std::vector<uint8_t> scratch(stride);
    // Row i swaps with row height-1-i through one scratch row, so the middle row of an odd height
    // stays put.
    for (uint32_t i = 0; i < height / 2; ++i)
    {
        uint8_t* a = bits + size_t(i) * stride;
        uint8_t* b = bits + size_t(height - 1 - i) * stride;
        std::memcpy(scratch.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, scratch.data(), stride);
    }
}
