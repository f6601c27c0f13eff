/*
 * Tests for small system utilities: rounded multiply-divide, byte-swap template walking and
 * pointer alignment, the clipboard, the debugger check, opening URLs and files through the
 * workspace's handler on the main thread, and CDateTime's whole-second times and formatting. The
 * debugger and workspace tests start an NMainLoopThread first. The workspace test flushes it
 * before reading what its handler received.
 */
#include "System/CByteSwap.h"
#include "System/CDateTime.h"
#include "System/CMathUtilities.h"
#include "System/CVodirClipboard.h"
#include "System/CVodirDebugger.h"
#include "System/CVodirWorkspace.h"
#include "Testing/NMainLoopThread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

TEST(SystemUtilities, MulDiv)
{
    struct Case
    {
        int a, b, c, expected;
    } cases[] = {
        {10, 10, 3, 33},           {7, 1, 2, 4},      {-7, 1, 2, -3}, {5, 5, 0, 0},
        {1 << 30, 8, 16, 1 << 29}, {-10, 10, -3, 33},
    };
    // The cases pin the rounding. 100/3 gives 33. 3.5 gives 4 while -3.5 gives -3. A zero divisor
    // gives 0. (1 << 30) × 8 exceeds int yet still yields 1 << 29, so the product must be held
    // wider than int.
    for (const Case& c : cases)
        EXPECT_EQ(CMathUtilities::MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(SystemUtilities, ByteSwapTemplatesAndAlignment)
{
    alignas(16) char buffer[64] = {};
    const auto advance4 = [](void* data, int) -> void* { return static_cast<char*>(data) + 4; };
    // The callback runs three times, each step advancing 4 bytes; the total, 12, is also kept as
    // the last template size.
    EXPECT_EQ(CByteSwap::ApplyTemplate(buffer, advance4, 3, 0), 12);
    EXPECT_EQ(CByteSwap::GetLastTemplateSize(), 12);
    const auto advanceBy = [](void* data, int argument) -> void*
    { return static_cast<char*>(data) + argument; };
    // Two steps of 5 give 10. Zero steps give 0 and reset the last size.
    EXPECT_EQ(CByteSwap::ApplyTemplate(buffer, advanceBy, 2, 5), 10);
    EXPECT_EQ(CByteSwap::ApplyTemplate(buffer, advanceBy, 0, 5), 0);
    EXPECT_EQ(CByteSwap::GetLastTemplateSize(), 0);

    // From address 13 the next multiple of 8 is 16, 3 bytes on. An aligned address needs 0, and an
    // alignment of 0 asks for nothing.
    EXPECT_EQ(CByteSwap::GetBytesToAlign(reinterpret_cast<const void*>(13), 8), 3u);
    EXPECT_EQ(CByteSwap::GetBytesToAlign(reinterpret_cast<const void*>(16), 8), 0u);
    EXPECT_EQ(CByteSwap::GetBytesToAlign(reinterpret_cast<const void*>(13), 0), 0u);
    EXPECT_EQ(CByteSwap::AlignPointerToSize(buffer + 3, 8), buffer + 3);

    const bool before = CByteSwap::GetLogging();
    // SetLogging returns the previous setting, so the second call hands back true and restores the
    // original.
    EXPECT_EQ(CByteSwap::SetLogging(true), before);
    EXPECT_TRUE(CByteSwap::SetLogging(before));
}

TEST(SystemUtilities, Clipboard)
{
    CVodirClipboard& clipboard = CVodirClipboard::Get();
    EXPECT_EQ(&clipboard, &CVodirClipboard::Get());
    EXPECT_TRUE(clipboard.GetString().IsEmpty());
    clipboard.SetString("copied ü");
    EXPECT_EQ(clipboard.GetString(), "copied ü");
    clipboard.SetString("");
    EXPECT_TRUE(clipboard.GetString().IsEmpty());
}

TEST(SystemUtilities, DebuggerIsNotAttachedInTests)
{
    NMainLoopThread main;
    EXPECT_FALSE(CVodirDebugger::IsActive());
}

TEST(SystemUtilities, WorkspaceOpensOnTheMainThread)
{
    NMainLoopThread main;
    std::mutex lock;
    std::vector<NString> opened;
    bool onMain = true;
    CVodirWorkspace& workspace = CVodirWorkspace::Get();
    workspace.SetURLHandler(
        [&](const NString& url)
        {
            std::lock_guard<std::mutex> hold(lock);
            onMain = onMain && NRunLoop::GetMain()->IsCurrent();
            opened.push_back(url);
        });
    workspace.Open(NString("example.org/page"));
    workspace.Open(NString("https://example.org"));
    workspace.Open(NString("mailto:someone@example.org"));
    workspace.Open(NString("ftp://host/x y"));
    workspace.Open(NFile("/tmp/two  spaces/ä.txt"));
    workspace.OpenPreferences("ignored");
    // Flushing runs the queued opens, so the handler has seen them all before the checks.
    main.Flush();
    workspace.SetURLHandler(nullptr);
    // With the handler removed, the open is dropped rather than queued.
    workspace.OpenURL("dropped://"); // no handler: nothing happens
    main.Flush();

    std::lock_guard<std::mutex> hold(lock);
    EXPECT_TRUE(onMain);
    const std::vector<NString> expected{"http://example.org/page",           "https://example.org",
                                        "mailto:someone@example.org",        "ftp://host/x y",
                                        "file:///tmp/two%20%20spaces/ä.txt", CVodirWorkspace::kSettingsURL};
    EXPECT_EQ(opened, expected);
}

TEST(SystemUtilities, DateTime)
{
    const NDate base(NGregorianDate{2024, 1, 2, 3, 4, 5.75}, kNTimeZoneUTC);
    const CDateTime date(base);
    // Seconds count from 1904: the reference-date time plus the interval between the two epochs,
    // with the fraction dropped.
    EXPECT_EQ(date.GetSeconds(), int64_t(base.GetTime()) + kCFAbsoluteTimeIntervalSince1904);
    // Fractions are dropped, so a quarter second later is the same second.
    const CDateTime sameSecond(base + 0.2);
    EXPECT_FALSE(sameSecond < date);
    EXPECT_FALSE(sameSecond > date);
    const CDateTime later(base + 1.0);
    EXPECT_TRUE(date < later);
    EXPECT_TRUE(later > date);
    EXPECT_FALSE(later < date);

    const NString dateOnly =
        date.GetTimeAsString(true, false, kCFDateFormatterShortStyle, kCFDateFormatterShortStyle, "en_US");
    const NString timeOnly =
        date.GetTimeAsString(false, true, kCFDateFormatterShortStyle, kCFDateFormatterShortStyle, "en_US");
    // The seconds read as local time: the wall clock shown is the one stored, whatever the zone.
    EXPECT_EQ(dateOnly, "1/2/24");
    EXPECT_TRUE(timeOnly.StartsWith("3:04")) << timeOnly.GetStdString();
    EXPECT_EQ(
        date.GetTimeAsString(true, true, kCFDateFormatterShortStyle, kCFDateFormatterShortStyle, "en_US"),
        dateOnly + " " + timeOnly);
    EXPECT_TRUE(
        date.GetTimeAsString(false, false, kCFDateFormatterShortStyle, kCFDateFormatterShortStyle, "en_US")
            .IsEmpty());
    // A long German-locale date with no time still contains the year.
    EXPECT_TRUE(date.GetTimeAsString(true, false, kCFDateFormatterLongStyle, kCFDateFormatterNoStyle, "de_DE")
                    .Contains("2024"));
}
