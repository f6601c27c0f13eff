/*
 * Wraps a LOGFONTW in a framework font and derives Windows text metrics, dialog base units and
 * per-character extents from it. The constructor copies the logical font (or a default one),
 * builds the CVodirFont from the face, the absolute height, the weight and the italic flag, then
 * calls MeasureFont. MeasureFont fills mMetrics and the base units, which the getters,
 * GetTextExtents and GetDialogRectInPixels then read. GetDCFont resolves a device context's
 * selected font and falls back to the stock system font.
 */
#include "GDI/CHFont.h"

#include "GDI/CHDeviceContext.h"

#include "Fonts/CVodirFont.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace CHFontLocal
{
LONG RoundHalfAway(double value)
{
    // std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    return LONG(std::lround(value));
}

LOGFONTW DefaultLogFont()
{
    LOGFONTW font{};
    font.lfHeight = LONG(CHFont::kDefaultSize);
    font.lfWeight = FW_NORMAL;
    return font;
}
} // namespace CHFontLocal

CHFont::CHFont(const LOGFONTW* logFont) : CHObject(kHandleTypeFont, NString())
{
    mLogFont = logFont != nullptr ? *logFont : CHFontLocal::DefaultLogFont();
    // Forcing the last slot to zero keeps the face loop below inside the array even when the
    // caller's name fills it without a terminator.
    mLogFont.lfFaceName[LF_FACESIZE - 1] = 0;
    std::u16string face;
    for (size_t i = 0; i < LF_FACESIZE && mLogFont.lfFaceName[i] != 0; ++i)
        face.push_back(mLogFont.lfFaceName[i]);
    // The sign only tells cell from character height; both give the same font here.
    const long long height = std::llabs(static_cast<long long>(mLogFont.lfHeight));
    const float size = height == 0 ? float(kDefaultSize) : float(height);
    // Only weights of 700 and more count as bold, so FW_BOLD is bold and FW_SEMIBOLD (600) is not.
    mFont = std::make_unique<CVodirFont>(NString(face), size, mLogFont.lfWeight > 699, mLogFont.lfItalic != 0);
    MeasureFont();
}

CHFont::~CHFont() = default;

void CHFont::MeasureFont()
{
    mMetrics = TEXTMETRICW{};
    mMetrics.tmAscent = CHFontLocal::RoundHalfAway(mFont->GetAscent());
    // fabs turns a descent reported below the baseline as a negative number into a positive
    // tmDescent.
    mMetrics.tmDescent = CHFontLocal::RoundHalfAway(std::fabs(mFont->GetDescent()));
    mMetrics.tmHeight = mMetrics.tmAscent + mMetrics.tmDescent;
    mSize = unsigned(mFont->GetSize());
    // For example, an ascent of 11, a descent of 3 and a size of 12 give a height of 14 and an
    // internal leading of 2.
    mMetrics.tmInternalLeading = mMetrics.tmHeight - LONG(mSize);
    mMetrics.tmExternalLeading = CHFontLocal::RoundHalfAway(mFont->GetLeading());
    mMetrics.tmAveCharWidth = CHFontLocal::RoundHalfAway(mFont->GetAverageCharacterWidth());
    mMetrics.tmMaxCharWidth = CHFontLocal::RoundHalfAway(mFont->GetBounds().size.width);
    mMetrics.tmWeight = mLogFont.lfWeight;

    // The framework's bounds stack every glyph at the origin; the run's width is the sum of its advances.
    KTextInfo info;
    mFont->GetTextInfo(NString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), info,
                       kKTextInfoBounds | kKTextInfoAdvances);
    const double width = std::max<double>(info.bounds.size.width, info.totalAdvance);
    // The 52 letters over 26 give twice the mean letter width, so adding one and halving rounds
    // the mean; a run 520 wide gives (20 + 1) * 0.5 = 10.5, truncated to 10.
    mBaseUnitX = unsigned(std::trunc((width / 26.0 + 1.0) * 0.5));
    mBaseUnitY = unsigned(mMetrics.tmHeight + 2);
}

void CHFont::GetTextExtents(const std::u16string& text, int* partialExtents, SIZE* size) const
{
    if (size != nullptr)
        size->cy = mMetrics.tmHeight;
    if (size == nullptr && partialExtents == nullptr)
        return;
    KTextInfo info;
    mFont->GetTextInfo(NString(text), info, kKTextInfoAdvances);
    long long sum = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Characters past the returned advances add nothing, so their extents repeat the last sum;
        // rounding each advance first means 6.4 and 6.4 give 6 and 12, not 13.
        if (i < info.advances.size())
            sum += std::lround(info.advances[i].width);
        if (partialExtents != nullptr)
            partialExtents[i] = int(sum);
    }
    if (size != nullptr)
        size->cx = LONG(sum);
}

void CHFont::GetDialogRectInPixels(RECT& rect) const
{
    // Horizontal dialog units are quarters of the X base unit and vertical ones eighths of the Y
    // unit; 10 units with a base of 7 give (70 + 2) / 4 = 18.
    rect.left = Brixwin::DialogMulDiv(rect.left, int(mBaseUnitX), 4);
    rect.right = Brixwin::DialogMulDiv(rect.right, int(mBaseUnitX), 4);
    rect.top = Brixwin::DialogMulDiv(rect.top, int(mBaseUnitY), 8);
    rect.bottom = Brixwin::DialogMulDiv(rect.bottom, int(mBaseUnitY), 8);
}

namespace Brixwin
{
int DialogMulDiv(int value, int numerator, int denominator)
{
    if (denominator == 0)
        return 0;
    // Adding half the divisor before the integer division rounds half up for positive values; the
    // 64-bit product cannot overflow for any two ints.
    return int((int64_t(value) * numerator + denominator / 2) / denominator);
}

CHFont* GetDCFont(HDC hdc)
{
    CHDeviceContext* dc = CHDeviceContext::FromHandle(hdc);
    HFONT selected = dc != nullptr ? dc->Current().font : nullptr;
    if (CHFont* font = CHFont::FromHandle(selected))
        return font;
    // This covers an unknown DC as well as a selected handle that is not a font.
    return CHFont::FromHandle(GetStockObject(SYSTEM_FONT));
}
} // namespace Brixwin
