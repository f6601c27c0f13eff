/*
 * Checks the rich text layout against fixed metrics, so every position and size in the expected
 * strings follows from simple arithmetic. It also checks the UIL script function that returns a
 * layout as Lua tables. Layout fills the arguments with a fixed colour and very large default
 * bounds. Describe flattens a layout into "y:x:text" pieces so each case compares as one string.
 * ParseTextScript installs the fixed metrics for script runs and restores the previous ones on
 * teardown.
 */
#include "luaUILRichText.h"

#include "luaUILFixture.h"

#include <gtest/gtest.h>

namespace luaUILRichTextTests
{

using ZEK::DrawInfo;
using ZEK::RichTextArgs;
using ZEK::RichTextLayout;

// Every code point 10 pixels wide and 20 high; the description "big" doubles the width and is 30 high.
// The image "img" is 30 x 20; "bad" has an invalid box.
class FixedMetrics : public ZEK::IRichTextMetrics
{
  public:
    // Counts code points by skipping UTF-8 continuation bytes (top bits 10), so "abc\xC2\xAD"
    // counts 4 and measures 40 wide.
    YOK::Point MeasureText(const std::string& text, const ZEK::RichFont& font) override
    {
        int count = 0;
        for (unsigned char c : text)
            count += (c & 0xC0) != 0x80;
        // Only a font given by the description "big" is big; a font given by id never is.
        const bool big = !font.isId && font.description == "big";
        return {count * (big ? 20 : 10), big ? 30 : 20, 0};
    }
    YOK::Box MeasureImage(const std::string& name) override
    {
        if (name == "img")
            return luauiltest::Box(0, 0, 30, 20);
        // A box whose max lies below its min, for the invalid-image case.
        if (name == "bad")
            return luauiltest::Box(5, 5, 0, 0);
        return luauiltest::Box(0, 0, 0, 0);
    }
    void ApplyFont(const ZEK::RichFont& font) override
    {
        // Records "#" for a font given by id and the description otherwise, so a test can check
        // the order fonts were applied in.
        applied.push_back(font.isId ? "#" : font.description);
    }
    std::vector<std::string> applied;
};

RichTextLayout Layout(const std::string& text, int width = 10000000, int height = 10000000)
{
    FixedMetrics metrics;
    RichTextArgs args;
    args.text = text;
    args.width = width;
    args.height = height;
    // Default colour with alpha 0x80. Colour tags give opaque values, so a piece still at
    // 0x80102030 shows it fell back to the default.
    args.color = 0x80102030;
    return ZEK::LayoutRichText(args, metrics);
}

// "y:x:text" for every piece, lines in order, pieces joined by " | ".
std::string Describe(const RichTextLayout& layout)
{
    std::string out;
    // layout.lines maps each line's y to its pieces, and an image prints as [name] in place of
    // text.
    for (const auto& [y, pieces] : layout.lines)
        for (const DrawInfo& piece : pieces)
            out += (out.empty() ? "" : " | ") + std::to_string(y) + ":" + std::to_string(piece.x) + ":" +
                   (piece.image.empty() ? piece.text : "[" + piece.image + "]");
    return out;
}

TEST(RichTextLayout, LinesWrappingAndBreaks)
{
    // Each case gives the text, the wrap width, the expected pieces and the layout size. Example:
    // "ab cd ef" at width 45 cannot fit "ab cd" (50), so each word gets its own 20-high line,
    // making the layout 20 wide and 60 high.
    struct Case
    {
        const char* text;
        int width;
        const char* pieces;
        int layoutWidth, layoutHeight;
    } cases[] = {
        {"ab cd\nef", 10000000, "0:0:ab cd | 20:0:ef", 50, 40},
        {"ab cd ef", 45, "0:0:ab | 20:0:cd | 40:0:ef", 20, 60},
        {"abcdefgh", 35, "0:0:abc | 20:0:def | 40:0:gh", 30, 60},
        {"abc", 5, "0:0:a | 20:0:b | 40:0:c", 10, 60},
        {"abc\xC2\xAD"
         "def",
         50, "0:0:abc\xC2\xAD | 20:0:def", 30, 40},
        {"abc\xC2\xAD"
         "def",
         1000, "0:0:abcdef", 60, 20},
        {"ab\xE2\x80\x8B cd", 1000, "0:0:ab cd", 50, 20},
        {"ab\n", 10000000, "0:0:ab", 20, 20},
        {"a<vspace 30>b", 10000000, "0:0:a | 30:0:b", 10, 50},
        {"a<newline><newline>b", 10000000, "0:0:a | 40:0:b", 10, 60},
        {"abcd<image img>", 50, "0:0:abcd | 20:0:[img]", 40, 40},
        {"<image img>", 10, "0:0:[img]", 30, 20},
        {"<image bad>a<image none>", 100, "0:0:a | 0:10:[none]", 10, 20},
        {"a < b", 100, "0:0:a  | 0:20:< b", 50, 20},
        {"<tags off><color 1 2 3>a<tags on><scale 200>b", 1000, "0:0:<color 1 2 3>a | 0:140:b", 160, 40},
        {"<center>ab", 100, "0:40:ab", 20, 20},
        {"<right>ab\ncd", 100, "0:80:ab | 20:0:cd", 20, 40},
        {"<right>ab<newline>cd", 100, "0:80:ab | 20:80:cd", 20, 40},
        {"<bottom>ab", 100, "80:0:ab", 20, 100},
        {"ab<tab 50 right>cd<tab 100>e", 1000, "0:0:ab | 0:50:cd | 0:100:e", 110, 20},
        {"abc<tab right>de<tab 100>f", 1000, "0:0:abc | 0:80:de | 0:100:f", 110, 20},
        {"<wordwrap off>ab cd", 25, "0:0:ab cd", 50, 20},
        {"<unknown 1 2>ab", 100, "0:0:ab", 20, 20},
    };
    for (const Case& c : cases)
    {
        // Every case uses a height of 100, so "<bottom>ab" lands at y 100 - 20 = 80.
        const RichTextLayout layout = Layout(c.text, c.width, 100);
        EXPECT_EQ(Describe(layout), c.pieces) << c.text;
        EXPECT_EQ(layout.width, c.layoutWidth) << c.text;
        EXPECT_EQ(layout.height, c.layoutHeight) << c.text;
    }
}

TEST(RichTextLayout, ColoursLinksFontsAndImages)
{
    // Each </color> goes back one colour: c returns to red and d to the default, and the third
    // close changes nothing, so e and f stay at the default too.
    const RichTextLayout colours = Layout(
        "<color 255 0 0>a<color 0 255 0>b</color>c</color>d</color>e<shadowcolor 1 2 3><shadowmode 4>f");
    const std::vector<DrawInfo>& line = colours.lines.at(0);
    ASSERT_EQ(line.size(), 6u);
    const uint32_t expected[] = {0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0x80102030, 0x80102030, 0x80102030};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(line[i].color, expected[i]) << i;
    // Shadow colour 1 2 3 comes out opaque, as 0xFF010203.
    EXPECT_EQ(line[5].shadowColor, 0xFF010203u);
    EXPECT_EQ(line[5].shadowMode, 4);
    EXPECT_EQ(line[0].lineHeight, 20);

    // Link ids count from 1 in order. Piece b, after </h>, has no link but still carries the hover
    // colour. In the last tag, 0x10 and 010 give the green 0x10 and blue 0x08 of 0xFFFF1008.
    const RichTextLayout links = Layout("<h home 255 0 0>a</h>b<hyperlink next>c<color x 0x10 010>d");
    const std::vector<DrawInfo>& pieces = links.lines.at(0);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].hyperLink, "home");
    EXPECT_EQ(pieces[0].internalHyperlinkId, 1);
    EXPECT_EQ(pieces[0].hoverColor, 0xFFFF0000u);
    EXPECT_EQ(pieces[1].hyperLink, "");
    EXPECT_EQ(pieces[1].hoverColor, 0xFFFF0000u);
    EXPECT_EQ(pieces[2].hyperLink, "next");
    EXPECT_EQ(pieces[2].internalHyperlinkId, 2);
    EXPECT_EQ(pieces[3].color, 0xFFFF1008u);

    FixedMetrics metrics;
    RichTextArgs args;
    args.text = "a<font big>b</font></font>c<image img 5><imagetransp img>";
    // With setFont, pieces carry their font. Text outside <font> uses a font by id, and the extra
    // </font> leaves c on that font.
    args.setFont = true;
    args.color = 0x40000000;
    const RichTextLayout fonts = ZEK::LayoutRichText(args, metrics);
    const std::vector<DrawInfo>& f = fonts.lines.at(0);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[1].font.description, "big");
    EXPECT_EQ(f[1].width, 20);
    EXPECT_EQ(f[1].height, 30);
    EXPECT_TRUE(f[2].font.isId);
    EXPECT_EQ(f[3].image, "img 5");
    EXPECT_EQ(f[3].yImageOffset, 0); // the first argument is part of the name
    // A plain image is drawn opaque white, while an imagetransp image takes the 0x40 alpha of the
    // text colour.
    EXPECT_EQ(f[3].color, 0xFFFFFFFFu);
    EXPECT_EQ(f[4].color, 0x40FFFFFFu);
    EXPECT_FALSE(f[3].hasFont);
    // The big piece is 30 high, so both the line height and the layout height become 30.
    EXPECT_EQ(f[0].lineHeight, 30);
    EXPECT_EQ(fonts.height, 30);
    // ApplyFont runs four times, and the big font is applied only once.
    EXPECT_EQ(metrics.applied, (std::vector<std::string>{"#", "big", "#", "#"}));
}

