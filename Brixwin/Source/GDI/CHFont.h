#pragma once

#include "System/CHObject.h"

#include <windows.h>

#include <memory>

class CVodirFont;

// An HFONT over a framework font: the LOGFONTW it was made from, its metrics and its dialog base units. The
// stock fonts are the system font at the default size.
class CHFont : public CHObject
{
  public:
    explicit CHFont(const LOGFONTW* logFont);
    ~CHFont() override;

    static CHFont* FromHandle(const void* h) { return CHObject::FromHandle<CHFont>(h, kHandleTypeFont); }

    void MeasureFont();
    CVodirFont* GetVodirFont() const { return mFont.get(); }
    const LOGFONTW& GetLogFont() const { return mLogFont; }
    // Width of each character's advance summed (rounded per character) into partialExtents, and the
    // whole run's width and the font height into size; either may be null.
    void GetTextExtents(const std::u16string& text, int* partialExtents, SIZE* size) const;
    void GetMetrics(TEXTMETRICW& metrics) const { metrics = mMetrics; }
    void GetDialogBaseUnits(unsigned& x, unsigned& y) const
    {
        x = mBaseUnitX;
        y = mBaseUnitY;
    }
    // Dialog units to pixels, in place.
    void GetDialogRectInPixels(RECT& rect) const;

    // The default size of a font asked for with height 0.
    static constexpr unsigned kDefaultSize = 14;

  private:
    LOGFONTW mLogFont{};
    TEXTMETRICW mMetrics{};
    unsigned mSize = kDefaultSize;
    unsigned mBaseUnitX = 0;
    unsigned mBaseUnitY = 0;
    std::unique_ptr<CVodirFont> mFont;
};

namespace Brixwin
{
// MulDiv with 64-bit intermediates, rounding half up as the dialog code needs; 0 for a zero divisor.
int DialogMulDiv(int value, int numerator, int denominator);
// The font selected into a DC, or the stock system font when none is; no reference.
CHFont* GetDCFont(HDC hdc);
} // namespace Brixwin
