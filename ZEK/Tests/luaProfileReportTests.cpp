/*
 * Tests the profiler's HTML report. TimeText turns a tick count and a tick frequency into text
 * with a unit. DumpResultHTML writes the records added with AddData to a page and returns nullptr
 * on success. A second dump into the same file appends after a "<br/>" separator and keeps the
 * single head of the first. The ScriptFileTest fixture supplies Run and Contents, and the tests
 * create the Write folder before dumping.
 */
#include "luaProfileReport.h"
#include "luaProfiler.h"
#include "zekFileFixture.h"

namespace luaProfileReportTests
{

// Overlapping matches are counted too, because each search restarts one character past the
// previous hit.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace luaProfileReportTests

using luaProfileReportTests::Count;
using ProfileReportTest = zektest::ScriptFileTest;

TEST(ProfileReportTime, PicksTheUnitByMagnitude)
{
    // With a frequency of 1000000 ticks per second, 1500 ticks is 1.5 ms and 999 stays in
    // microseconds. Exactly 1000000 already switches to seconds, and 0 falls through to
    // nanoseconds.
    const struct
    {
        int64_t ticks;
        const char* text;
    } cases[] = {
        {1500, "1.500ms"}, {2500000, "2.500s"}, {1000000, "1.000s"}, {999, "999.000us"}, {0, "0.000ns"}};
    for (const auto& c : cases)
        EXPECT_EQ(ZEK::TProfilerDataGather::TimeText(c.ticks, 1000000), c.text) << c.ticks;
}

TEST_F(ProfileReportTest, TwoRunsAppendToOnePageWithOneHead)
{
    ASSERT_EQ(YOK::FS::CreatePath("Write"), nullptr);
    ZEK::TProfilerDataGather first;
    first.AddData("@scripts/a.lua", "Update", 12, 1500, 4000, 700, 2000, 3);
    first.AddData("=[C]", "print", -1, 500, 500, 400, 400, 0);
    // Write/profile.html must not exist yet, because a later dump appends to it.
    ASSERT_EQ(first.DumpResultHTML("Write/profile.html", 1000000), nullptr);
    const std::string once = Contents("Write/profile.html");
    EXPECT_EQ(once.rfind("\t<head>\n", 0), 0u);
    EXPECT_NE(once.find("Update - @scripts/a.lua(12)"), std::string::npos);
    EXPECT_NE(once.find("\t\t\t1.500ms\n"), std::string::npos);
    EXPECT_NE(once.find("\t\t\t75%\n"), std::string::npos); // 1500 of 2000 local ticks
    EXPECT_EQ(once.find("=[C]"), std::string::npos);        // the host label stands in
    EXPECT_NE(once.find("print - [Exported C function] "), std::string::npos);
    EXPECT_EQ(Count(once, "\t\t\tNA\n"), 2u); // print had no calls, in both tables
    // Local order puts Update first; total order as well (4000 > 500).
    EXPECT_LT(once.find("Update"), once.find("print - "));

    ZEK::TProfilerDataGather second;
    // Zero ticks everywhere makes the grand total 0, the case checked after the first page's
    // bytes.
    second.AddData("@scripts/b.lua", "Idle", 1, 0, 0, 0, 0, 1);
    ASSERT_EQ(second.DumpResultHTML("Write/profile.html", 1000000), nullptr);
    const std::string twice = Contents("Write/profile.html");
    // The first dump survives byte for byte as the prefix of the file.
    EXPECT_EQ(twice.substr(0, once.size()), once);
    EXPECT_EQ(twice.substr(once.size(), 5), "<br/>");
    EXPECT_EQ(Count(twice, "<head>"), 1u);
    EXPECT_NE(twice.find("\t\t\t 0%\n", once.size()), std::string::npos); // grand total 0
}

TEST_F(ProfileReportTest, ProfilerStopWritesThePage)
{
    ASSERT_EQ(YOK::FS::CreatePath("Write"), nullptr);
    // profiler.stop() with no argument reports, and in this fixture that report writes the page.
    EXPECT_EQ(Run("local function f() return 1 end profiler.start() f() profiler.stop()"), "");
    const std::string page = Contents("Write/profile.html");
    EXPECT_NE(page.find("Total profiled time :"), std::string::npos);
    EXPECT_NE(page.find("<th colspan=\"4\">Total time"), std::string::npos);
    // stop(nil) leaves the page alone.
    EXPECT_EQ(Run("profiler.start() profiler.stop(nil)"), "");
    EXPECT_EQ(Contents("Write/profile.html"), page);
}

TEST_F(ProfileReportTest, MissingFolderReportsTheError)
{
    ZEK::TProfilerDataGather gather;
    // DumpResultHTML creates no folders; a missing one gives a non-null error.
    EXPECT_NE(gather.DumpResultHTML("NoSuchFolder/profile.html", 1000), nullptr);
}