TEST(RichTextLayout, EmptyAndInvalidTextsGiveNothing)
{
    FixedMetrics metrics;
    RichTextArgs args;
    args.prefix = "pre";
    args.suffix = "post";
    // Empty text, and each invalid UTF-8 byte sequence, gives no lines at all despite the prefix
    // and suffix.
    for (const char* text : {"", "a\xC3", "\xED\xA0\x80", "\xC0\xAF"})
    {
        args.text = text;
        const RichTextLayout layout = ZEK::LayoutRichText(args, metrics);
        EXPECT_TRUE(layout.lines.empty()) << text;
        EXPECT_EQ(layout.width, 0);
        EXPECT_EQ(layout.height, 0);
    }
    args.text = "-";
    // Valid text gets the prefix and suffix joined onto it in a single piece.
    EXPECT_EQ(Describe(ZEK::LayoutRichText(args, metrics)), "0:0:pre-post");
}

class ParseTextScript : public luauiltest::UILTest
{
  protected:
    void SetUp() override
    {
        UILTest::SetUp();
        // Keeps the metrics that were set before, for TearDown to put back.
        m_old = ZEK::SetRichTextMetrics(&m_metrics);
    }
    void TearDown() override
    {
        ZEK::SetRichTextMetrics(m_old);
        UILTest::TearDown();
    }
    FixedMetrics m_metrics;
    ZEK::IRichTextMetrics* m_old = nullptr;
};

