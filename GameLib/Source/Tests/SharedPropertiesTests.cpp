/*
 * Checks the shared game properties, a dictionary kept as an XML file in the app group folder, and
 * the language support manager. The SharedProperties fixture clears the shared dictionary and
 * points the app registry property at kGameKey for each test, restoring both afterwards, so Read,
 * Write and the rule actions start from a known state. Read loads typed entries from the
 * preferences root and salvages entries that parse on their own from a damaged file; Write drops
 * keys the parser would reject and leaves the file alone when nothing is stored. The rule actions
 * copy game settings from the registry into the dictionary as text.
 */
#include "GameLibFixture.h"

#include "Application/CLanguageSupportManager.h"
#include "Application/CVodirInfo.h"
#include "Game/CVodirGameProperties.h"
#include "Game/CVodirSharedGameProperties.h"

#include "Files/CFileUtilities.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Strings/CVodirLanguage.h"

#include "NArray.h"
#include "NXMLEncoder.h"

#include <gtest/gtest.h>

namespace SharedPropertiesTests
{
constexpr const char* kGameKey = "Software\\Vodir\\SharedTest";

class SharedProperties : public GameLibRegistryFixture
{
  protected:
    void SetUp() override
    {
        GameLibRegistryFixture::SetUp();
        // Cleared first so that entries from earlier tests cannot leak in.
        CVodirSharedGameProperties::Get().Clear();
        // The current key is saved so TearDown can put it back.
        mSavedKey = CVodirGameProperties::Get()->GetPropertyString(kKPropertyAppRegistry);
        CVodirGameProperties::Get()->SetProperty(kKPropertyAppRegistry, kGameKey);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order before the base fixture tears down its tree.
        CVodirGameProperties::Get()->SetProperty(kKPropertyAppRegistry, mSavedKey);
        CVodirSharedGameProperties::Get().Clear();
        GameLibRegistryFixture::TearDown();
    }
    static NFile File() { return CVodirSharedGameProperties::GetFile(); }

    NString mSavedKey;
};

TEST_F(SharedProperties, FileLiesInTheAppGroupAndRoundTrips)
{
    ASSERT_EQ(File(), Child("Home/AppGroup/Preferences Data"));
    // The entity is decoded on read, the float type is unknown and read as text, and an empty
    // string element gives an empty value.
    ASSERT_EQ(File().SetData(Bytes("<preferences><Count type='integer'>42</Count><On type='boolean'>1</On>"
                                   "<Name>Ann &amp; Bo</Name><Ratio type='float'>0.5</Ratio><Empty type='string'/>"
                                   "</preferences>")),
              kNoErr);
    CVodirSharedGameProperties::Read();
    NDictionary& shared = CVodirSharedGameProperties::Get();
    EXPECT_EQ(shared.GetValueInt32("Count"), 42);
    EXPECT_TRUE(shared.GetValueBool("On"));
    EXPECT_EQ(shared.GetValueString("Name"), "Ann & Bo");
    EXPECT_EQ(shared.GetValueString("Ratio"), "0.5"); // unknown types read as text
    EXPECT_EQ(shared.GetValueString("Empty"), "");

    // Round trip: what Write stores, Read must give back after the dictionary is cleared.
    CVodirSharedGameProperties::Write();
    shared.Clear();
    CVodirSharedGameProperties::Read();
    EXPECT_EQ(shared.GetValueInt32("Count"), 42);
    EXPECT_TRUE(shared.GetValueBool("On"));
    EXPECT_EQ(shared.GetValueString("Name"), "Ann & Bo");
    const std::unique_ptr<NXMLNode> written = NXMLEncoder::Load(File());
    ASSERT_NE(written, nullptr);
    const NXMLNode* preferences = written->GetChildElement("preferences");
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->GetChildElement("Count")->GetElementAttribute("type"), "integer");
    EXPECT_EQ(preferences->GetChildElement("On")->GetElementAttribute("type"), "boolean");
    // Ratio was held as text, so it goes back out typed as a string.
    EXPECT_EQ(preferences->GetChildElement("Ratio")->GetElementAttribute("type"), "string");
}

TEST_F(SharedProperties, EmptySetLeavesTheFileAndBadFilesChangeNothing)
{
    // The dictionary is empty here, so Write must leave the existing file byte for byte.
    ASSERT_EQ(File().SetData(Bytes("<preferences><A type='integer'>1</A></preferences>")), kNoErr);
    CVodirSharedGameProperties::Write();
    EXPECT_EQ(File().GetData(), Bytes("<preferences><A type='integer'>1</A></preferences>"));
    // An unterminated root, a wrong root element and an empty file all read as an empty
    // dictionary.
    for (const char* bad : {"<preferences><A>", "<other><A>1</A></other>", ""})
    {
        ASSERT_EQ(File().SetData(Bytes(bad)), kNoErr);
        CVodirSharedGameProperties::Read();
        EXPECT_TRUE(CVodirSharedGameProperties::Get().IsEmpty()) << bad;
    }
}

