/*
 * Tests font metrics, text extents, glyph bitmaps and dialog units against a real font file. The
 * Fonts fixture gives each test a memory DC with DejaVu Sans selected at a height of 24 pixels.
 * The expectations derive from the em-box ratios declared below. With 2048 units per em, the
 * 1901-unit ascender comes to about 22.3 pixels and the 483-unit descender to about 5.7, each
 * checked within one pixel. Also checked are the ANSI variants, a DC with no font selected,
 * GetCharWidthW ranges, every GGO grey format and the font registration calls on bad input.
 */
#include "GDI/CHFont.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace FontTests
{
// DejaVu Sans: 2048 units per em, ascender 1901, descender 483.
constexpr double kAscent = 1901.0 / 2048.0;
constexpr double kDescent = 483.0 / 2048.0;

// Builds a DejaVu Sans font of the given height and weight, with every other LOGFONTW field zero.
// Because sizeof the literal counts its terminating zero, the face name is copied already
// terminated.
HFONT MakeDejaVu(LONG height, LONG weight = FW_NORMAL)
{
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    std::memcpy(font.lfFaceName, u"DejaVu Sans", sizeof(u"DejaVu Sans"));
    return CreateFontIndirectW(&font);
}

class Fonts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        mDC = CreateCompatibleDC(nullptr);
        ASSERT_NE(mDC, nullptr);
        mFont = MakeDejaVu(-24);
        ASSERT_NE(mFont, nullptr);
        // The previous object is kept so TearDown can select it back first, since a GDI object
        // should not be deleted while it is selected into a DC.
        mPrevious = SelectObject(mDC, mFont);
    }
    void TearDown() override
    {
        SelectObject(mDC, mPrevious);
        DeleteObject(mFont);
        DeleteDC(mDC);
    }
    HDC mDC = nullptr;
    HFONT mFont = nullptr;
    HGDIOBJ mPrevious = nullptr;
};
} // namespace FontTests

using namespace FontTests;

TEST_F(Fonts, MetricsComeFromTheFontFile)
{
    TEXTMETRICW metrics{};
    ASSERT_TRUE(GetTextMetricsW(mDC, &metrics));
    EXPECT_NEAR(metrics.tmAscent, kAscent * 24, 1.0);
    EXPECT_NEAR(metrics.tmDescent, kDescent * 24, 1.0);
    EXPECT_EQ(metrics.tmHeight, metrics.tmAscent + metrics.tmDescent);
    // The em is 24 pixels, so whatever the rounded ascent and descent add beyond it is internal
    // leading; for example, 22 + 6 = 28 leaves 4.
    EXPECT_EQ(metrics.tmInternalLeading, metrics.tmHeight - 24);
    EXPECT_EQ(metrics.tmFirstChar, 0x20);
    EXPECT_EQ(metrics.tmLastChar, 0xFF);
    EXPECT_GT(metrics.tmAveCharWidth, 0);

    // The sign of the height does not matter.
    HFONT positive = MakeDejaVu(24);
    TEXTMETRICW other{};
    // FromHandle reaches the font object directly, so these metrics come without any DC.
    CHFont::FromHandle(positive)->GetMetrics(other);
    EXPECT_EQ(other.tmHeight, metrics.tmHeight);
    EXPECT_EQ(other.tmAveCharWidth, metrics.tmAveCharWidth);
    DeleteObject(positive);

    TEXTMETRICA narrow{};
    ASSERT_TRUE(GetTextMetricsA(mDC, &narrow));
    EXPECT_EQ(narrow.tmHeight, metrics.tmHeight);
    EXPECT_EQ(narrow.tmLastChar, 0xFF);

    // A DC without a selected font measures with the system font.
    HDC plain = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(GetTextMetricsW(plain, &other));
    EXPECT_GT(other.tmHeight, 0);
    EXPECT_EQ(other.tmFirstChar, 0x20);
    EXPECT_EQ(other.tmWeight, 0); // made with every font argument 0
    DeleteDC(plain);
}

