#pragma once

#include "System/CHObject.h"

#include <windows.h>

#include <vector>

// An HPALETTE: a copy of the entries it was made with.
class CHPalette : public CHObject
{
  public:
    explicit CHPalette(const LOGPALETTE* palette) : CHObject(kHandleTypePalette, NString())
    {
        if (palette != nullptr)
            mEntries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    }

    uint32_t GetCount() const { return uint32_t(mEntries.size()); }
    // red | green << 8 | blue << 16; 0xFF000000 beyond the entries.
    uint32_t GetPaletteEntry(uint32_t index) const
    {
        if (index >= mEntries.size())
            return 0xFF000000u;
        const PALETTEENTRY& e = mEntries[index];
        return uint32_t(e.peRed) | uint32_t(e.peGreen) << 8 | uint32_t(e.peBlue) << 16;
    }
    // 0, or -7 when an index reaches the count (the entries before it are copied).
    int GetPaletteEntries(uint32_t first, uint32_t count, PALETTEENTRY* out) const
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (uint64_t(first) + i >= mEntries.size())
                return -7;
            out[i] = mEntries[first + i];
        }
        return 0;
    }

    static CHPalette* FromHandle(const void* h) { return CHObject::FromHandle<CHPalette>(h, kHandleTypePalette); }

  private:
    std::vector<PALETTEENTRY> mEntries;
};