TEST_F(SharedProperties, OneBadKeyNeverCostsTheOthers)
{
    // Key names come from the rules file: "°C" is no XML name, nor is a colon (namespaces) or a leading digit.
    NDictionary& shared = CVodirSharedGameProperties::Get();
    // Each pair is a key and whether it survives a Write followed by a Read; the kept ones are
    // names the parser accepts.
    const std::vector<std::pair<NString, bool>> keys = {
        {"\xC2\xB0" "C", false}, {"a:b", false},   {"1st", false}, {"-x", false},
        {"a b", false},          {"x\xC2\xB7y", true}, {"Gr\xC3\xB6\xC3\x9F" "e", true},
        {"\xE5\x90\x8D\xE5\x89\x8D", true}, {"Other.Game-Key_2", true},
        {"\xE2\x81\xB0" "x", false}}; // a name character today, but not to the parser's tables
    for (const auto& [key, kept] : keys)
        shared.SetValue(key, NVariant(NString("v")));
    CVodirSharedGameProperties::Write();
    // One bad key must not make the whole file unreadable.
    ASSERT_NE(NXMLEncoder::Load(File()), nullptr) << "the file must stay well-formed";
    shared.Clear();
    CVodirSharedGameProperties::Read();
    for (const auto& [key, kept] : keys)
        EXPECT_EQ(shared.HasKey(key), kept) << key.GetUTF8();

    // A file that does not parse as a whole (a bad entry from an older version, a damaged end) keeps the
    // entries that parse on their own.
    const struct
    {
        // Each file is paired with the keys Read should recover from it.
        const char* file;
        std::vector<const char*> read;
    } files[] = {
        {"<preferences><A type='integer'>1</A><\xC2\xB0" "C type='string'>x</\xC2\xB0" "C><B>b</B></preferences>",
         {"A", "B"}},
        {"<?xml version='1.0'?>\n<preferences>\n <A type='integer'>1</A>\n <!-- c -->\n <B x='>'>b</B>\n <C>&bad;</C>"
         "<D/><E><F>f</F></E></G><H>h</H></preferences>",
         {"A", "B", "D", "H"}},
        {"<preferences><A type='integer'>1</A><B>b", {"A"}},
        {"<preferences/><A>1</A>", {}},
    };
    // In order: the bad element is skipped; the comment and the > inside an attribute are
    // harmless, the bad entity drops C, the nested E is dropped, D and H survive the stray closing
    // tag; the truncated B is lost; entries after the closed root are not read.
    for (const auto& test : files)
    {
        shared.Clear();
        ASSERT_EQ(File().SetData(Bytes(test.file)), kNoErr);
        CVodirSharedGameProperties::Read();
        EXPECT_EQ(shared.GetSize(), test.read.size()) << test.file;
        for (const char* key : test.read)
            EXPECT_TRUE(shared.HasKey(key)) << test.file << ": " << key;
    }
    // The dictionary was cleared before the last file, which read nothing, so A reads as 0.
    EXPECT_EQ(shared.GetValueInt32("A"), 0); // the last file read nothing
    // A truncated file still yields its intact typed entry.
    ASSERT_EQ(File().SetData(Bytes("<preferences><A type='integer'>7</A><B>b")), kNoErr);
    CVodirSharedGameProperties::Read();
    EXPECT_EQ(shared.GetValueInt32("A"), 7);

    // 200,000 nested elements neither crash nor stall the reader.
    std::string deep = "<preferences><A>1</A>";
    // Entries on both sides of the deep nesting must still be read.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    for (int i = 0; i < 200000; ++i)
        deep += "</a>";
    shared.Clear();
    ASSERT_EQ(File().SetData(Bytes(deep + "<B>2</B></preferences>")), kNoErr);
    CVodirSharedGameProperties::Read();
    EXPECT_EQ(shared.GetValueString("A"), "1");
    EXPECT_EQ(shared.GetValueString("B"), "2");
}

