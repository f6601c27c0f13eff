#pragma once

#include "System/CHObject.h"

#include "Images/CImageBuffer.h"

#include <windows.h>

#include <vector>

class CHPalette;

// An HBITMAP: the DIB description it was made from and its pixels, exposed as an image buffer. Pixel rows
// keep the DIB's order (bottom-up for a positive biHeight).
class CHBitmap : public CHObject
{
  public:
    // `info` is read for its 40-byte header and the colour table that follows it; `bits` is copied (or
    // zero-filled when null) when `copy` is set, else used in place and must outlive the bitmap.
    CHBitmap(const BITMAPINFO* info, const void* bits, bool copy, CHPalette* palette, HANDLE section, DWORD offset,
             uint32_t alignment);

    static uint32_t CountColourTableEntries(const BITMAPINFOHEADER& header);
    void SetColourTableEntries(uint32_t first, uint32_t count, const void* entries, CHPalette* palette);
    bool IsBottomUp() const { return mInfo.dsBmih.biHeight >= 0; }
    void GetInfo(DIBSECTION& info) const { info = mInfo; }
    uint32_t GetWidth() const { return uint32_t(mInfo.dsBm.bmWidth); }
    uint32_t GetHeight() const { return uint32_t(mInfo.dsBm.bmHeight); }
    uint32_t GetDepth() const { return mInfo.dsBm.bmBitsPixel; }
    uint32_t GetStride() const { return uint32_t(mInfo.dsBm.bmWidthBytes); }
    uint8_t* GetBits() const { return static_cast<uint8_t*>(mInfo.dsBm.bmBits); }
    uint32_t GetColourCount() const { return mColourCount; }
    CImageBuffer& GetImageBuffer() { return mImage; }
    // Exchanges the rows of a bottom-up bitmap, so that they read top-down.
    void FlipImage();

    static CHBitmap* FromHandle(const void* handle) { return CHObject::FromHandle<CHBitmap>(handle, kHandleTypeBitmap); }

  private:
    DIBSECTION mInfo{};
    uint32_t mColourCount = 0;
    CImageBuffer mImage;
    std::vector<uint8_t> mStorage;
    std::vector<uint32_t> mColourTable;
};
