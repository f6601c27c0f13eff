#include "Application/CVodirInfo.h"
#include "Crypto/CCryptoRSA.h"

#include "NBundle.h"
#include "Testing/NTestFolder.h"

#include <gtest/gtest.h>

namespace InfoTests
{
// A key pair for tests only: the program verifies with its own built-in key.
constexpr const char* kTestPublicKey =
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEArrc/5vKzCTgb6SwR8jz7jl746x20/HBtW8k2gxnPlV+LvVtxwDDv6ns8Q1/"
    "Xkhd+0XYcfMeJ9y0bPJNsWLw8uVGz9dPT/"
    "p4axOfojU1jJzeg1nF8AeDKKZeAuIhiPhno6e8k81v3BpSRBytZ9PLcLtAt6rq9EuvxTGCKqevLliBvLc19KX6hfnj50G/"
    "+u7d9knY+UMH/"
    "IhtzPKzLGm9fh+"
    "jpiFBx0BlTlJf23thvhHWdx2StmgntYcnCzwq4J08lzGhMGcSKoqosZlz0FDbUrm9XPFBzTIRU3YK2Ln8hBilD8nz6o7nNQWHOcEeyQ2"
    "VwUdy3G5gCuK3yiVV2BBk2vwIDAQAB";
constexpr const char* kTestPrivateKey =
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQCutz/m8rMJOBvpLBHyPPuOXvjrHbT8cG1byTaDGc+VX4u9W3HAMO/"
    "qezxDX9eSF37Rdhx8x4n3LRs8k2xYvDy5UbP109P+nhrE5+iNTWMnN6DWcXwB4Mopl4C4iGI+Gejp7yTzW/"
    "cGlJEHK1n08twu0C3qur0S6/FMYIqp68uWIG8tzX0pfqF+ePnQb/67t32Sdj5Qwf8iG3M8rMsab1+H6OmIUHHQGVOUl/"
    "be2G+"
    "EdZ3HZK2aCe1hycLPCrgnTyXMaEwZxIqiqixmXPQUNtSub1c8UHNMhFTdgrYufyEGKUPyfPqjuc1BYc5wR7JDZXBR3LcbmAK4rfKJVXY"
    "EGTa/"
    "AgMBAAECggEALtCSUlc4yuEadXWmD2LwwrrG9vT8UGHto5j8Ps+1NCCoaGIuziEuwAUqZiExuYcLJ6P+yR6MZMtUz3vvHa2+"
    "laeDUXzjgoepw5YiVW5lgZYhxiQdZsFtWgyq5IdCz8IQi1JVc9HyFHTNkX63uW8zuWV10D4eOIo5G06JCTPR1tVC8+"
    "yXW98Z0Zve8UwQgRiF46sn7kEj2dRWUK79x0PBi9Vif5m15O7vARXVEBn8cux3zhRtlQvA+tjKFzewvPQ/"
    "bnJVqM5EUFcy1vYbDPNXQt8e5y67de/CvHXnhzbdToEqZxEjJ+SU8nhiC9qyZ+QVskP0F0NH/EtU6jgwBKi8nQKBgQDs4/"
    "AW72GIjBUYIQzD6btJoYW1pIZGBvtuAd+PhLtLkqSlMtq7IDPvBGvWAbxK/"
    "sNOS8BfrKYmG0XfFXEvzArTAsyYHuHDxBCqUoyi6bjAX6hYWGrHFQGDPK0VBjtmR25UFdN6BPR/"
    "VpHg7SO3fEbKu4W9+H4Aj4wNth1SRkasjQKBgQC8z1WsIx3/"
    "nxowK+oNNcl03L2pciGGSXHJi93PBlG+YCejSfn5Yy5SL+aHrz0u8I5FGGegsB6+PEq+eGqoPKNrIVfTVeuaKB3/"
    "zBcFYWrXIJhr89CGZgqTWNpLcXSyfuZszQEsHC7rE5NEjDvY+"
    "h8gavetgnss9gnfjefnubNLewKBgQCZq9wJ5MwumkDs4DO5u5wlTcTBarM4Jjtgx5JRNdeSVNS93dmK3n8SJJoXwBR3ygDEf9uRtRwrS"
    "DHxX6WHTiQPcpdqb04hgsUU2GwnGtsg4G0CsojCENxkWC4nn11VIi1uGqKPWzuIh44mjW9IDjSWO0OtUs/aaUR/"
    "eI5Y2wHp2QKBgB3mD0EFBpkWDsWWDqgs3kv9MKOGiTyEoNozpdpEu+kTvPMkocsWI52sLCtMWrn2KfFTHgXaHeQuE//"
    "5fZpKj+5FB21V68srkySQowydEpgid0CRCXJe8knHBjpwKvShF8ge5pKfm+Zp4SY3trpzUT6G8dWuFedWxtV52UFerL/"
    "FAoGAPoj0x5xRdtDshQizL8N6tPTywVc0zmfPfvAtWCUsY41aDgN5DCNNbRvHK23OwHf4boS+"
    "Uzt7LlGoWoZCucfI2vnjalMm4ipnBd9kPqgJmKYnxdTeI9reUHgJy7uB9HiXwFEBUCsq2ZyWIXuIYBgN3NWneZPXf1mrtbXVrfDrHKU"
    "=";

NData Sign(const std::string& payload)
{
    NData key;
    EXPECT_TRUE(CCrypto::DecodeBase64(kTestPrivateKey, key));
    CCryptoRSA rsa;
    rsa.SetKey(key);
    NData signature;
    EXPECT_TRUE(rsa.Sign(NData(payload.size(), payload.data()), signature));
    return signature;
}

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
        Write("VodirInfo.json", "VODIR_HEADER" + header + "END_HEADER" + payload + Text(Sign(payload)));
    }

    NFile mBundle;
};

