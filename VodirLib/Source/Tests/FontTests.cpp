/*
 * Checks CVodirFont against fonts installed on the host: the metrics of the system and named
 * faces, per-code-unit advances and text bounds, greyscale glyph bitmaps drawn into caller memory,
 * and fonts registered from in-memory data. The tests expect the DejaVu fonts to be present,
 * including the font file read from the fixed path below. Font registration is paired with
 * UnregisterFont, and the test checks that the handle no longer names a font afterwards.
 */
#include "Fonts/CVodirFont.h"

#include "NFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace font_tests
{
// The registration test reads the font bytes straight from this path, so that file must exist on
// the test machine.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(Font, SystemFontsGiveMetricsAndStyles)
{
    // An empty family name asks for the system font of the given size.
    const CVodirFont system("", 12.0f, false, false);
    ASSERT_TRUE(system.IsValid()) << "the system font of that size";
    EXPECT_EQ(system.GetSize(), 12.0f);
    EXPECT_GT(system.GetAscent(), 0.0f);
    EXPECT_GT(system.GetDescent(), 0.0f);
    // The leading may be zero, unlike the ascent and descent.
    EXPECT_GE(system.GetLeading(), 0.0f);
    EXPECT_GT(system.GetBounds().size.width, 0.0f);
    EXPECT_GT(system.GetAverageCharacterWidth(), 0.0f);

    const CVodirFont bold("DejaVu Sans", 12.0f, true, false);
    ASSERT_TRUE(bold.IsValid());
    KTextInfo regularInfo, boldInfo;
    system.GetTextInfo("W", regularInfo, kKTextInfoAdvances);
    bold.GetTextInfo("W", boldInfo, kKTextInfoAdvances);
    // Comparing the advance of the same wide glyph shows that the bold request picked a heavier
    // face.
    EXPECT_GT(boldInfo.totalAdvance, regularInfo.totalAdvance) << "the bold face";

    // A family without a bold face keeps its regular one.
    const CVodirFont math("DejaVu Math TeX Gyre", 12.0f, true, false);
    ASSERT_TRUE(math.IsValid());
    // Asking for bold still gives a valid font under the requested family name.
    EXPECT_EQ(math.GetFamilyName(), "DejaVu Math TeX Gyre");
    // A negative size yields a font that is not valid.
    EXPECT_FALSE(CVodirFont("", -1.0f, false, false).IsValid());
}

TEST(Font, TextInfoGivesAdvancesPerCodeUnitAndTheirBounds)
{
    const CVodirFont font("DejaVu Sans", 20.0f, false, false);
    ASSERT_TRUE(font.IsValid());
    KTextInfo info;
    // The bounds are preset to values that are not zero, so the later check can show they are left
    // alone when only advances are requested.
    info.bounds = NRectangleT<float>(1, 2, 3, 4);
    font.GetTextInfo("", info, kKTextInfoAdvances);
    EXPECT_TRUE(info.advances.empty());
    EXPECT_EQ(info.totalAdvance, 0.0);
    EXPECT_EQ(info.bounds, NRectangleT<float>(1, 2, 3, 4)) << "not asked for";

    // "Hi " is three code units and the emoji is a surrogate pair of two, so one advance per code
    // unit gives five.
    font.GetTextInfo(NString(u"Hi \U0001F600"), info, kKTextInfoAdvances | kKTextInfoBounds);
    ASSERT_EQ(info.advances.size(), 5u) << "the emoji is two code units";
    double sum = 0;
    for (const NSizeT<float>& advance : info.advances)
        sum += advance.width;
    EXPECT_NEAR(info.totalAdvance, sum, 1e-4);
    EXPECT_GT(info.advances[0].width, info.advances[1].width) << "H is wider than i";
    EXPECT_GT(info.bounds.size.height, 10.0f);
    // The ink bounds stay within the total advance plus one point.
    EXPECT_LT(info.bounds.size.width, float(info.totalAdvance) + 1.0f);

    // The outline is given two entries first; with a null second argument it is expected to come
    // back empty.
    std::vector<std::vector<KPathElement>> outline(2);
    font.GetCharOutline(u'A', nullptr, outline);
    EXPECT_TRUE(outline.empty());
}

TEST(Font, CharBitmapsDrawGreyIntoCallerMemory)
{
    const CVodirFont font("DejaVu Sans", 16.0f, false, false);
    ASSERT_TRUE(font.IsValid());
    // Holds 16 rows of 16 single-byte pixels plus 8 spare bytes that must stay zero.
    std::vector<uint8_t> pixels(16 * 16 + 8, 0);
    NTransformT<float> lift;
    lift.ty = 4.0f;
    font.GetCharBitmap(u'I', 8, NColor(1, 1, 1, 1), &lift, NSizeT<float>(16, 16), pixels.data());
    EXPECT_EQ(*std::max_element(pixels.begin(), pixels.begin() + 256), 255);
    EXPECT_TRUE(std::all_of(pixels.begin() + 256, pixels.end(), [](uint8_t p) { return p == 0; }))
        << "nothing outside the bitmap";
    // Row 12 starts at byte 192, so rows 12 to 15 are the last 64 bytes and must stay blank once
    // the glyph is lifted by 4.
    EXPECT_TRUE(std::all_of(pixels.begin() + 16 * 12, pixels.begin() + 256, [](uint8_t p) { return p == 0; }))
        << "the bottom rows (memory's last) stay below the lifted glyph";

    std::vector<uint8_t> untouched(4, 7);
    font.GetCharBitmap(u'I', 8, NColor(1, 1, 1, 1), nullptr, NSizeT<float>(0, 0), untouched.data());
    font.GetCharBitmap(u'I', 16, NColor(1, 1, 1, 1), nullptr, NSizeT<float>(2, 2), untouched.data());
    // Neither a zero size nor the 2 by 2 call writes any of the buffer's bytes.
    EXPECT_EQ(untouched, std::vector<uint8_t>(4, 7));
}

TEST(Font, FontsRegisterFromMemoryWithinBounds)
{
    NStatus status = kNErrIO;
    const NData bytes = NFile(kDejaVuSans).GetData(&status);
    ASSERT_EQ(status, kNoErr);
    // A non-null handle marks a registered font, and it is needed again to name and unregister it.
    void* handle = CVodirFont::RegisterFont(bytes);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(CVodirFont::GetRegisteredFontName(handle), "DejaVu Sans");
    {
        const CVodirFont font("DejaVuSans", 10.0f, false, false); // by PostScript name
        ASSERT_TRUE(font.IsValid());
        EXPECT_EQ(font.GetFamilyName(), "DejaVu Sans");
    }
    CVodirFont::UnregisterFont(handle);
    // Once the font is unregistered, the same handle names no font.
    EXPECT_EQ(CVodirFont::GetRegisteredFontName(handle), "");

    // A third of a valid file is refused.
    NData truncated(bytes.GetSize() / 3, bytes.GetData());
    EXPECT_EQ(CVodirFont::RegisterFont(truncated), nullptr);
    EXPECT_EQ(CVodirFont::RegisterFont(NData(64, nullptr)), nullptr);
    // Data one byte over kMaxFontDataSize is refused.
    EXPECT_EQ(CVodirFont::RegisterFont(NData(CVodirFont::kMaxFontDataSize + 1, nullptr)), nullptr);
}
} // namespace font_tests
