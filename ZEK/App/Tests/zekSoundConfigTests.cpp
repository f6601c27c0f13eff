/*
 * Checks that the sound configuration reader fills a TSoundConfig from a script's "sound" table.
 * Scalar settings come from "config", and "types" yields one record per entry up to the first
 * entry without an id, so "Lost", which follows the id-less third entry, is dropped. Keys a type
 * leaves out keep their defaults: volume 100, stereo and pausable true. Reading a file that does
 * not exist leaves the whole record at its defaults.
 */
#include "zekSoundConfig.h"

#include "zekFileFixture.h"

#include <gtest/gtest.h>

namespace zekSoundConfigTests
{

using SoundConfigTest = zektest::ScriptFileTest;

TEST_F(SoundConfigTest, ScriptTablesFillTheConfigurationUpToTheFirstEmptyId)
{
    Put("sound.lua", R"(sound = {
        config = {enable = 1, max_channels = 48, rolloff_factor = 2, threshold = -10, path = "Data/Sounds"},
        types = {
            {id = "Music", channels = 2, volume = 80, enable = true, stereo = 0, pausable = 0},
            {id = "UI", channels = 4},
            {channels = 9},
            {id = "Lost", channels = 1},
        }})");
    YOK::TSoundConfig config;
    ZEK::LuaSoundConfigReader().Read("sound.lua", config);
    // The read reports nothing to the console, and the script ran in the fixture's own state, so
    // the global it defined can still be seen by Run.
    EXPECT_EQ(zektest::g_console.AllErrors(), "");
    EXPECT_EQ(Run("return type(sound)"), "table");
    EXPECT_TRUE(config.enable);
    EXPECT_EQ(config.maxChannels, 48);
    EXPECT_FLOAT_EQ(config.rolloffFactor, 2.0f);
    EXPECT_FLOAT_EQ(config.compressor.threshold, -10.0f);
    EXPECT_FLOAT_EQ(config.compressor.attack, 0.0f);
    EXPECT_EQ(config.path, "Data/Sounds");
    // The list holds two types, not four: the third entry has no id, and that ends the list.
    ASSERT_EQ(config.types.size(), 2u);
    EXPECT_EQ(config.types[0].id, "Music");
    EXPECT_EQ(config.types[0].volume, 80);
    EXPECT_TRUE(config.types[0].enable);
    EXPECT_FALSE(config.types[0].stereo);
    EXPECT_EQ(config.types[1].channels, 4);
    EXPECT_EQ(config.types[1].volume, 100);
    EXPECT_TRUE(config.types[1].stereo);
    // Music keeps playing while the game pauses; a type without the key pauses.
    EXPECT_FALSE(config.types[0].pausable);
    EXPECT_TRUE(config.types[1].pausable);

    // A missing script leaves every default.
    Run("sound = nil");
    // The global was cleared just before this, so this read cannot pick up the table left behind
    // by the first script.
    YOK::TSoundConfig none;
    ZEK::LuaSoundConfigReader().Read("missing.lua", none);
    EXPECT_FALSE(none.enable);
    EXPECT_TRUE(none.types.empty());
}

} // namespace zekSoundConfigTests