const char* const kSignedPayload =
    R"({"InfoPlist":{"AppID":"480","VersionShort":"9.9"},"Features":{"Game Pad":true,"Text":"false",)"
    R"("Other":"yes","Number":1},"BuildTag":{"BuildID":77,"User":"me"},"LanguageSupportOrder":[]})";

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
    EXPECT_TRUE(headered.GetFeature("Game Pad"));
    for (const char* feature : {"Text", "Other", "Number", "Missing"})
        EXPECT_FALSE(headered.GetFeature(feature)) << feature;
    bool value = true;
    EXPECT_TRUE(headered.GetBooleanValue("Features", "Text", value));
    EXPECT_FALSE(value);
    EXPECT_FALSE(headered.GetBooleanValue("Features", "Other", value));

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
    payload[10] ^= 1;
    Write("VodirInfo.json", "VODIR_HEADERV1 SIGNEDEND_HEADER" + payload + Text(signature));
    CVodirInfo tampered;
    EXPECT_EQ(tampered.GetAppID(), "");
    EXPECT_EQ(tampered.GetIdentifier(), "com.test.game");
}

TEST_F(InfoFixture, TruncatedFilesAreIgnored)
{
    const std::string signature = Text(Sign(kSignedPayload));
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
    EXPECT_EQ(info.GetDocumentationIDs(), (std::vector<NString>{"faq", "manual", "readme"}));
    EXPECT_EQ(info.GetDocumentName("faq"), "FAQ");
    EXPECT_EQ(info.GetLanguageSupportTitles(), (std::vector<NString>{"Audio", "Full"}));
    EXPECT_EQ(info.GetLanguageSupportArray("Full").GetSize(), 1u);
    EXPECT_TRUE(info.GetLanguageSupportArray("None").IsEmpty());
}

TEST(InfoWords, DeliveryMethodWordsAndEditions)
{
    EXPECT_EQ(CVodirInfo::GetSKUName(6), "stm");
    EXPECT_EQ(CVodirInfo::GetURLSKUName(6), "unknown");
    EXPECT_EQ(CVodirInfo::GetDeliveryMethodString(13), "");
    EXPECT_EQ(CVodirInfo::GetSKUName(13), "nepal");
    EXPECT_EQ(CVodirInfo::GetURLSKUName(13), "linux");
    for (int method : {7, 8, 15, 16, -1})
        EXPECT_EQ(CVodirInfo::GetSKUName(method), "") << method;
    EXPECT_EQ(CVodirInfo::GetDeliveryMethodString(15), "Count");
    EXPECT_EQ(CVodirInfo::GetDeliveryMethodString(99), "Invalid");

    CVodirInfo gold(
        NDictionary{{"InfoPlist", NVariant(NDictionary{{"GameCode", NVariant(NString("m3"))},
                                                       {"GameEdition", NVariant(NString("gold"))}})}});
    EXPECT_EQ(gold.GetGameProductCode(), "m3gold");
    CVodirInfo standard(
        NDictionary{{"InfoPlist", NVariant(NDictionary{{"GameCode", NVariant(NString("m3"))}})}});
    EXPECT_EQ(standard.GetGameProductCode(), "m3");
    EXPECT_EQ(standard.GetDeliveryMethod(), kDeliveryMethodiOS);
    EXPECT_EQ(standard.GetSKUName(), "ios");
}
} // namespace InfoTests
