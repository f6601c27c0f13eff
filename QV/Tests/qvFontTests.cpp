/*
 * Checks how font descriptions are put in canonical form per language and face override, how the
 * registry gives equivalent descriptions and styles one id and one face, how glyphs are blitted
 * and when grey levels are used, how a face measures and draws text, and how font files are
 * registered from a memory file system. The fixture feeds the language and override to the font
 * code through two globals read by lambdas in FontSettings, so Use can switch both between calls.
 * Use and TearDown empty the registry with FontsDone, so ids start again from 0 in each test.
 */
#include "qvFontFace.h"
#include "qvFontRegistry.h"
#include "qvUIL.h"
#include "YOKMemFS.h"

#include "FileSystems/fsFacade.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qvFontTests
{

// Read by the lambdas that Use installs at each call, so assigning them changes the language and
// override the font code sees.
int s_language = 0;
std::string s_override;

// Each test starts with an empty registry, English and no override.
class Fonts : public ::testing::Test
{
  protected:
    void SetUp() override { Use(0, ""); }
    void TearDown() override
    {
        QV::FontsDone();
        QV::SetFontSettings({});
    }
    // The registry is emptied before switching, so no id or face made under the previous settings
    // is reused.
    static void Use(int language, const char* overrideName)
    {
        QV::FontsDone();
        s_language = language;
        s_override = overrideName;
        QV::FontSettings settings;
        settings.languageNumber = [] { return s_language; };
        settings.fontOverrideName = [] { return s_override; };
        QV::SetFontSettings(settings);
    }
    // Starts as "<invalid>", so a description the canonizer rejects leaves that marker, as the "no
    // comma" case expects.
    static std::string Canon(const char* description)
    {
        std::string out = "<invalid>";
        QV::GetCanonizedFontDescription(description, out);
        return out;
    }
};

// Cases: known faces are renamed, a size that is not a number becomes 0, flags may be
// space-separated and come out in a fixed order (bold, italic, underline, strikeout, noaa or aa,
// language), "jpn" wins over "chn", Japanese swaps in its own face and adds "jpn", Russian swaps
// the face and lifts size 10 to 12. The override swaps only the face and keeps size and flags.
TEST_F(Fonts, CanonicalFormsPerLanguage)
{
    struct Case
    {
        int language;
        const char* description;
        const char* canonical;
    } cases[] = {
        {0, "Arial,12,italic bold", "ArialMT, 12, bold, italic"},
        {0, "ArialMT, 12, bold,italic", "ArialMT, 12, bold, italic"},
        {0, "PRINTF,9", "PRINTF-Regular, 9"},
        {0, "MyWebLettererX,9", "WebLettererProBB, 9"},
        {0, "Arial2, x", "Arial2, 0"},
        {0, "Face, 8, noaa jpn chn", "Face, 8, noaa, jpn"},
        {0, "Face, 8, aa chn underline strikeout", "Face, 8, underline, strikeout, aa, chn"},
        {0, "am_type1, 10", "am_type1, 10"},
        {QV::kLanguageJapanese, "am_type1, 10", "TT_NewRodin-B, 10, jpn"},
        {QV::kLanguageJapanese, "am_type1, 10, chn", "TT_NewRodin-B, 10, jpn"},
        {QV::kLanguageRussian, "am_type1, 10", "TruetypewriterPolyglOTT, 12"},
        {QV::kLanguageRussian, "Arial, 10", "ArialMT, 12"},
        {0, "no comma", "<invalid>"},
    };
    for (const Case& c : cases)
    {
        Use(c.language, "");
        EXPECT_EQ(Canon(c.description), c.canonical) << c.description;
    }
    Use(0, "DejaVu Sans");
    EXPECT_EQ(Canon("Arial, 10, bold"), "DejaVu Sans, 10, bold");
}

// A style resolves to its description, and every spelling with the same canonical form gets the
// same id and shares one face; the first face registered is id 0.
TEST_F(Fonts, EquivalentDescriptionsShareOneId)
{
    QV::InitStyles({{"Title", "Arial, 14, bold"}, {"Bad", "nocomma"}, {"Self", "style:Self"}});
    const unsigned id = QV::UIL::GetFontID("style:Title");
    EXPECT_EQ(QV::UIL::GetFontID("ArialMT, 14, bold"), id);
    EXPECT_EQ(QV::UIL::GetFontID("Arial,14,bold"), id);
    EXPECT_EQ(QV::CountFontFaces(), 1u);
    // The description of a face made through a style carries the style name after the flags.
    EXPECT_EQ(QV::UIL::GetFontDescription(id), "ArialMT, 14, bold, style:Title");

    const unsigned other = QV::UIL::GetFontID("DejaVu Sans, 10");
    EXPECT_EQ(other, 1u);
    EXPECT_EQ(QV::UIL::GetFontDescription(other), "DejaVu Sans, 10");
    // An unknown style is a plain description whose face holds "style:".
    EXPECT_EQ(QV::UIL::GetFontID("style:Missing, 10"), 2u);
    EXPECT_EQ(QV::UIL::GetFontDescription(2), "style:Missing, 10");
    // An invalid description also gives 0, the same value as the first registered id, and adds no
    // face, so the count stays at 3.
    EXPECT_EQ(QV::UIL::GetFontID("nocomma"), 0u);
    EXPECT_EQ(QV::CountFontFaces(), 3u);

    // With an override every face name canonizes to the override, so two different faces of one
    // size share an id.
    Use(0, "DejaVu Sans");
    EXPECT_EQ(QV::UIL::GetFontID("Arial, 10"), QV::UIL::GetFontID("Helvetica, 10"));
}

// A style whose value names another style is resolved again; a chain back to a style it passed ends with the
// fallback font, once.
TEST_F(Fonts, ChainedStylesResolveOnToTheirFont)
{
    // A and B get ids 0 and 1; Chained and Twice pass through B to its id. The cycles give 0 and
    // add no face, so the count stays at the two faces of A and B.
    QV::InitStyles({{"A", "DejaVu Sans, 10"},
                    {"B", "DejaVu Sans, 14, bold"},
                    {"Chained", "style:B"},
                    {"Twice", "style:Chained"},
                    {"Self", "style:Self"},
                    {"Ping", "style:Pong"},
                    {"Pong", "style:Ping"}});
    ASSERT_EQ(QV::UIL::GetFontID("style:A"), 0u);
    const unsigned b = QV::UIL::GetFontID("style:B");
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(QV::UIL::GetFontID("style:Chained"), b);
    EXPECT_EQ(QV::UIL::GetFontID("style:Twice"), b);
    for (const char* cycle : {"style:Self", "style:Ping"})
        EXPECT_EQ(QV::UIL::GetFontID(cycle), 0u) << cycle;
    EXPECT_EQ(QV::CountFontFaces(), 2u);
}

TEST_F(Fonts, UnknownIdsHaveNoFace)
{
    EXPECT_EQ(QV::UIL::GetFontID("nocomma"), 0u);
    // Nothing is registered yet, so neither id 0 nor 7 has a face and 7 has no description.
    EXPECT_EQ(QV::UIL::GetFontFace(0u), nullptr);
    EXPECT_EQ(QV::UIL::GetFontFace(7u), nullptr);
    EXPECT_EQ(QV::UIL::GetFontDescription(7), "");
    // A lookup by description registers the face as id 0, so id 1 still has none.
    EXPECT_NE(QV::UIL::GetFontFace("DejaVu Sans, 12"), nullptr);
    EXPECT_EQ(QV::UIL::GetFontFace(1u), nullptr);
}

TEST_F(Fonts, GlyphModeAndSamples)
{
    // Mode 0 switches to grey glyphs from size 11, mode 1 uses them already at size 5, mode 2 not
    // even at size 30.
    EXPECT_FALSE(QV::CWinFontFace::UsesGreyGlyphs(0, 10));
    EXPECT_TRUE(QV::CWinFontFace::UsesGreyGlyphs(0, 11));
    EXPECT_TRUE(QV::CWinFontFace::UsesGreyGlyphs(1, 5));
    EXPECT_FALSE(QV::CWinFontFace::UsesGreyGlyphs(2, 30));
    // 64 is full coverage and gives all bytes set; the level lands in the top byte while the
    // colour bytes stay full white, so 32 gives 0x7FFFFFFF.
    EXPECT_EQ(QV::CWinFontFace::GreyPixel(32), 0x7FFFFFFFu);
    EXPECT_EQ(QV::CWinFontFace::GreyPixel(64), 0xFFFFFFFFu);
}

TEST_F(Fonts, GlyphsAreClippedNotShifted)
{
    // A 3 x 2 grey glyph (stride 4) placed at (-1, 2) into a 4 x 3 buffer: its first column and second row fall off.
    const std::vector<uint8_t> grey = {64, 32, 16, 0, 1, 2, 3, 0};
    std::vector<uint32_t> buffer(12, 0);
    // The buffer pitch is 16 bytes, 4 pixels. Glyph row 0 lands on buffer row 2 (index 8): column
    // 0 falls off at x -1, so 32 goes to index 8 and 16 to index 9; glyph row 1 would land on row
    // 3, past the height 3, and is dropped.
    QV::BlitGlyph(grey.data(), grey.size(), 3, 2, true, -1, 2, buffer.data(), 16, 3);
    for (int i = 0; i < 12; ++i)
    {
        const uint32_t expected = i == 8 ? 0x7FFFFFFFu : i == 9 ? QV::CWinFontFace::GreyPixel(16) : 0u;
        EXPECT_EQ(buffer[i], expected) << i;
    }

    // One-bit rows, most significant bit first, stop at the pitch.
    const std::vector<uint8_t> bits = {0xA0, 0, 0, 0};
    std::vector<uint32_t> row(2, 0);
    // 0xA0 sets the bits of columns 0 and 2, but the destination pitch of 8 bytes holds 2 pixels,
    // so column 2 is cut and only the first pixel is lit.
    QV::BlitGlyph(bits.data(), bits.size(), 3, 1, false, 0, 0, row.data(), 8, 1);
    EXPECT_EQ(row, (std::vector<uint32_t>{0xFFFFFFFFu, 0}));
}

TEST_F(Fonts, FaceMeasuresAndDrawsText)
{
    QV::IFontFace* face = QV::UIL::GetFontFace("DejaVu Sans, 24");
    ASSERT_NE(face, nullptr);
    auto* win = static_cast<QV::CWinFontFace*>(face);
    EXPECT_GT(win->GetBaseline(), 11);
    // Empty text has no width but a line's height, and its z range is left unset.
    const YOK::Box empty = face->Measure("", nullptr);
    EXPECT_EQ(empty.max.x, 0);
    EXPECT_GT(empty.max.y, 20);
    EXPECT_EQ(empty.min.z, YOK::kUnsetZ);
    unsigned overhang = 99;
    const YOK::Box box = face->Measure("Hi", &overhang);
    EXPECT_GT(box.max.x, 10);
    EXPECT_LT(overhang, 99u);

    // One pixel more than the measured box in each direction, with a pitch of 4 bytes per pixel.
    const unsigned width = unsigned(box.max.x) + 1, height = unsigned(box.max.y) + 1;
    std::vector<uint32_t> pixels(width * height, 0);
    face->Draw("Hi", pixels.data(), width * 4, height);
    size_t opaque = 0, partial = 0;
    for (uint32_t p : pixels)
    {
        // Every drawn pixel is either untouched or white with some coverage in the top byte.
        EXPECT_TRUE(p == 0 || (p & 0xFFFFFF) == 0xFFFFFF);
        opaque += p == 0xFFFFFFFFu;
        partial += p != 0 && p != 0xFFFFFFFFu;
    }
    EXPECT_GT(opaque, 20u);
    EXPECT_GT(partial, 0u); // grey-level at this size

    // With "noaa" no partial pixels appear: each one is untouched or fully opaque.
    QV::IFontFace* crisp = QV::UIL::GetFontFace("DejaVu Sans, 24, noaa");
    std::fill(pixels.begin(), pixels.end(), 0);
    crisp->Draw("Hi", pixels.data(), width * 4, height);
    for (uint32_t p : pixels)
        EXPECT_TRUE(p == 0 || p == 0xFFFFFFFFu);
}

// With the game's measure installed the face measures the UTF-8 text through it.
TEST_F(Fonts, TheGamesMeasureSizesText)
{
    // Static so the captureless lambda can write it. Non-empty text is measured through
    // textExtentUTF8 with its UTF-8 bytes as given and a device context, and the box takes the
    // returned size.
    static std::string measured;
    QV::FontSettings settings = QV::GetFontSettings();
    settings.textExtentUTF8 = [](HDC dc, const char* text, SIZE* size)
    {
        measured = dc != nullptr ? text : "no device context";
        size->cx = 77;
        size->cy = 33;
        return TRUE;
    };
    QV::SetFontSettings(settings);
    auto* face = static_cast<QV::CWinFontFace*>(QV::UIL::GetFontFace("DejaVu Sans, 24"));
    ASSERT_NE(face, nullptr);
    const YOK::Box box = face->Measure("H\xC3\xA9", nullptr);
    EXPECT_EQ(measured, "H\xC3\xA9");
    EXPECT_EQ(box.max.x, 77);
    EXPECT_EQ(box.max.y, 33);
    // The empty text is a blank's height, measured by the face itself.
    measured.clear();
    EXPECT_EQ(face->Measure("", nullptr).max.x, 0);
    EXPECT_TRUE(measured.empty());
}

TEST_F(Fonts, FontFilesAreRegisteredAndBrokenOnesSkipped)
{
    // Reads a DejaVu font from the system font path; the test stops if it is not there.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::string font{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(font.empty());
    // Two real fonts under Fonts/ and Common/Fonts/, next to a text file and an .otf holding no
    // font: the count of 2 shows both folders are scanned and the broken file is skipped.
    YOK::RCPtr<YOKMemFS::MemFS> files = new YOKMemFS::MemFS();
    files->AddFile("Fonts/Game.ttf", font);
    files->AddFile("Fonts/readme.txt", "not a font");
    files->AddFile("Common/Fonts/broken.otf", "not a font either");
    files->AddFile("Common/Fonts/Second.ttf", font);
    YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
    QV::WinFontsInit();
    EXPECT_EQ(QV::CountLoadedFonts(), 2u);
    // A file that does not exist loads nothing.
    EXPECT_EQ(QV::LoadFontFromFile("Fonts/missing.ttf"), nullptr);
    // WinFontsDone unloads every registered font, and FS::Done takes the memory file system down
    // again.
    QV::WinFontsDone();
    EXPECT_EQ(QV::CountLoadedFonts(), 0u);
    YOK::FS::Done();
}

} // namespace qvFontTests
