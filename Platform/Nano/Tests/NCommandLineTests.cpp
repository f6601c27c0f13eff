/*
 * Tests NCommandLine, the process-wide argument list: the fixture saves the real arguments and
 * restores them after each test, since SetArguments replaces them for every caller of Get. The
 * cases cover names matched with any number of leading dashes, values after '=', hex numbers and
 * fallback defaults, and file values resolved against the working directory.
 */
#include "NCommandLine.h"

#include <unistd.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace
{
class NCommandLineArgs : public ::testing::Test
{
  protected:
    void SetUp() override { mSaved = NCommandLine::Get()->GetArguments(); }
    void TearDown() override { NCommandLine::Get()->SetArguments(mSaved); }
    std::vector<NString> mSaved;
};
} // namespace

TEST_F(NCommandLineArgs, LaunchArgumentsAreReadFromTheSystem)
{
    ASSERT_FALSE(mSaved.empty());
    EXPECT_TRUE(mSaved[0].Contains("platform_nano_tests"));
}

TEST_F(NCommandLineArgs, SwitchesAndValues)
{
    const char* argv[] = {
        "game", "-record=/tmp/run.json", "--windowed", "replay=logs/r.json", "-size=0x10", "-empty=", "=odd"};
    NCommandLine* line = NCommandLine::Get();
    line->SetArguments(7, argv);
    EXPECT_EQ(line->GetArguments().size(), 7u);

    for (const char* name : {"record", "-record", "--record", "windowed", "replay", "empty"})
        EXPECT_TRUE(line->HasArgument(name)) << name;
    // The program name, partial names, bare dashes and a whole name=value text never match a
    // switch.
    for (const char* name : {"game", "rec", "", "-", "record=/tmp/run.json"})
        EXPECT_FALSE(line->HasArgument(name)) << name;

    EXPECT_EQ(line->GetFlagString("record"), "/tmp/run.json");
    EXPECT_EQ(line->GetFlagString("windowed"), "");
    EXPECT_EQ(line->GetFlagInt64("size"), 16);
    EXPECT_EQ(line->GetFlagInt64("windowed", -3), -3);
    // A value that is not a number gives the default.
    EXPECT_EQ(line->GetFlagInt64("record", 5), 5);

    EXPECT_EQ(line->GetFlagFile("record").GetPath(), "/tmp/run.json");
    char cwd[PATH_MAX] = {};
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_EQ(line->GetFlagFile("replay").GetPath(), NString(cwd) + "/logs/r.json");
    EXPECT_FALSE(line->GetFlagFile("windowed").IsValid());
    EXPECT_FALSE(line->GetFlagFile("empty").IsValid());
    EXPECT_FALSE(line->GetFlagFile("missing").IsValid());
}
