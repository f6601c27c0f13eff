/*
 * Tests JSON and XML property list decoding, property list encoding, and NPreferences persistence.
 * The JSON tests show that null object members are dropped while null array elements stay, and
 * that broken or 1000-deep text is refused. The plist tests decode every element type, refuse
 * malformed and 200,000-deep lists, and round-trip a dictionary through Encode. NPreferencesTest
 * points the shared preferences at a file in the test folder for each test and restores the
 * previous file afterwards.
 */
#include "NArray.h"
#include "NDictionary.h"
#include "NFilesTestFolder.h"
#include "NJSONEncoder.h"
#include "NPreferences.h"
#include "NPropertyList.h"

#include <gtest/gtest.h>

namespace NPropertyListTests
{
// Wraps the text's bytes, without a terminating NUL, as NData for the decoders.
NData Bytes(const std::string& text)
{
    return NData(text.size(), text.data());
}

TEST(NJSONEncoder, DecodesTypesAndDropsNullMembers)
{
    // The text opens with a UTF-8 byte order mark, which Decode must skip before the object.
    const NVariant value = NJSONEncoder::Decode(
        NString("\xEF\xBB\xBF{\"a\":1,\"b\":2.5,\"c\":\"x\",\"d\":[true,null],\"e\":null}"));
    const NDictionary* object = value.GetValue<NDictionary>();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(*object->GetValue("a").GetValue<int64_t>(), 1);
    EXPECT_EQ(*object->GetValue("b").GetValue<double>(), 2.5);
    EXPECT_EQ(object->GetValueString("c"), "x");
    const NArray list = object->GetValueArray("d");
    ASSERT_EQ(list.GetSize(), 2u);
    EXPECT_TRUE(list.GetValueBool(0));
    // The null element keeps its place, so the array still has two entries.
    EXPECT_FALSE(list.GetValue(1).IsValid());
    // A null member is left out of the dictionary rather than stored as an invalid value.
    EXPECT_FALSE(object->HasKey("e"));
}

TEST(NJSONEncoder, RejectsBrokenAndTooDeepText)
{
    for (const char* text : {"", "{", "{\"a\":}", "[1,]x", "nul"})
        EXPECT_FALSE(NJSONEncoder::Decode(NString(text)).IsValid()) << text;
    // 1000 levels is more than Decode allows, while the three levels below pass.
    const std::string deep = std::string(1000, '[') + std::string(1000, ']');
    EXPECT_FALSE(NJSONEncoder::Decode(NString(deep)).IsValid());
    EXPECT_TRUE(NJSONEncoder::Decode(NString("[[[]]]")).IsValid());
}

TEST(NPropertyList, DecodesEveryElementType)
{
    const NVariant value = NPropertyList::Decode(
        Bytes("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
              "<key>s</key><string>a&amp;b</string><key>i</key><integer>-7</integer>"
              "<key>r</key><real>0.5</real><key>t</key><true/><key>f</key><false/>"
              "<key>d</key><data>AQID</data><key>a</key><array><string>x</string><dict/></array>"
              "</dict></plist>"));
    const NDictionary* dictionary = value.GetValue<NDictionary>();
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(dictionary->GetValueString("s"), "a&b");
    EXPECT_EQ(*dictionary->GetValue("i").GetValue<int64_t>(), -7);
    EXPECT_EQ(*dictionary->GetValue("r").GetValue<double>(), 0.5);
    EXPECT_TRUE(dictionary->GetValueBool("t"));
    EXPECT_FALSE(dictionary->GetValueBool("f"));
    const NData data = dictionary->GetValueData("d");
    ASSERT_EQ(data.GetSize(), 3u);
    EXPECT_EQ(data.GetData()[2], 3);
    EXPECT_EQ(dictionary->GetValueArray("a").GetSize(), 2u);
}

TEST(NPropertyList, RejectsMalformedLists)
{
    // In order: an empty text, a plist with no value, a key with no value, a value with no key,
    // junk after an integer, bad base64, and an unknown element.
    for (const char* text :
         {"", "<plist/>", "<plist><dict><key>a</key></dict></plist>",
          "<plist><dict><string>x</string></dict></plist>", "<plist><integer>1x</integer></plist>",
          "<plist><data>!!</data></plist>", "<plist><unknown/></plist>"})
        EXPECT_FALSE(NPropertyList::Decode(Bytes(text)).IsValid()) << text;

    // A catalogue of 200,000 nested arrays is refused without running out of stack.
    std::string deep = "<plist>";
    for (int i = 0; i < 200000; ++i)
        deep += "<array>";
    for (int i = 0; i < 200000; ++i)
        deep += "</array>";
    EXPECT_FALSE(NPropertyList::Decode(Bytes(deep + "</plist>")).IsValid());
}

TEST(NPropertyList, EncodeRoundTrips)
{
    NDictionary dictionary{{"n", NVariant(int64_t(5))},
                           {"t", NVariant(NString("<x>"))},
                           {"b", NVariant(true)},
                           {"r", NVariant(1.25)},
                           {"a", NVariant(NArray{NVariant(NString("y"))})}};
    const NString text = NPropertyList::Encode(NVariant(dictionary));
    const NVariant back = NPropertyList::Decode(Bytes(text.GetStdString()));
    ASSERT_NE(back.GetValue<NDictionary>(), nullptr);
    // Equality of the whole dictionary shows that types survive, such as 5 staying an integer and
    // the escaped "<x>" coming back as text.
    EXPECT_EQ(*back.GetValue<NDictionary>(), dictionary);
}

class NPreferencesTest : public NFilesTestFolder
{
  protected:
    void SetUp() override
    {
        NFilesTestFolder::SetUp();
        // NPreferences::Get is shared between tests, so its file is saved here and put back in
        // TearDown.
        mSaved = NPreferences::Get()->GetFile();
        NPreferences::Get()->SetFile(mFolder.GetChild("Preferences.plist"));
    }
    void TearDown() override
    {
        NPreferences::Get()->SetFile(mSaved);
        NFilesTestFolder::TearDown();
    }
    NFile mSaved;
};

TEST_F(NPreferencesTest, ValuesPersistAndClear)
{
    NPreferences* preferences = NPreferences::Get();
    preferences->SetValue("Flag", NVariant(true));
    preferences->SetValue("Name", NVariant(NString("abc")));
    EXPECT_TRUE(preferences->GetValueBool("Flag"));
    preferences->SetFile(mFolder.GetChild("Preferences.plist")); // read back from the file
    EXPECT_TRUE(preferences->GetValueBool("Flag"));
    EXPECT_EQ(preferences->GetValueString("Name"), "abc");
    // A missing key reads as false.
    EXPECT_FALSE(preferences->GetValueBool("Missing"));
    // RemoveKey drops a single key, and RemoveAll then leaves no keys at all.
    preferences->RemoveKey("Flag");
    EXPECT_FALSE(preferences->HasKey("Flag"));
    preferences->RemoveAll();
    EXPECT_TRUE(preferences->GetKeys().empty());
}
} // namespace NPropertyListTests
