/*
 * Tests of CVodirInfo, which builds its dictionaries from the bundle's Info.json, an optional
 * signed VodirInfo.json and other bundle files. The signed file is checked against the public key
 * installed in SetUp. The fixture writes a bundle folder and makes it the main folder. TearDown
 * restores an empty key, the iOS delivery method and no main folder, so later tests start from the
 * same state. A signed file is the payload followed by its signature, optionally behind a header
 * between VODIR_HEADER and END_HEADER. A bad signature or header leaves the object as if there
 * were no signed file.
 */
#include "Application/CVodirInfo.h"
#include "TestSigningKey.h"

#include "NBundle.h"
#include "Testing/NTestFolder.h"

#include <gtest/gtest.h>

namespace InfoTests
{
using TestSigningKey::kTestPublicKey;
using TestSigningKey::Sign;

// Copies the bytes one to one into a string, so a binary signature can be appended to text.
std::string Text(const NData& data)
{
    return std::string(data.begin(), data.end());
}

class InfoFixture : public NTestFolder
{
  protected:
    void SetUp() override
    {
        NTestFolder::SetUp();
        mBundle = Child("Bundle");
        mBundle.CreateDirectory();
        Write("Info.json", R"({"CFBundleIdentifier":"com.test.game","CFBundleShortVersionString":"1.2",)"
                           R"("VodirVersionType":"iOS","CFBundleName":"Game","Extra":"x"})");
        NBundle::SetMainFolder(mBundle);
        CVodirInfo::SetPublicKey(kTestPublicKey);
    }
    void TearDown() override
    {
        CVodirInfo::SetPublicKey(NString());
        CVodirInfo::SetBuildDeliveryMethod(kDeliveryMethodiOS);
        NBundle::SetMainFolder(NFile());
        NTestFolder::TearDown();
    }
    void Write(const char* name, const std::string& text) { mBundle.GetChild(name).SetData(Bytes(text)); }

    // The signed file in the header layout.
    void WriteSigned(const std::string& header, const std::string& payload)
    {
        // Only the payload is signed, so the header text can vary between cases without signing
        // again.
        Write("VodirInfo.json", "VODIR_HEADER" + header + "END_HEADER" + payload + Text(Sign(payload)));
    }

    NFile mBundle;
};

const char* const kSignedPayload =
    R"({"InfoPlist":{"AppID":"480","VersionShort":"9.9"},"Features":{"Game Pad":true,"Text":"false",)"
    R"("Other":"yes","Number":1},"BuildTag":{"BuildID":77,"User":"me"},"LanguageSupportOrder":[]})";

// Without VodirInfo.json, InfoPlist comes from Info.json. All ten alias keys are present even
// when, like AppID, their value is empty. Unmapped keys such as Extra are kept as given, and the
// edition falls back to "standard".
TEST_F(InfoFixture, NoSignedFileTakesTheBundleAndTenAliases)
{
    CVodirInfo info;
    EXPECT_EQ(info.GetIdentifier(), "com.test.game");
    EXPECT_EQ(info.GetVersionShort(), "1.2");
    EXPECT_EQ(info.GetAppID(), "");
    EXPECT_EQ(info.GetValueFromDictionary("InfoPlist", "DeliveryMethod"), "iOS");
    EXPECT_EQ(info.GetValueFromDictionary("InfoPlist", "Extra"), "x");
    const std::vector<NString> keys = info.GetDictionaryKeys("InfoPlist");
    for (const char* alias : {"AppID", "DeliveryMethod", "DevName", "ExecutableName", "Identifier",
                              "Languages", "ProductName", "Version", "VersionShort", "VersionSuffix"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), NString(alias)), keys.end()) << alias;
    EXPECT_EQ(info.GetGameEdition(), "standard");
    EXPECT_FALSE(info.GetFeature("Game Pad"));
}

TEST_F(InfoFixture, SignedFileOfEitherLayout)
{
    WriteSigned(" V1 SIGNED ", kSignedPayload);
    CVodirInfo headered;
    EXPECT_EQ(headered.GetAppID(), "480");
    EXPECT_EQ(headered.GetVersionShort(), "9.9");
    // The bundle fills in what the signed section lacks.
    EXPECT_EQ(headered.GetValueFromDictionary("InfoPlist", "DeliveryMethod"), "iOS");
    EXPECT_EQ(headered.GetBuildID(), "77");
    EXPECT_EQ(headered.GetBuildUser(), "me");
    // Only a JSON true enables a feature. The string "false", the string "yes", the number 1 and a
    // missing name all read as off.
    EXPECT_TRUE(headered.GetFeature("Game Pad"));
    for (const char* feature : {"Text", "Other", "Number", "Missing"})
        EXPECT_FALSE(headered.GetFeature(feature)) << feature;
    bool value = true;
    // GetBooleanValue accepts the string "false" as a boolean and reports success, but rejects
    // "yes" and leaves the result unusable.
    EXPECT_TRUE(headered.GetBooleanValue("Features", "Text", value));
    EXPECT_FALSE(value);
    EXPECT_FALSE(headered.GetBooleanValue("Features", "Other", value));

    // The headerless layout: the payload followed directly by its signature, with no markers.
    Write("VodirInfo.json", std::string(kSignedPayload) + Text(Sign(kSignedPayload)));
    CVodirInfo plain;
    EXPECT_EQ(plain.GetAppID(), "480");
}

