/*
 * Tests of how CVodirGameProperties reads and writes registry values under the key held in its
 * app-registry property. Each test starts from the fresh registry that GameLibRegistryFixture sets
 * up. The fixture's SetUp then gives the properties object that key. The tests check three things:
 * how a value name splits into a subkey and a value, which stored type a write picks from the
 * variant's type, and what happens to an object that has no key.
 */
#include "GameLibFixture.h"

#include "Game/CVodirGameProperties.h"
#include "Registry/CBrixRegistryAccessors.h"

#include <cstring>

namespace GamePropertiesTests
{
class PropertiesFixture : public GameLibRegistryFixture
{
  protected:
    void SetUp() override
    {
        GameLibRegistryFixture::SetUp();
        // Without this property the object has no registry key. As the last test shows, writes are
        // then dropped and reads find nothing.
        mProperties.SetProperty(kKPropertyAppRegistry, "Software\\Co\\Game\\Setup");
    }
    CVodirGameProperties mProperties;
};

TEST_F(PropertiesFixture, PathsSplitAtTheLastBackslash)
{
    SetBrixRegistryInt32("Software\\Co\\Game\\Setup\\Sub", "Value", 5, HKEY_CURRENT_USER);
    SetBrixRegistryInt32("Software\\Co\\Game\\Setup\\A\\B", "C", 6, HKEY_CURRENT_USER);
    SetBrixRegistryInt32("Software\\Co\\Game\\Setup", "Plain", 7, HKEY_CURRENT_USER);
    // "Sub\\Value" extends the key by "Sub" and reads value "Value". "A\\B\\C" splits only at its
    // last backslash, into subkey "A\\B" and value "C".
    EXPECT_EQ(mProperties.GetRegistryInt32("Sub\\Value"), 5);
    EXPECT_EQ(mProperties.GetRegistryInt32("A\\B\\C"), 6);
    EXPECT_EQ(mProperties.GetRegistryInt32("Plain"), 7);
    // A missing value reads back as 0, false or an empty string rather than failing.
    EXPECT_EQ(mProperties.GetRegistryInt32("Missing"), 0);
    EXPECT_FALSE(mProperties.GetRegistryBoolean("Missing"));
    EXPECT_TRUE(mProperties.GetRegistryString("Missing").IsEmpty());
}

TEST_F(PropertiesFixture, WritesFollowTheVariantType)
{
    mProperties.SetRegistryValueInternal("Flag", NVariant(true));
    mProperties.SetRegistryValueInternal("Int", NVariant(int32_t(-3)));
    mProperties.SetRegistryValueInternal("Unsigned", NVariant(uint32_t(0xFFFFFFFFu)));
    mProperties.SetRegistryValueInternal("Half", NVariant(0.5f));
    mProperties.SetRegistryValueInternal("Text", NVariant(NString("abc")));
    const uint8_t bytes[] = {1, 2, 3};
    mProperties.SetRegistryValueInternal("Bytes", NVariant(NData(3, bytes)));
    mProperties.SetRegistryValueInternal("Wide", NVariant(int64_t(1)));

    EXPECT_TRUE(mProperties.GetRegistryBoolean("Flag"));
    EXPECT_EQ(mProperties.GetRegistryInt32("Int"), -3);
    // The unsigned 0xFFFFFFFF is read back through the signed 32-bit getter as -1, which has the
    // same bits.
    EXPECT_EQ(mProperties.GetRegistryInt32("Unsigned"), -1);
    EXPECT_EQ(mProperties.GetRegistryFloat64("Half"), 0.5);
    const NData half = mProperties.GetRegistryData("Half");
    // A float variant is stored as an eight-byte double, so 0.5f comes back as the bytes of 0.5.
    ASSERT_EQ(half.GetSize(), 8u);
    double stored = 0;
    std::memcpy(&stored, half.GetData(), 8);
    EXPECT_EQ(stored, 0.5);
    EXPECT_EQ(mProperties.GetRegistryString("Text"), "abc");
    EXPECT_EQ(mProperties.GetRegistryData("Bytes").GetSize(), 3u);
    // A 64-bit integer is not one of the types this write handles, so no value is created.
    EXPECT_FALSE(mProperties.HasRegistryValue("Wide"));
}

TEST_F(PropertiesFixture, AddKeepsWhatExists)
{
    mProperties.SetRegistryValueInternal("Kept", NVariant(NString("text")));
    // Add writes only when the name is absent, so the existing string survives the int.
    mProperties.AddRegistryValue("Kept", NVariant(int32_t(1)));
    EXPECT_EQ(mProperties.GetRegistryString("Kept"), "text");
    mProperties.AddRegistryValue("New", NVariant(int32_t(1)));
    EXPECT_EQ(mProperties.GetRegistryInt32("New"), 1);
}

TEST_F(PropertiesFixture, PropertiesAndAMissingKey)
{
    mProperties.SetProperty("Number", NVariant(int32_t(4)));
    EXPECT_TRUE(mProperties.HasProperty("Number"));
    // The property holds an int, and the string getter returns empty rather than converting it.
    EXPECT_TRUE(mProperties.GetPropertyString("Number").IsEmpty());

    // This object is made without the app-registry property, so it has no key to write under.
    CVodirGameProperties empty;
    empty.SetRegistryValueInternal("Value", NVariant(true));
    EXPECT_FALSE(empty.HasRegistryValue("Value"));
    EXPECT_FALSE(mProperties.HasRegistryValue("Value"));
}
} // namespace GamePropertiesTests
