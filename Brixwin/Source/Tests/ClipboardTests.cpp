/*
 * Checks the Windows clipboard calls against the framework clipboard object that holds the other
 * program's text. Text set through CVodirClipboard can be read in both text formats, and a block
 * given to SetClipboardData is taken over and becomes the shared text. Blocks the clipboard hands
 * out or takes over stay valid only until the next clipboard call frees them, and each test
 * empties the clipboard in TearDown.
 */
#include <windows.h>

#include "System/CHObject.h"
#include "System/CVodirClipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ClipboardTests
{
// Copies size bytes into a new movable global block and returns it unlocked; the caller owns it
// until the clipboard takes it.
HGLOBAL MakeBlock(const void* bytes, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    return block;
}

class Clipboard : public ::testing::Test
{
  protected:
    void TearDown() override { EmptyClipboard(); }
};

TEST_F(Clipboard, TextFromTheOtherProgramComesInBothFormats)
{
    CVodirClipboard::Get().SetString("abc"); // the other program copies
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));

    HANDLE text = GetClipboardData(CF_TEXT);
    ASSERT_NE(text, nullptr);
    // Four bytes: the three letters and the terminator.
    EXPECT_EQ(GlobalSize(text), 4u);
    EXPECT_EQ(std::memcmp(GlobalLock(text), "abc", 4), 0);
    GlobalUnlock(text);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_TRUE(CHObject::IsObject(text)); // CloseClipboard does not free the block
    EXPECT_TRUE(OpenClipboard(nullptr));
    // Reopening is the next clipboard call, and it frees the block read before.
    EXPECT_FALSE(CHObject::IsObject(text));

    HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(wide, nullptr);
    // UTF-16 uses two bytes per unit, so three letters and a terminator make 8.
    EXPECT_EQ(GlobalSize(wide), 8u);
    EXPECT_EQ(std::memcmp(GlobalLock(wide), u"abc", 8), 0);
    GlobalUnlock(wide);
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
    // The bitmap request was also a clipboard call, so the Unicode block is already freed.
    EXPECT_FALSE(CHObject::IsObject(wide));
}

TEST_F(Clipboard, SetTakesTheBlockAndTheOtherProgramReadsIt)
{
    const char16_t wide[] = u"h\u00e9llo"; // with its terminator
    HGLOBAL block = MakeBlock(wide, sizeof(wide));
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    EXPECT_EQ(CVodirClipboard::Get().GetString(), NString(u"h\u00e9llo"));
    EXPECT_EQ(GlobalSize(block), sizeof(wide)); // valid until the next clipboard call

    HGLOBAL narrow = MakeBlock("copied", 6); // no terminator: the whole block is the text
    EXPECT_EQ(SetClipboardData(CF_TEXT, narrow), narrow);
    // Setting new data frees the block taken over before.
    EXPECT_FALSE(CHObject::IsObject(block));
    EXPECT_EQ(CVodirClipboard::Get().GetString(), "copied");

    HGLOBAL bitmap = MakeBlock("xx", 2);
    // Formats other than text are refused with null and the block is not taken over, so the test
    // frees it itself; GlobalFree returns null on success.
    EXPECT_EQ(SetClipboardData(CF_BITMAP, bitmap), nullptr);
    EXPECT_EQ(GlobalSize(bitmap), 2u); // still the caller's
    EXPECT_EQ(GlobalFree(bitmap), nullptr);
    // Null data is refused, and the shared text keeps its earlier value.
    EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);
    EXPECT_EQ(CVodirClipboard::Get().GetString(), "copied");
}

TEST_F(Clipboard, EmptyClearsThePasteboard)
{
    CVodirClipboard::Get().SetString("something");
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CVodirClipboard::Get().GetString().IsEmpty());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    // No custom formats are registered and none are listed, so both calls give 0.
    EXPECT_EQ(RegisterClipboardFormatW(u"Custom"), 0u);
    EXPECT_EQ(EnumClipboardFormats(0), 0u);
}
} // namespace ClipboardTests