TEST_F(SharedProperties, RuleActionsCopyAndReadSettings)
{
    // kGameKey is the app registry key set in SetUp, so getgamesetting reads these values.
    SetBrixRegistryInt32(kGameKey, "Volume", 7, HKEY_CURRENT_USER);
    SetBrixRegistryString(kGameKey, "Nick", "zed", HKEY_CURRENT_USER);
    CVodirSharedGameProperties::SetSharedGameProperty({{"name", "V"}, {"type", "integer"}, {"getgamesetting", "Volume"}});
    CVodirSharedGameProperties::SetSharedGameProperty({{"name", "N"}, {"type", "string"}, {"getgamesetting", "Nick"}});
    CVodirSharedGameProperties::SetSharedGameProperty({{"name", "L"}, {"value", "lit"}});
    // GetSharedGameProperty returns a map from the name to its value as text.
    EXPECT_EQ(CVodirSharedGameProperties::GetSharedGameProperty({{"name", "V"}, {"type", "integer"}}),
              (CVodirSharedGameProperties::Attributes{{"V", "7"}}));
    EXPECT_EQ(CVodirSharedGameProperties::GetSharedGameProperty({{"name", "N"}, {"type", "string"}}).at("N"), "zed");
    // With an unknown type the value reads back empty, although L was stored as lit.
    EXPECT_EQ(CVodirSharedGameProperties::GetSharedGameProperty({{"name", "L"}, {"type", "other"}}).at("L"), "");
    // Stored as text, so written as a string.
    CVodirSharedGameProperties::Write();
    const std::unique_ptr<NXMLNode> written = NXMLEncoder::Load(File());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->GetChildElement("preferences")->GetChildElement("V")->GetElementAttribute("type"), "string");
}

class LanguageSupport : public GameLibRegistryFixture
{
  protected:
    void SetUp() override
    {
        GameLibRegistryFixture::SetUp();
        NArray full;
        full.AppendValue(NVariant(NString("en")));
        full.AppendValue(NVariant(NString("fr")));
        NArray subtitles;
        subtitles.AppendValue(NVariant(NString("fr")));
        subtitles.AppendValue(NVariant(NString("de")));
        NArray none;
        none.AppendValue(NVariant(NString("ja")));
        NDictionary support;
        support.SetValue("Full Support", NVariant(full));
        support.SetValue("Subtitles", NVariant(subtitles));
        support.SetValue("Nobody", NVariant(none));
        NArray order;
        // The order lists Nobody between the other two titles.
        for (const char* title : {"Full Support", "Nobody", "Subtitles"})
            order.AppendValue(NVariant(NString(title)));
        NDictionary info;
        info.SetValue("LanguageSupport", NVariant(support));
        info.SetValue("LanguageSupportOrder", NVariant(order));
        // The scoped info installs this dictionary for the test's lifetime; TearDown resets it
        // before the base fixture tears down.
        mInfo = std::make_unique<ScopedVodirInfo>(info);
    }
    void TearDown() override
    {
        mInfo.reset();
        GameLibRegistryFixture::TearDown();
    }
    std::unique_ptr<ScopedVodirInfo> mInfo;
};

TEST_F(LanguageSupport, GroupsByTitleAndTheRestUnderUnspecified)
{
    const ISOLanguage en = CVodirLanguage::GetISOCodeFromISOCharacterCode("en");
    const ISOLanguage fr = CVodirLanguage::GetISOCodeFromISOCharacterCode("fr");
    const ISOLanguage de = CVodirLanguage::GetISOCodeFromISOCharacterCode("de");
    const ISOLanguage it = CVodirLanguage::GetISOCodeFromISOCharacterCode("it");
    const ISOLanguage es = CVodirLanguage::GetISOCodeFromISOCharacterCode("es");
    CLanguageSupportManager manager;
    // Languages are given in the order it, de, fr, en, es, and categories follow
    // LanguageSupportOrder.
    manager.UseLanguages({it, de, fr, en, es});
    // No strings for the titles: both headings are empty and share one category; "Nobody" makes none.
    ASSERT_EQ(manager.GetCategories().size(), 2u);
    EXPECT_EQ(manager.GetCategories()[0].title, "");
    // en and fr come from Full Support and de from Subtitles; fr appears once although both lists
    // name it.
    EXPECT_EQ(manager.GetCategories()[0].languages, (std::vector<ISOLanguage>{en, fr, de}));
    EXPECT_EQ(manager.GetCategories()[1].title, "Unspecified");
    // Languages no title claims stay in the order they were given.
    EXPECT_EQ(manager.GetCategories()[1].languages, (std::vector<ISOLanguage>{it, es}));
    // GetAllLanguages flattens the categories in order.
    EXPECT_EQ(manager.GetAllLanguages(), (std::vector<ISOLanguage>{en, fr, de, it, es}));

    // Moving a language to an unknown title creates that category at the end.
    manager.MoveToCategory(it, "Extra");
    manager.MoveToCategory(es, "Extra");
    ASSERT_EQ(manager.GetCategories().size(), 2u); // "Unspecified" emptied and erased
    EXPECT_EQ(manager.GetCategories()[1].title, "Extra");
    EXPECT_EQ(manager.GetAllLanguages(), (std::vector<ISOLanguage>{en, fr, de, it, es}));
}

} // namespace SharedPropertiesTests
