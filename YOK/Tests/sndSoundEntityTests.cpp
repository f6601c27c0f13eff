/*
 * Loads sound entities from the XML files in the config's sound folder during Sound::Init and
 * checks the lookups. The fixture installs a config with one fx type of four channels and the path
 * snd. Each test writes its files before calling Init, and TearDown calls Done before it removes
 * the reader.
 */
#include "Sound/sndSoundSystem.h"

#include "YOKHostFSFixture.h"

#include <gtest/gtest.h>

namespace sndSoundEntityTests
{
using namespace YOK;

class EntityConfig : public ISoundConfigReader
{
  public:
    void Read(const char*, TSoundConfig& config) override
    {
        config.enable = true;
        config.maxChannels = 4;
        config.path = "snd";
        TSoundTypeConfig fx;
        fx.id = "fx";
        fx.channels = 4;
        fx.enable = true;
        config.types = {fx};
    }
};

class SoundEntities : public YOKHostFSFixture
{
  protected:
    void SetUp() override
    {
        YOKHostFSFixture::SetUp();
        Sound::SetConfigReader(&m_config);
    }
    void TearDown() override
    {
        Sound::Done();
        Sound::SetConfigReader(nullptr);
        YOKHostFSFixture::TearDown();
    }
    EntityConfig m_config;
};

TEST_F(SoundEntities, FolderLoadsEntitiesAndAliases)
{
    ASSERT_EQ(NFile(Host("Temp/snd/sub")).CreateDirectory(), kNoErr);
    // Offset 20, looping and mindistance 0. The entity also holds a sample of frequency 0 and one
    // with no file.
    Put("Temp/snd/Rain.xml", "<sound type=\"fx\" offset=\"20\" looping=\"1\" mindistance=\"0\">"
                             "<sample file=\"r1.wav\" frequency=\"1\"/><sample file=\"r0.wav\" frequency=\"0\"/>"
                             "<sample frequency=\"5\"/></sound>");
    // A second file named rain, in a subfolder and with an upper-case extension. It loads as rain,
    // separate from Rain.
    Put("Temp/snd/sub/rain.XML", "<sound type=\"fx\" mindistance=\"300\"><sample file=\"x.wav\" frequency=\"2\"/>"
                                 "<sample file=\"y.wav\" frequency=\"1\"/></sound>");
    // An alias: its own type is ignored, and it takes Rain's type and looping.
    Put("Temp/snd/a.xml", "<sound ref=\"Rain\" type=\"other\"/>");
    Put("Temp/snd/dangling.xml", "<sound ref=\"missing\"/>");
    // Nothing comes before .xml here, so the name is empty and not valid. notes.txt is skipped
    // because of its extension.
    Put("Temp/snd/.xml", "<sound type=\"fx\"/>");
    Put("Temp/snd/notes.txt", "<sound type=\"fx\"/>");
    Put("Temp/snd/broken.xml", "<sound type=\"fx\"><sample file=\"b.wav\" frequency=\"1\"/><oops");
    Sound::Init(nullptr, "Data/sound.lua", nullptr);

    EXPECT_TRUE(Sound::IsSoundValid("Rain"));
    EXPECT_TRUE(Sound::IsSoundValid("rain"));
    EXPECT_TRUE(Sound::IsSoundValid("a"));
    EXPECT_TRUE(Sound::IsSoundValid("broken")); // kept with what was read before the error
    EXPECT_FALSE(Sound::IsSoundValid("dangling"));
    EXPECT_FALSE(Sound::IsSoundValid(""));
    EXPECT_FALSE(Sound::IsSoundValid("notes"));
    EXPECT_EQ(Sound::GetSoundOffset("Rain"), 20);
    EXPECT_TRUE(Sound::IsSoundLooping("a"));
    // A mindistance of 0 reads back as 1000, and an unknown name gives 1.
    EXPECT_EQ(Sound::GetSoundMinDistance("Rain"), 1000);
    EXPECT_EQ(Sound::GetSoundMinDistance("rain"), 300);
    EXPECT_EQ(Sound::GetSoundMinDistance("nope"), 1);
    EXPECT_EQ(Sound::GetSoundType("a"), StrID("fx"));
    EXPECT_EQ(Sound::GetSoundType("nope"), StrID::null);
    EXPECT_EQ(Sound::GetLengthMs(StrID("rain")), 1000); // the silent backend's length

    int channel = -1;
    // Plays through the alias on the first fx channel.
    EXPECT_EQ(Sound::Play("a", 0, channel, -1, -1, -1, nullptr), 0);
    EXPECT_EQ(channel, 0);
}

TEST_F(SoundEntities, MissingFolderLeavesTypesUsable)
{
    Sound::Init(nullptr, "Data/sound.lua", nullptr);
    EXPECT_EQ(Sound::GetChannelCount("fx"), 4);
    int channel = -1;
    // The types still load without the folder, but any entity name fails with 4.
    EXPECT_EQ(Sound::Play("any", 0, channel, -1, -1, -1, nullptr), 4);
}

} // namespace sndSoundEntityTests
