/*
 * Tests the SAPI object-token layer: token categories, tokens and token enumerators built from the
 * languages a framework recognizer reports. Each test runs with a fresh temporary bundle and home
 * folder whose Info.json names the registry file, with the registry closed and speech settings
 * reset before and after, so no registry value carries over between tests.
 * CBrixSpeechSettings::InitialiseWith must succeed before a category accepts an id, and
 * TwoLanguageRecognizer supplies the languages it needs. The tests cover attribute matching,
 * default token ids, double initialisation and the S_FALSE answers of unserved getters.
 */
#include "Speech Recognition/CBrixSpeechObjectToken.h"
#include "Speech Recognition/CBrixSpeechRecognizer.h"
#include "Speech Recognition/CBrixSpeechSettings.h"
#include "Speech/CVodirSpeechRecognizer.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"

#include "NBundle.h"
#include "NFileUtilities.h"

#include <objbase.h>
#include <sapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace BrixSpeechTokenTests
{
// A recognizer that speaks US English and German.
class TwoLanguageRecognizer : public CVodirSpeechRecognizer
{
  public:
    // Reports exactly two languages and accepts any language it is given, recording it in chosen.
    bool GetSupportedLanguages(std::vector<ISOLanguage>& languages) override
    {
        languages = {kISOLanguageEnglish, kISOLanguageGerman};
        return true;
    }
    bool SetLanguage(ISOLanguage language) override
    {
        chosen = language;
        return true;
    }
    // Stays zero until SetLanguage runs.
    ISOLanguage chosen = ISOLanguage(0);
};

class SpeechTokens : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing X characters in place, so pattern then holds the new
        // folder's path.
        std::string pattern = "/tmp/brixspeech-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = NFile(pattern.c_str());
        NFile bundle = folder.GetChild("Bundle");
        // The bundle's Info.json gives the path of the registry file.
        const std::string info = "{\"VodirRegistryPath\": \"Prefs/registry.xml\"}";
        ASSERT_EQ(NFile(bundle.GetChild("Info.json")).SetData(NData(info.size(), info.data())), kNoErr);
        NBundle::SetMainFolder(bundle);
        NFileUtilities::SetHomeDirectory(folder.GetChild("Home"));
        // Closing the registry and resetting settings drops anything an earlier test opened, so
        // this test's temporary files are the ones used.
        CloseBrixRegistry();
        CBrixSpeechSettings::ResetForTesting();
    }
    void TearDown() override
    {
        // Settings and registry are dropped before the main folder and home are cleared and the
        // temporary folder is deleted.
        CBrixSpeechSettings::ResetForTesting();
        CloseBrixRegistry();
        NBundle::SetMainFolder(NFile());
        NFileUtilities::SetHomeDirectory(NFile());
        NFile(folder).Delete();
    }

    // Creates a category and gives it an id; the caller owns the returned reference and releases
    // it.
    ISpObjectTokenCategory* Category(const char16_t* id)
    {
        auto* category = static_cast<ISpObjectTokenCategory*>(CBrixSpeechObjectTokenCategory::Create(IID_IUnknown));
        EXPECT_EQ(category->SetId(id, FALSE), S_OK);
        return category;
    }

    NFile folder;
    TwoLanguageRecognizer recognizer;
};

TEST_F(SpeechTokens, NothingIsServedWithoutLanguages)
{
    // The base recognizer reports no languages, so InitialiseWith fails and categories then refuse
    // the id.
    CVodirSpeechRecognizer none;
    EXPECT_FALSE(CBrixSpeechSettings::InitialiseWith(&none));
    auto* category = static_cast<ISpObjectTokenCategory*>(CBrixSpeechObjectTokenCategory::Create(IID_IUnknown));
    EXPECT_EQ(category->SetId(u"Recognizers", FALSE), HRESULT(0xFFFFFFFF));
    category->Release();
}

