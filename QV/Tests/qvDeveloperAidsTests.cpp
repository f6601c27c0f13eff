// Developer aids: the digit counters' glyphs and averaging, and the reload functions' paths and name matching.
#include "qvMiniFPSCounter.h"
#include "qvReload.h"

#include "zekScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvDeveloperAidsTests
{

TEST(MiniCounter, Glyphs)
{
    // Each case gives a value, a digit count and the fps flag, with the glyph list expected back.
    struct Case
    {
        int value, digits;
        bool fps;
        std::vector<int> glyphs;
    } cases[] = {
        {0, 0, true, {0}},
        {60, 0, true, {6, 0}},
        {16, 3, false, {QV::kGlyphPoint, 0, 1, 6}},
        {-5, 0, true, {}},
        {1234, 2, true, {3, 4}},
    };
    // The cases show that 16 with three digits in seconds mode gives a leading point and ".016",
    // that -5 gives no glyphs, and that 1234 with two digits keeps only its low two digits.
    for (const Case& c : cases)
        EXPECT_EQ(QV::MiniCounterGlyphs(c.value, c.digits, c.fps), c.glyphs) << c.value;
    EXPECT_EQ(QV::MiniCounterGlyphIndices(8).size(), 42u);
    EXPECT_EQ(QV::MiniCounterGlyphIndices(1).size(), 12u);
    EXPECT_EQ(QV::MiniCounterGlyphIndices(10).size(), 6u);
    EXPECT_TRUE(QV::MiniCounterGlyphIndices(11).empty());
}

// Steady frames of `frame` units for a second of samples; the last value shown.
void Frames(QV::MiniFPSState& state, int64_t frame, int span, bool fps, int& value, int& digits, uint32_t& colour)
{
    // There are 100 samples at a fixed step, so a span-10 running average has long settled by the
    // last one, and that last one is what gets checked.
    int64_t now = 1000000;
    for (int i = 0; i < 100; ++i, now += frame)
        state.Sample(now, span, fps, value, digits, colour);
}

TEST(MiniCounter, FrameTimeAndRate)
{
    int value = 0, digits = 0;
    uint32_t colour = 0;
    // 16.7 ms a frame, seconds per frame: ".016" in green (the running average of span 10 settles just below).
    QV::MiniFPSState spf;
    // A step of 1670 is 16.7 ms per the note above; seconds-per-frame mode shows it as value 16
    // over three digits.
    Frames(spf, 1670, 0, false, value, digits, colour);
    EXPECT_EQ(value, 16);
    EXPECT_EQ(digits, 3);
    EXPECT_EQ(colour, 0xFF00F000u);
    QV::MiniFPSState averaged;
    // Averaging over 10 frames gives the same shown value as the unaveraged span 0.
    Frames(averaged, 1670, 10, false, value, digits, colour);
    EXPECT_EQ(value, 16);
    // 60 frames per second.
    QV::MiniFPSState fps;
    // A step of 1666 in fps mode gives 60 with no fractional digits, in a colour that differs from
    // the green above.
    Frames(fps, 1666, 10, true, value, digits, colour);
    EXPECT_EQ(value, 60);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(colour, 0xFF4040FFu);
    // Span 0: the last frame unaveraged; -1: 0 for ever (999 frames per second).
    QV::MiniFPSState last;
    // A 70 ms frame is shown as 70 and turns the colour red.
    Frames(last, 7000, 0, false, value, digits, colour);
    EXPECT_EQ(value, 70);
    EXPECT_EQ(colour, 0xFFFF0000u);
    QV::MiniFPSState never;
    // With span -1 the frame time stays 0, and the rate is capped at 999.
    Frames(never, 7000, -1, true, value, digits, colour);
    EXPECT_EQ(value, 999);
}

TEST(ReloadNames, MatchingTable)
{
    struct Case
    {
        const char* entity;
        const char* file;
        bool match;
    } cases[] = {
        {"House", "house", true},                        // shorter than 15: whole name, any case
        {"HouseBig", "house", false},
        {"Anything", "exactly15chars!", true},           // 15 characters: every entity
        {"Tower_a", "TOWER_1234567.reload", true},       // the first 5 characters
        {"Towe", "TOWER_1234567.reload", false},
        {"Wall", "TOWER_1234567.reload", false},
    };
    // The message names both the entity and the file, so a failing row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(QV::ReloadNameMatches(c.entity, c.file), c.match) << c.entity << " / " << c.file;
}

// This counts calls of the stopFrames action. It is global, so SetUp zeroes it for each test.
int g_stops = 0;

class ReloadScripts : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        g_stops = 0;
        // The actions are installed before LuaLoadReloadFuncs registers the script functions.
        // uncache does nothing, so reloads touch no entities.
        QV::ReloadActions actions;
        actions.stopFrames = [] { ++g_stops; };
        actions.uncache = [](ZEK::Entity*, int, bool) {};
        QV::SetReloadActions(actions);
        QV::LuaLoadReloadFuncs(L);
    }
    void TearDown() override
    {
        // Default actions replace this fixture's lambdas, so later tests cannot call into them.
        QV::SetReloadActions(QV::ReloadActions());
        ScriptTest::TearDown();
    }
};

TEST_F(ReloadScripts, OnlyAppDataReloadFilesStopTheFrames)
{
    // Only the third case combines an appdata folder (matched in any case) with the .reload
    // extension. The first is outside appdata, the second is a .dds, and the fourth lacks its
    // second argument.
    const zektest::ScriptCase cases[] = {
        {"return ReloadEntity('data/house_0123456789.reload', 't')", ""},
        {"return ReloadEntity('appdata/house_0123456789.dds', 't')", ""},
        {"return ReloadEntity('AppData/units/house_0123456789.reload', 't')", ""},
        {"return ReloadEntity('appdata/x.reload')", ""},
        {"ReloadEntityComponent('appdata/mesh.gr2', 't') UnloadTexture('a.dds') ReloadTexture('a.dds', 't')", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // The single stop comes from 'AppData/units/house_0123456789.reload'; the component, texture
    // and other calls add none.
    EXPECT_EQ(g_stops, 1);
    // The call missing its second argument reports an argument-count error to the console, while
    // Run's result stays empty.
    EXPECT_NE(zektest::g_console.AllErrors().find("2 expected, got 1"), std::string::npos);
}

} // namespace qvDeveloperAidsTests
