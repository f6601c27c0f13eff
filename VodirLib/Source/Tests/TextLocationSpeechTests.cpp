/*
 * Tests XML and URL escaping in CTextUtilities, how CVodirLocation derives a region from the
 * locale and chains registered providers, and the speech manager. Initialising the speech manager
 * depends on a SpeechRecognition/Languages folder in the bundle, and its default recognizer
 * supports nothing.
 */
#include "Speech/CVodirSpeechManager.h"
#include "Speech/CVodirSpeechRecognizer.h"
#include "Strings/CTextUtilities.h"
#include "System/CVodirLocation.h"
#include "Testing/NTestFolder.h"

#include "NBundle.h"
#include "NLocale.h"

namespace text_location_speech_tests
{
TEST(CTextUtilities, EscapesAndDecodes)
{
    EXPECT_EQ(CTextUtilities::XMLEncodeString("\"&'<>"), "&quot;&amp;&apos;&lt;&gt;");
    // Only the five XML specials are escaped; multi-byte UTF-8 passes through untouched.
    EXPECT_EQ(CTextUtilities::XMLEncodeString("a \xC3\xA9 \xE2\x98\x83"), "a \xC3\xA9 \xE2\x98\x83");

    struct Case
    {
        const char* text;
        char extra;
        const char* encoded;
    };
    // Unreserved characters stay as they are, the extra character is exempt from escaping, and "%"
    // becomes "%25". Each case must also decode back to its source text.
    const Case cases[] = {
        {" ", 0, "%20"},          {"a/b", 0, "a%2Fb"},   {"a/b", '/', "a/b"},
        {"-._~Az09", 0, "-._~Az09"}, {"\xC3\xA9", 0, "%C3%A9"}, {"100%", 0, "100%25"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CTextUtilities::URLEncodeString(c.text, c.extra), c.encoded) << c.text;
        EXPECT_EQ(CTextUtilities::URLDecodeString(c.encoded), c.text) << c.encoded;
    }
    // Lowercase hex decodes, and an escape cut short at the end is kept literally.
    EXPECT_EQ(CTextUtilities::URLDecodeString("%c3%a9%2"), "\xC3\xA9%2");
    // Invalid hex is kept as written, while "%00" decodes to a NUL that does not appear in the
    // result.
    EXPECT_EQ(CTextUtilities::URLDecodeString("%zz%00x"), "%zzx");
}

TEST(CVodirLocation, ProviderChain)
{
    // The region is the part after the underscore of the locale name; "de" has none, so the result
    // is empty.
    NLocale::SetCurrentName("en_GB.UTF-8");
    CVodirLocation location;
    EXPECT_EQ(location.GetLocation(), "GB");
    NLocale::SetCurrentName("de");
    EXPECT_EQ(location.GetLocation(), "");

    // A later provider is asked first: false lets the older ones see its text, true decides.
    NString seen;
    location.RegisterLocationProvider(
        [&seen](NString& region)
        {
            seen = region;
            region = "Moon";
            return false;
        });
    EXPECT_EQ(location.GetLocation(), ""); // the platform provider overwrites it
    // The newest provider is handed "Unknown" before any other provider runs.
    EXPECT_EQ(seen, "Unknown");
    location.RegisterLocationProvider(
        [](NString& region)
        {
            region = "Mars";
            return true;
        });
    EXPECT_EQ(location.GetLocation(), "Mars");
    // Resetting the locale keeps this test's setting from reaching other tests.
    NLocale::SetCurrentName(NString());
}

class SpeechManager : public NTestFolder
{
};

TEST_F(SpeechManager, BaseRecognizerSupportsNothing)
{
    NBundle::SetMainFolder(mFolder);
    // Initialise fails until the bundle's main folder holds SpeechRecognition/Languages.
    EXPECT_FALSE(CVodirSpeechManager::Initialise());
    Child("SpeechRecognition").CreateDirectory();
    Child("SpeechRecognition/Languages").CreateDirectory();
    EXPECT_TRUE(CVodirSpeechManager::Initialise());
    // Clearing the main folder keeps later tests from using this test's temporary folder.
    NBundle::SetMainFolder(NFile());

    // With no platform recognizer, the manager hands out the default one, which lists no
    // languages, cannot listen and reports a threshold of 0.
    CVodirSpeechRecognizer* recognizer = CVodirSpeechManager::GetSpeechRecognizer();
    EXPECT_EQ(recognizer, &CVodirSpeechRecognizer::GetDefaultRecognizer());
    std::vector<ISOLanguage> languages;
    EXPECT_FALSE(recognizer->GetSupportedLanguages(languages));
    EXPECT_TRUE(languages.empty());
    EXPECT_FALSE(recognizer->StartListening());
    EXPECT_EQ(recognizer->GetLanguageThresholdLevel(kISOLanguageGerman), 0.0);
}
} // namespace text_location_speech_tests
