/*
 * Checks that YOK::Clipboard::Paste and Get round-trip texts, including one with bytes above 0x7F.
 * Pasting an empty text clears the clipboard, and Get reads text placed directly through Win32
 * without a terminating zero.
 */
#include "dtClipboard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace dtClipboardTests
{

TEST(Clipboard, Utf8RoundTripsAndEmptyClears)
{
    for (const char* text : {"plain", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end"})
    {
        ASSERT_TRUE(YOK::Clipboard::Paste(text));
        const char* back = YOK::Clipboard::Get();
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back, text);
    }
    ASSERT_TRUE(YOK::Clipboard::Paste(""));
    EXPECT_EQ(YOK::Clipboard::Get(), nullptr);
}

TEST(Clipboard, UnterminatedBlockIsReadWithinItsSize)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    // Exactly four bytes with no terminator, so Get must stop at the block's size.
    std::memcpy(GlobalLock(block), "abcd", 4);
    GlobalUnlock(block);
    ASSERT_NE(SetClipboardData(CF_TEXT, block), nullptr);
    CloseClipboard();
    const char* back = YOK::Clipboard::Get();
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, "abcd");
    // Clears the clipboard so later tests start empty.
    YOK::Clipboard::Paste("");
}

} // namespace dtClipboardTests
