/*
 * Tests that a text sprite queues its text once per UIL pass. For each line it queues a black
 * shadow one pixel to the right, then the white text. The position is truncated to whole pixels,
 * and lines are one font height apart. Empty lines queue nothing but still take up their height.
 * TearDown shuts the fonts down after the fixture's own teardown.
 */
#include "qvDrawText.h"
#include "qvFontRegistry.h"
#include "qvUILFixture.h"

#include "crTerminal.h"

#include <gtest/gtest.h>

namespace qvDrawTextTests
{

using QV::UIL;

class TextSprites : public qvUILFixture::Fixture
{
  protected:
    void TearDown() override
    {
        qvUILFixture::Fixture::TearDown();
        QV::FontsDone();
    }
};

TEST_F(TextSprites, LinesAreDrawnOneLineHeightApartWithAShadow)
{
    QV::CDrawText sprite("DejaVu Sans", 12, true, false);
    EXPECT_EQ(UIL::GetFontDescription(sprite.GetFontID()), "DejaVu Sans, 12, bold");
    EXPECT_EQ(sprite.GetText(), nullptr);
    EXPECT_EQ(sprite.GetTextExtent(), 0);
    EXPECT_EQ(sprite.GetPosX(), 5.0f);
    sprite.SetPos(20.5f, 30.9f);
    sprite.SetText("ab\n\ncd");
    ASSERT_NE(QV::GetTextDrawRenderer(), nullptr);
    const int line = sprite.GetFontHeight();
    ASSERT_GT(line, 0);

    sprite.Render();
    sprite.Render(); // queued once per pass
    Frame([] {});
    std::vector<QV::UILItem> items;
    for (const QV::UILItem& item : UIL::s_items)
        if (item.kind == QV::UILItem::KindText)
            items.push_back(item);
    ASSERT_EQ(items.size(), 4u); // shadow and text of two lines
    EXPECT_EQ(items[0].color, 0xFF000000u);
    EXPECT_EQ(items[1].color, 0xFFFFFFFFu);
    // The shadow sits one pixel right of the text.
    EXPECT_EQ(items[0].dst.min.x, items[1].dst.min.x + 1);
    EXPECT_EQ(items[1].dst.min.x, 20);
    // SetPos(20.5, 30.9) lands at 20,30: the fractions are dropped.
    EXPECT_EQ(items[1].dst.min.y, 30);
    // The empty middle line draws nothing but still advances, so "cd" sits two line heights below
    // "ab".
    EXPECT_EQ(items[3].dst.min.y, 30 + 2 * line);

    // Nothing queued: the next pass draws nothing of it.
    Frame([] {});
    for (const QV::UILItem& item : UIL::s_items)
        EXPECT_NE(item.kind, QV::UILItem::KindText);

    sprite.SetText(nullptr);
    // After SetText(nullptr) the text reads back as an empty string, whereas before any SetText it
    // was null.
    EXPECT_STREQ(sprite.GetText(), "");
}

} // namespace qvDrawTextTests