TEST_F(ParseTextScript, ReturnsLinesOfPieceTables)
{
    // Empty text gives an empty table and a 0 x 0 size.
    EXPECT_EQ(Run("local t, w, h = UIL.VodirParseText('', 100, 100, 100, 0, false, 0, 0, 0, 'x', 'y') "
                  "return next(t), w, h"),
              "nil|0|0");
    // Lines are keyed by y. At scale 200 each line is 40 high and "ab" is 40 wide, so "ab cd"
    // (100) overflows width 70 and "cd" goes to t[40], giving a 40 x 80 layout.
    EXPECT_EQ(Run("local t, w, h = UIL.VodirParseText('ab cd', 200, 70, nil, 3, 'no', -1) "
                  "local a, b = t[0][1], t[40][1] "
                  "return #t[0], a.text, a.x, a.width, a.height, a.scale, a.font, a.color, a.hover_color, "
                  "a.image, a.hyper_link, a.tabbed, a.line_height, b.text, w, h"),
              "1|ab|0|40|40|200|3|-1|-1|nil|nil|false|40|cd|40|80");
    // An image piece carries no text or font fields, and its hyperlink id counts from 1.
    EXPECT_EQ(Run("local t = UIL.VodirParseText('<h l><image img>') local p = t[0][1] "
                  "return p.image, p.text, p.font, p.hyper_link, p.internal_hyperlink_id"),
              "img|nil|nil|l|1");
}

} // namespace luaUILRichTextTests