TEST_F(InfoFixture, OnlyGoodSignaturesAndHeadersCount)
{
    struct Case
    {
        std::string header;
        bool loaded;
    };
    // This is the header text between the markers. Extra or leading spaces around "V1" and
    // "SIGNED" are tolerated. A different version, a missing word or a different word cause the
    // whole file to be ignored.
    const Case cases[] = {
        {"V1  SIGNED", true}, {" V1 SIGNED", true}, {"V2 SIGNED", false}, {"V1", false}, {"V1 OTHER", false},
    };
    for (const Case& test : cases)
    {
        WriteSigned(test.header, kSignedPayload);
        EXPECT_EQ(CVodirInfo().GetAppID() == "480", test.loaded) << test.header;
    }

    // One changed payload byte: as with no file.
    std::string payload = kSignedPayload;
    const NData signature = Sign(payload);
    // Flips the lowest bit of one payload byte after signing, so the signature no longer matches
    // the payload.
    payload[10] ^= 1;
    Write("VodirInfo.json", "VODIR_HEADERV1 SIGNEDEND_HEADER" + payload + Text(signature));
    CVodirInfo tampered;
    EXPECT_EQ(tampered.GetAppID(), "");
    // Bundle values still load after the signed file is rejected.
    EXPECT_EQ(tampered.GetIdentifier(), "com.test.game");
}

TEST_F(InfoFixture, TruncatedFilesAreIgnored)
{
    const std::string signature = Text(Sign(kSignedPayload));
    // Each file lacks something the reader needs: the end marker, a full signature after the
    // marker, or any payload at all. ReadSignedPayload rejects each one, and construction falls
    // back to the bundle alone.
    const std::string files[] = {
        "VODIR_HEADERV1 SIGNED" + std::string(kSignedPayload) + signature, // no end marker
        "VODIR_HEADERV1 SIGNEDEND_HEADER" + signature.substr(0, 100),      // shorter than the signature
        signature.substr(0, 255),
        "",
    };
    for (const std::string& file : files)
    {
        Write("VodirInfo.json", file);
        NData payload;
        EXPECT_FALSE(CVodirInfo::ReadSignedPayload(Bytes(file), payload));
        EXPECT_EQ(CVodirInfo().GetIdentifier(), "com.test.game");
    }
}

TEST_F(InfoFixture, BundleFilesFillTheirSections)
{
    // The three lines of BuildTag.txt are read in order as revision, date and user.
    Write("BuildTag.txt", "1234\n2026-12-14\nbuilder\n");
    Write(
        "Documentation.plist",
        "<plist><dict><key>Documentation</key><array><dict><key>DocumentName</key><string>FAQ</string></dict>"
        "<dict/></array></dict></plist>");
    Write("LanguageSupport.plist",
          "<plist><dict><key>root</key><array>"
          "<dict><key>Title</key><string>Full</string><key>Languages</key><array><string>en</string></"
          "array></dict>"
          "<dict><key>Title</key><string>Audio</string></dict><dict><key>Title</key><string></string></dict>"
          "</array></dict></plist>");
    CVodirInfo info;
    EXPECT_EQ(info.GetBuildDataRevision(), "1234");
    EXPECT_EQ(info.GetBuildDate(), "2026-12-14");
    EXPECT_EQ(info.GetBuildUser(), "builder");
    EXPECT_FALSE(info.GetUseRemoteDocs());
    // IDs come back lower-cased and sorted, and "manual" and "readme" appear although the plist
    // names only FAQ. The entry without a DocumentName adds no ID.
    EXPECT_EQ(info.GetDocumentationIDs(), (std::vector<NString>{"faq", "manual", "readme"}));
    EXPECT_EQ(info.GetDocumentName("faq"), "FAQ");
    // Titles come back sorted, and the entry with an empty title is left out.
    EXPECT_EQ(info.GetLanguageSupportTitles(), (std::vector<NString>{"Audio", "Full"}));
    EXPECT_EQ(info.GetLanguageSupportArray("Full").GetSize(), 1u);
    EXPECT_TRUE(info.GetLanguageSupportArray("None").IsEmpty());
}

TEST(InfoWords, DeliveryMethodWordsAndEditions)
{
    // Numeric delivery methods map to three separate word sets. Method 6 has a SKU name but the
    // URL form "unknown", and method 13 has a SKU name but an empty method string.
    EXPECT_EQ(CVodirInfo::GetSKUName(6), "stm");
    EXPECT_EQ(CVodirInfo::GetURLSKUName(6), "unknown");
    EXPECT_EQ(CVodirInfo::GetDeliveryMethodString(13), "");
    EXPECT_EQ(CVodirInfo::GetSKUName(13), "nepal");
    EXPECT_EQ(CVodirInfo::GetURLSKUName(13), "linux");
    for (int method : {7, 8, 15, 16, -1})
        EXPECT_EQ(CVodirInfo::GetSKUName(method), "") << method;
    // 15 gives "Count", while a number outside the table, such as 99, gives "Invalid".
    EXPECT_EQ(CVodirInfo::GetDeliveryMethodString(15), "Count");
    EXPECT_EQ(CVodirInfo::GetDeliveryMethodString(99), "Invalid");

    CVodirInfo gold(
        NDictionary{{"InfoPlist", NVariant(NDictionary{{"GameCode", NVariant(NString("m3"))},
                                                       {"GameEdition", NVariant(NString("gold"))}})}});
    // The product code is GameCode followed by GameEdition. Nothing is appended when the edition
    // is left at its default.
    EXPECT_EQ(gold.GetGameProductCode(), "m3gold");
    CVodirInfo standard(
        NDictionary{{"InfoPlist", NVariant(NDictionary{{"GameCode", NVariant(NString("m3"))}})}});
    EXPECT_EQ(standard.GetGameProductCode(), "m3");
    // A dictionary without a delivery method gives the iOS method and the SKU name "ios".
    EXPECT_EQ(standard.GetDeliveryMethod(), kDeliveryMethodiOS);
    EXPECT_EQ(standard.GetSKUName(), "ios");
}
} // namespace InfoTests