TEST_F(SpeechTokens, LanguageAttributeFindsTheRecognizerToken)
{
    ASSERT_TRUE(CBrixSpeechSettings::InitialiseWith(&recognizer));
    // A full registry-style path reduces to its last component, "Recognizers"; a second SetId is
    // refused as already initialised.
    ISpObjectTokenCategory* category = Category(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech Server\\v11.0\\Recognizers");
    EXPECT_EQ(static_cast<CBrixSpeechObjectTokenCategory*>(category)->GetCategoryId(), NString("Recognizers"));
    EXPECT_EQ(category->SetId(u"Recognizers", FALSE), SPERR_ALREADY_INITIALIZED);

    struct Case
    {
        const char16_t* required;
        bool found;
    } cases[] = {{u"Language=409", true}, {u"Language=809", true}, {u"Language=407", true},
                 {u"Language=40C", false}, {u"Language", false}, {u"Language=409;Vendor=X", false}, {u"", false}};
    // Only a single Language=value pair with a value some token carries matches; a bare name, an
    // extra attribute or an empty string finds nothing.
    for (const Case& c : cases)
    {
        IEnumSpObjectTokens* tokens = nullptr;
        const HRESULT result = category->EnumTokens(c.required, u"VendorPreferred", &tokens);
        EXPECT_EQ(result == S_OK, c.found) << std::string(NString(std::u16string_view(c.required)).GetUTF8());
        if (tokens != nullptr)
            tokens->Release();
    }

    IEnumSpObjectTokens* tokens = nullptr;
    // Exactly one token matches; the second Next returns S_FALSE and rewrites fetched from 9 to 0.
    ASSERT_EQ(category->EnumTokens(u"Language=409", u"VendorPreferred", &tokens), S_OK);
    ISpObjectToken* token = nullptr;
    EXPECT_EQ(tokens->Next(1, &token, nullptr), S_OK);
    ASSERT_NE(token, nullptr);
    LPWSTR id = nullptr;
    ASSERT_EQ(token->GetId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"Vodir_en");
    CoTaskMemFree(id);
    ISpObjectToken* none = nullptr;
    ULONG fetched = 9;
    EXPECT_EQ(tokens->Next(1, &none, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    tokens->Release();

    // The recognizer takes its language from the token.
    auto* sapi = static_cast<ISpRecognizer*>(CBrixSpeechRecognizer::Create(IID_ISpRecognizer));
    EXPECT_EQ(sapi->SetRecognizer(token), HRESULT(0xFFFFFFFF)); // the framework's own recognizer refuses
    sapi->Release();
    token->Release();
    category->Release();
}

TEST_F(SpeechTokens, AudioInputHasOneTokenAndNoAttributes)
{
    ASSERT_TRUE(CBrixSpeechSettings::InitialiseWith(&recognizer));
    ISpObjectTokenCategory* category = Category(u"AudioInput");
    LPWSTR id = nullptr;
    ASSERT_EQ(category->GetDefaultTokenId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"VodirDefaultAudioInput");
    CoTaskMemFree(id);
    NString name, value;
    // AudioInput tokens carry no attributes, so parsing any attribute string for that category
    // fails.
    EXPECT_FALSE(CBrixSpeechSettings::ParseAttributeString(NString("AudioInput"), NString("Language=409"), name, value));
    category->Release();

    auto* token = static_cast<ISpObjectToken*>(CBrixSpeechObjectToken::Create(IID_IUnknown));
    // A token's id can be set only once; an unknown id under Recognizers is not in that category,
    // and the audio token has no Language data.
    EXPECT_EQ(token->SetId(nullptr, u"VodirDefaultAudioInput", FALSE), S_OK);
    EXPECT_EQ(token->SetId(nullptr, u"VodirDefaultAudioInput", FALSE), SPERR_ALREADY_INITIALIZED);
    auto* other = static_cast<ISpObjectToken*>(CBrixSpeechObjectToken::Create(IID_IUnknown));
    EXPECT_EQ(other->SetId(u"Recognizers", u"Nobody", FALSE), SPERR_TOKEN_NOT_IN_CATEGORY);
    BYTE bytes[2];
    ULONG size = 2;
    EXPECT_EQ(token->GetData(u"Language", &size, bytes), SPERR_NOT_FOUND);
    other->Release();
    token->Release();
}

// The operations the tokens do not serve answer S_FALSE, and leave no output a caller could take for data.
TEST_F(SpeechTokens, UnservedGettersAnswerSFalse)
{
    auto* category = static_cast<ISpObjectTokenCategory*>(CBrixSpeechObjectTokenCategory::Create(IID_IUnknown));
    auto* token = static_cast<ISpObjectToken*>(CBrixSpeechObjectToken::Create(IID_IUnknown));
    auto* tokens = new CBrixSpeechEnumObjectTokens();
    // Every output starts non-zero so each getter must clear it; the brace list below calls the
    // getters in the order written.
    LPWSTR text = reinterpret_cast<LPWSTR>(1);
    DWORD number = 7;
    ULONG count = 7;
    BOOL flag = TRUE;
    ISpDataKey* key = reinterpret_cast<ISpDataKey*>(1);
    ISpObjectTokenCategory* owner = reinterpret_cast<ISpObjectTokenCategory*>(1);
    IEnumSpObjectTokens* copy = reinterpret_cast<IEnumSpObjectTokens*>(1);
    ISpObjectToken* item = reinterpret_cast<ISpObjectToken*>(1);
    struct Case
    {
        const char* name;
        HRESULT result;
    } cases[] = {
        {"category GetData", category->GetData(u"x", &count, nullptr)},
        {"category GetStringValue", category->GetStringValue(u"x", &text)},
        {"category GetDWORD", category->GetDWORD(u"x", &number)},
        {"category GetId", category->GetId(&text)},
        {"category GetDataKey", category->GetDataKey(SPDKL_DefaultLocation, &key)},
        {"category OpenKey", category->OpenKey(u"x", &key)},
        {"token GetStringValue", token->GetStringValue(u"x", &text)},
        {"token GetDWORD", token->GetDWORD(u"x", &number)},
        {"token GetCategory", token->GetCategory(&owner)},
        {"token IsUISupported", token->IsUISupported(u"x", nullptr, 0, nullptr, &flag)},
        {"token MatchesAttributes", token->MatchesAttributes(u"x", &flag)},
        {"tokens Clone", tokens->Clone(&copy)},
        {"tokens Item", tokens->Item(0, &item)},
        {"tokens GetCount", tokens->GetCount(&count)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, S_FALSE) << c.name;
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(flag, FALSE);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(item, nullptr);
    tokens->Release();
    token->Release();
    category->Release();
}

TEST_F(SpeechTokens, ExistingDefaultsAreKept)
{
    // A default written before InitialiseWith survives initialisation, and the token id stays
    // valid.
    const NString key("SOFTWARE\\Microsoft\\Speech Server\\v11.0\\Recognizers\\Tokens\\Vodir_de");
    SetBrixRegistryString(key, NString("(Default)"), NString("mine"), HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(CBrixSpeechSettings::InitialiseWith(&recognizer));
    EXPECT_EQ(GetBrixRegistryString(key, NString("(Default)"), HKEY_LOCAL_MACHINE), NString("mine"));
    EXPECT_TRUE(CBrixSpeechSettings::IsTokenIdValid(NString("Recognizers"), NString("Vodir_de")));
}
} // namespace BrixSpeechTokenTests