TEST_F(Fonts, ExtentsSumRoundedAdvancesAndReportWhatFits)
{
    SIZE size{-1, -1};
    // An empty string still measures one line high.
    ASSERT_TRUE(GetTextExtentPoint32W(mDC, u"", 0, &size));
    TEXTMETRICW metrics{};
    GetTextMetricsW(mDC, &metrics);
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(size.cy, metrics.tmHeight);

    ASSERT_TRUE(GetTextExtentPoint32W(mDC, u"WiW", 3, &size));
    int dx[3] = {};
    int fit = -1;
    SIZE ex{};
    ASSERT_TRUE(GetTextExtentExPointW(mDC, u"WiW", 3, 0, &fit, dx, &ex));
    EXPECT_EQ(ex.cx, size.cx);
    // The dx entries are running totals, so the last one equals the whole width.
    EXPECT_EQ(dx[2], size.cx);
    EXPECT_LT(dx[0], dx[1]);
    // A maximum extent of 0 fits no characters, while a maximum of exactly dx[1] fits two, so a
    // character that ends on the limit counts.
    EXPECT_EQ(fit, 0);
    GetTextExtentExPointW(mDC, u"WiW", 3, dx[1], &fit, nullptr, nullptr);
    EXPECT_EQ(fit, 2);
    GetTextExtentExPointA(mDC, "WiW", 3, 100000, &fit, nullptr, nullptr);
    EXPECT_EQ(fit, 3);

    int widths[2] = {};
    // A range whose first character comes after its last fails.
    EXPECT_FALSE(GetCharWidthW(mDC, 'b', 'a', widths));
    ASSERT_TRUE(GetCharWidthW(mDC, 'W', 'X', widths));
    EXPECT_GT(widths[0], 0);
}

TEST_F(Fonts, GlyphBitmapsUseDwordRowsAndTheFormatsLevels)
{
    GLYPHMETRICS gm{};
    // MAT2 holds FIXED values as {fraction, whole}, so {0, 1} on the diagonal makes the identity.
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    EXPECT_EQ(GetGlyphOutlineW(mDC, 'M', GGO_METRICS, &gm, 0, nullptr, &identity), 0u);
    ASSERT_GT(gm.gmBlackBoxX, 0u);
    ASSERT_GT(gm.gmBlackBoxY, 0u);
    TEXTMETRICW metrics{};
    GetTextMetricsW(mDC, &metrics);
    EXPECT_LE(gm.gmptGlyphOrigin.y, metrics.tmAscent);
    EXPECT_GT(gm.gmCellIncX, 0);

    // Rows are padded to whole DWORDs, with one byte per pixel for grey and one bit per pixel for
    // mono. For a box 17 pixels wide, a grey row takes 20 bytes and a mono row takes (17 + 7) / 8
    // = 3 bytes, padded to 4.
    const DWORD greySize = ((gm.gmBlackBoxX + 3) & ~3u) * gm.gmBlackBoxY;
    const DWORD monoSize = (((gm.gmBlackBoxX + 7) / 8 + 3) & ~3u) * gm.gmBlackBoxY;
    EXPECT_EQ(GetGlyphOutlineW(mDC, 'M', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity), greySize);
    EXPECT_EQ(GetGlyphOutlineW(mDC, 'M', GGO_BITMAP, &gm, 0, nullptr, &identity), monoSize);

    struct Case
    {
        UINT format;
        uint8_t top;
    };
    std::vector<uint8_t> grey8;
    for (const Case& c : {Case{GGO_GRAY2_BITMAP, 4}, Case{GGO_GRAY4_BITMAP, 16}, Case{GGO_GRAY8_BITMAP, 64}})
    {
        // The 0xEE fill is above every level tested. A maximum equal to the format's top level
        // therefore also proves that every byte was written, padding included.
        std::vector<uint8_t> buffer(greySize, 0xEE);
        EXPECT_EQ(GetGlyphOutlineW(mDC, 'M', c.format, &gm, greySize, buffer.data(), &identity), greySize);
        EXPECT_EQ(*std::max_element(buffer.begin(), buffer.end()), c.top) << c.format;
        if (c.format == GGO_GRAY8_BITMAP)
            grey8 = buffer;
    }
    // One byte short: nothing written, the full size reported.
    std::vector<uint8_t> shortBuffer(greySize - 1, 0xEE);
    EXPECT_EQ(GetGlyphOutlineW(mDC, 'M', GGO_GRAY8_BITMAP, &gm, greySize - 1, shortBuffer.data(), &identity),
              greySize);
    EXPECT_TRUE(std::all_of(shortBuffer.begin(), shortBuffer.end(), [](uint8_t b) { return b == 0xEE; }));

    // The monochrome bitmap sets a bit, most significant first, wherever there is coverage.
    std::vector<uint8_t> mono(monoSize, 0xEE);
    ASSERT_EQ(GetGlyphOutlineW(mDC, 'M', GGO_BITMAP, &gm, monoSize, mono.data(), &identity), monoSize);
    const DWORD greyPitch = (gm.gmBlackBoxX + 3) & ~3u, monoPitch = monoSize / gm.gmBlackBoxY;
    // A pixel with any grey coverage must have its mono bit set, and a pixel without coverage must
    // have it clear; each buffer is indexed with its own pitch.
    for (UINT y = 0; y < gm.gmBlackBoxY; ++y)
        for (UINT x = 0; x < gm.gmBlackBoxX; ++x)
            ASSERT_EQ((mono[y * monoPitch + x / 8] & (0x80 >> (x % 8))) != 0, grey8[y * greyPitch + x] != 0)
                << x << "," << y;

    EXPECT_EQ(GetGlyphOutlineW(mDC, 'M', GGO_NATIVE, &gm, 0, nullptr, &identity), 0u);
    // GGO_NATIVE returns 0 here, while GGO_BEZIER and the ANSI call return GDI_ERROR; all three
    // pass a null buffer.
    EXPECT_EQ(GetGlyphOutlineW(mDC, 'M', GGO_BEZIER, &gm, 0, nullptr, &identity), DWORD(GDI_ERROR));
    EXPECT_EQ(GetGlyphOutlineA(mDC, 'M', GGO_METRICS, &gm, 0, nullptr, &identity), DWORD(GDI_ERROR));
}

TEST_F(Fonts, DialogUnitsAndRegistration)
{
    CHFont* font = CHFont::FromHandle(mFont);
    unsigned x = 0, y = 0;
    font->GetDialogBaseUnits(x, y);
    EXPECT_GT(x, 0u);
    TEXTMETRICW metrics{};
    font->GetMetrics(metrics);
    // The vertical base unit is expected to be the font height plus 2.
    EXPECT_EQ(y, unsigned(metrics.tmHeight + 2));
    RECT rect{0, 0, 4, 8};
    // Dialog units are quarters of the horizontal base unit and eighths of the vertical one, so a
    // 4 by 8 rectangle maps to exactly x by y pixels.
    font->GetDialogRectInPixels(rect);
    EXPECT_EQ(rect.right, LONG(x));
    EXPECT_EQ(rect.bottom, LONG(y));
    EXPECT_EQ(GetDialogBaseUnits(), GetDialogBaseUnits());
    // 3 × 5 = 15, halved to 7.5, rounds to 8; a divisor of 0 gives 0 rather than dividing.
    EXPECT_EQ(Brixwin::DialogMulDiv(3, 5, 2), 8);
    EXPECT_EQ(Brixwin::DialogMulDiv(3, 5, 0), 0);

    const char garbage[] = "not a font file";
    DWORD count = 0;
    // Bytes that are not a font give no handle, while the count is expected to be set to 1.
    EXPECT_EQ(AddFontMemResourceEx(const_cast<char*>(garbage), sizeof garbage, nullptr, &count), nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(RemoveFontResourceA("C:\\never.ttf"));
}
