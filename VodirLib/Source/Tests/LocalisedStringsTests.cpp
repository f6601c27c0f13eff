/*
 * Tests CVodirStrings and CVodirLanguage. CVodirStrings chooses a <code>.lproj folder under the
 * main bundle, loads several strings files in a fixed priority order, and returns strings after
 * #{name} substitution and removal of a leading review tag. CVodirLanguage maps language codes to
 * ISOLanguage numbers and back. The LocalisedStrings fixture points NBundle's main folder at a
 * fresh test folder, so each test sees only the folders and files it writes, and TearDown resets
 * that folder. Each SetLanguage call broadcasts kVodirStringsLanguageChanged. Substitutions are
 * kept in one map per CVodirStrings, and StSubstitution objects shadow entries in that map for
 * their own thread only.
 */
#include "Strings/CVodirLanguage.h"
#include "Strings/CVodirStrings.h"
#include "Testing/NTestFolder.h"

#include "NBundle.h"
#include "NListener.h"
#include "NLocale.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace localised_strings_tests
{
// A main bundle in a fresh folder, with language folders made by the test.
class LocalisedStrings : public NTestFolder
{
  protected:
    void SetUp() override
    {
        NTestFolder::SetUp();
        NBundle::SetMainFolder(mFolder);
    }
    void TearDown() override
    {
        NBundle::SetMainFolder(NFile());
        NTestFolder::TearDown();
    }

    void Write(const char* folder, const char* name, const std::string& text)
    {
        // An empty folder name writes straight into the bundle root instead of a language folder.
        NFile parent = *folder != 0 ? Child(folder) : mFolder;
        parent.CreateDirectory();
        ASSERT_EQ(parent.GetChild(name).SetData(Bytes(text)), kNoErr);
    }
    void Folder(const char* name) { Child(name).CreateDirectory(); }
};

class CountingListener : public NListener
{
  public:
    // Counts only the language-change broadcast and ignores every other message.
    void DoMessage(NBroadcastMsg message, const void*) override
    {
        if (message == kVodirStringsLanguageChanged)
            mCount++;
    }
    int mCount = 0;
};

TEST_F(LocalisedStrings, LanguageChoiceAndFallbacks)
{
    Folder("pt.lproj");
    Folder("en_GB.lproj");
    Folder("de.lproj");
    // Only pt has a strings file; the other folders exist just so they can be chosen.
    Write("pt.lproj", "Localizable.strings", "\"Hello\" = \"Ol\xC3\xA1\";\n");

    CVodirStrings strings;
    CountingListener listener;
    strings.AddListener(&listener);
    // Before any SetLanguage call nothing is loaded, so a lookup gives the empty string.
    EXPECT_FALSE(strings.HasString("Hello"));
    EXPECT_EQ(strings.GetString("Hello"), "");

    struct Case
    {
        const char* asked;
        const char* chosen;
    };
    const Case cases[] = {
        {"pt_BR", "pt"}, {"xx", "pt"},     // unknown: stays as it was
        {"en", "en_GB"}, {"de-CH_x", "de"}, // no "de-CH" folder: the part before "-"
        {"de-AT", "de"}, {"en_XX", "de"}, // "en" is no folder, and "_" codes never use the fallbacks
        {"pt", "pt"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(strings.SetLanguage(c.asked), kNoErr);
        EXPECT_EQ(strings.GetLanguage(), c.chosen) << c.asked;
    }
    // Seven SetLanguage calls give seven broadcasts, so a call broadcasts even when the language
    // stays as it was.
    EXPECT_EQ(listener.mCount, 7);
    // After the last switch back to pt, lookups use pt's file.
    EXPECT_EQ(strings.GetString("Hello"), "Ol\xC3\xA1");

    // Unknown code with nothing chosen before: the initial "en" stays.
    CVodirStrings fresh;
    fresh.SetLanguage("zz");
    EXPECT_EQ(fresh.GetLanguage(), "en");
    EXPECT_FALSE(fresh.HasString("Hello"));
}

TEST_F(LocalisedStrings, LoadOrderAndUpdateFile)
{
    // The expected results trace the file priority. A is taken from Localizable_Game over
    // Game.strings, B from Game.strings over the root Vodir.strings, and C from Vodir.strings over
    // Localizable.strings. D is taken from the update file over Localizable.strings, so
    // Localizable.strings loses to every other file.
    Write("fr.lproj", "Localizable_Game.strings", "\"A\" = \"game\";\n\"Saga.Q\" = \"qualified\";\n");
    Write("fr.lproj", "Game.strings", "\"A\" = \"legacy\";\n\"B\" = \"legacy\";\n\"Ref\" = \"A\";\n");
    Write("", "Vodir.strings", "\"B\" = \"vodir\";\n\"C\" = \"vodir\";\n");
    Write("fr.lproj", "Localizable.strings",
          "\"C\" = \"localizable\";\n\"D\" = \"localizable\";\n\"Q\" = \"plain\";\n\"Mobile.E\" = \"platform\";\n");
    Write("", "update.strings", "\"D\" = \"update\";\n");

    CVodirStrings strings;
    strings.SetPrefixes("Saga", "Mobile", "Deluxe");
    // The callback gives the update file for each language; an empty NFile means that language has
    // none.
    strings.SetStringUpdateFileCallback([this](const NString& language)
                                        { return language == "fr" ? Child("update.strings") : NFile(); });
    strings.SetLanguage("fr");
    EXPECT_EQ(strings.GetString("A"), "game");
    EXPECT_EQ(strings.GetString("B"), "legacy");
    EXPECT_EQ(strings.GetString("C"), "vodir");
    EXPECT_EQ(strings.GetString("D"), "update");
    // In Game.strings the value "A" is taken as a key and resolved to A's winning value, "game".
    EXPECT_EQ(strings.GetString("Ref"), "game");
    // The game-qualified Saga.Q beats the plain Q from Localizable.strings.
    EXPECT_EQ(strings.GetString("Q"), "qualified");
    // E exists only as the platform-qualified Mobile.E, and a plain lookup still finds it.
    EXPECT_EQ(strings.GetString("E"), "platform");
    // Legacy keys carry the game word: Saga.Q is looked up as Q.
    EXPECT_EQ(strings.GetString("Saga.Q"), "qualified");
    // Saga.E is reduced to E, which exists through its platform key.
    EXPECT_TRUE(strings.HasString("Saga.E"));

    CVodirStrings::SubstitutionMap listed = strings.GetStringsStartingWith("Saga.");
    // After prefixes are stripped and qualified and plain keys are merged, the keys are A, B, C,
    // D, Ref, Q and E, which makes seven.
    EXPECT_EQ(listed.size(), 7u); // "Saga." converts to the empty prefix
    EXPECT_EQ(listed["Ref"], "game");
}

TEST_F(LocalisedStrings, SubstitutionsAndReviewTags)
{
    Write("en.lproj", "Localizable.strings",
          "\"Deliver\" = \"Buy #{delivery_name} now\";\n"
          "\"Unknown\" = \"Keep #{nobody} and #{ and #{\";\n"
          "\"Nested\" = \"<#{loop}>\";\n"
          "\"Localise\" = \"[LOCALISE] Word\";\n"
          "\"Updated\" = \"[UPDATED]  Word\";\n"
          "\"Both\" = \"[LOCALISE][UPDATED] Word\";\n"
          "\"TagLast\" = \"Word [LOCALISE]\";\n"
          "\"TagSubst\" = \"#{tag} Word\";\n");
    CVodirStrings strings;
    // This entry is added before the first load of en, so it is wiped.
    strings.AddSubstitution("tag", "[UPDATED]", true);
    strings.SetLanguage("en");
    // Loading a language for the first time empties the global map; selecting it again keeps it.
    EXPECT_TRUE(strings.GetSubstitutions().empty());
    strings.AddSubstitution("delivery_name", "the Deluxe pack", true);
    // A name already written as #{...} is taken as the bare name. A value equal to its own
    // placeholder is put in once and not expanded again, so the result stays "<#{loop}>".
    strings.AddSubstitution("#{loop}", "#{loop}", true);
    // With false, an existing entry is kept. Here tag was wiped, so it is added, which makes three
    // entries: delivery_name, loop and tag.
    strings.AddSubstitution("tag", "[UPDATED]", false);
    strings.SetLanguage("en");
    EXPECT_EQ(strings.GetSubstitutions().size(), 3u);

    EXPECT_EQ(strings.GetString("Deliver"), "Buy the Deluxe pack now");
    // Unknown names and an unclosed #{ are left in the text unchanged.
    EXPECT_EQ(strings.GetString("Unknown"), "Keep #{nobody} and #{ and #{");
    EXPECT_EQ(strings.GetString("Nested"), "<#{loop}>");
    // Only a tag at the very start is removed, together with one following space. So "[UPDATED]
    // Word" keeps its second space, "Both" keeps its second tag, and a tag at the end stays.
    EXPECT_EQ(strings.GetString("Localise"), "Word");
    EXPECT_EQ(strings.GetString("Updated"), " Word");
    EXPECT_EQ(strings.GetString("Both"), "[UPDATED] Word");
    EXPECT_EQ(strings.GetString("TagLast"), "Word [LOCALISE]");
    EXPECT_EQ(strings.GetString("TagSubst"), "Word"); // tags are removed after substitution

    // false keeps the existing value; the map stores bare names without the #{} wrapping.
    strings.AddSubstitution("delivery_name", "ignored", false);
    CVodirStrings::SubstitutionMap names = strings.GetSubstitutions();
    EXPECT_EQ(names["delivery_name"], "the Deluxe pack");
    EXPECT_EQ(names.count("#{delivery_name}"), 0u);

    {
        // Scopes shadow the global entry on this thread only; the inner of two equal names wins.
        CVodirStrings::StSubstitution outer("delivery_name", "outer");
        // The inner scope uses the wrapped form of the same name and still shadows the outer one.
        // The thread started below has no scopes, so it sees the map's own value.
        CVodirStrings::StSubstitution inner("#{delivery_name}", "inner");
        EXPECT_EQ(strings.GetString("Deliver"), "Buy inner now");
        NString other;
        std::thread([&] { other = strings.GetString("Deliver"); }).join();
        EXPECT_EQ(other, "Buy the Deluxe pack now");
    }
    // When both scopes end, the map's own value shows again.
    EXPECT_EQ(strings.GetString("Deliver"), "Buy the Deluxe pack now");

    strings.RemoveSubstitution("delivery_name");
    // After removal, the placeholder is left in the text.
    EXPECT_EQ(strings.GetString("Deliver"), "Buy #{delivery_name} now");
    // SetSubstitutions replaces the whole map, taking both bare and wrapped names; #{c} has no
    // entry and stays.
    strings.SetSubstitutions({{"a", "1"}, {"#{b}", "2"}});
    EXPECT_EQ(strings.GetSubstitutedString("#{a}#{b}#{c}"), "12#{c}");
    // A bare name gets wrapped, and an already wrapped name comes back unchanged.
    EXPECT_EQ(CVodirStrings::ValidateSubstitution("x"), "#{x}");
    EXPECT_EQ(CVodirStrings::ValidateSubstitution("#{x}"), "#{x}");
}

TEST_F(LocalisedStrings, ConcurrentLookupsDuringLanguageSwitch)
{
    Write("de.lproj", "Localizable.strings", "\"Greeting\" = \"Hallo #{who}\";\n");
    Write("fr.lproj", "Localizable.strings", "\"Greeting\" = \"Bonjour #{who}\";\n");
    Write("it.lproj", "Localizable.strings", "\"Greeting\" = \"Ciao #{who}\";\n");
    CVodirStrings strings;
    strings.SetLanguage("de");
    // Added after the first load, so the first-load wipe does not remove it.
    strings.AddSubstitution("who", "Welt", true);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    // Each reader shadows "who" with its own text. The only valid results are the three greetings
    // with that reader's number; anything else, such as another reader's value or a missing string
    // during a switch, counts as bad.
    for (int t = 0; t < 4; ++t)
    {
        readers.emplace_back(
            [&, t]
            {
                CVodirStrings::StSubstitution scope("who", NString::Format("reader %d", t));
                std::set<NString> allowed;
                for (const char* word : {"Hallo", "Bonjour", "Ciao"})
                    allowed.insert(NString::Format("%s reader %d", word, t));
                while (!stop.load())
                {
                    if (allowed.count(strings.GetString("Greeting")) == 0 || !strings.HasString("Greeting"))
                        bad++;
                }
            });
    }
    const char* languages[] = {"fr", "it", "de"};
    // Sixty switches that cycle through fr, it and de while the readers keep looking up.
    for (int i = 0; i < 60; ++i)
        strings.SetLanguage(languages[i % 3]);
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(CVodirLanguage, CodesAndNumbers)
{
    struct ToNumber
    {
        const char* code;
        int number;
    };
    // Case does not matter for a code, and "-" and "_" are both accepted. An unknown region falls
    // back to the bare language, so en-IN gives en's number. JP gives 0 because it appears only in
    // the word column, not as a code.
    const ToNumber toNumber[] = {
        {"en", 1},   {"en_US", 1}, {"en_AU", 2}, {"en-GB", 2},   {"cz", 23},   {"cs", 23},    {"", 0},
        {"Base", 13}, {"xx", 0},   {"PT_br", 144}, {"es-419", 145}, {"en-IN", 1}, {"zh-Hans-CN", 141},
        {"JP", 0},   {"hr", 47},   {"zu", 142},  {"zh_TW", 4},   {"es_VE", 145}, {"fr-CA", 147}, {"nl_BE", 146},
    };
    for (const ToNumber& c : toNumber)
        EXPECT_EQ(CVodirLanguage::GetISOCodeFromISOCharacterCode(c.code), c.number) << c.code;

    struct ToCode
    {
        int number;
        const char* code;
        const char* word;
    };
    const ToCode toCode[] = {
        {0, "Unknown", ""}, {1, "en", "EN"},        {2, "en_GB", "GB"},    {23, "cs", "CS"},
        {57, "ja", "JP"},   {141, "zh", "China"},   {145, "es_419", "ES-419"}, {146, "nl_BE", ""},
        {3, "zh_CN", "CN"}, {148, "Unknown", ""},
    };
    for (const ToCode& c : toCode)
    {
        EXPECT_EQ(CVodirLanguage::GetISO639LanguageCodeFromISOCode(ISOLanguage(c.number)), c.code) << c.number;
        EXPECT_EQ(CVodirLanguage::GetISOCharacterCodeFromISOCode(ISOLanguage(c.number)), c.word) << c.number;
    }
    // Every number from 1 to 147 has a main code that maps back to it.
    for (int number = 1; number <= 147; ++number)
    {
        NString code = CVodirLanguage::GetISO639LanguageCodeFromISOCode(ISOLanguage(number));
        EXPECT_EQ(CVodirLanguage::GetISOCodeFromISOCharacterCode(code), number) << code.GetUTF8();
    }

    // region starts as "stale" to show that SplitISOLanguage empties it when the language has no
    // region.
    NString language, region("stale");
    CVodirLanguage::SplitISOLanguage(ISOLanguage(144), language, region);
    EXPECT_EQ(language, "pt");
    EXPECT_EQ(region, "BR");
    CVodirLanguage::SplitISOLanguage(ISOLanguage(26), language, region);
    EXPECT_EQ(language, "de");
    EXPECT_EQ(region, "");

    // de has no fallbacks. The en list, in this order, is what lets "en" pick en_GB in the first
    // test.
    EXPECT_TRUE(CVodirLanguage::GetLanguageFallbacks("de").empty());
    EXPECT_EQ(CVodirLanguage::GetLanguageFallbacks("en"), (std::vector<NString>{"en_GB", "en_US", "en_AU", "en_CA"}));
}

TEST_F(LocalisedStrings, AppLanguagesAndUserLanguages)
{
    for (const char* name : {"de.lproj", "pt_BR.lproj", "Base.lproj", "enx.lproj", "qq.lproj", "bad-name.lproj"})
        Folder(name);
    // The contents are never read; the plain file is listed by its name.
    Write("", "fr.lproj", "listed by its name like the folders");
    std::vector<ISOLanguage> found = CVodirLanguage::GetAppLanguages();
    std::multiset<int> numbers(found.begin(), found.end());
    // A multiset compares counts without depending on the order the folder listing returns.
    EXPECT_EQ(numbers, (std::multiset<int>{26, 144, 13, 1, 0, 37}));

    CVodirLanguage language;
    // The preferred-languages list decides in its own order: fr-FR comes first, so French wins
    // when offered. When only German is offered German is chosen, and an empty offer gives
    // Unknown.
    NLocale::SetPreferredLanguages({"fr-FR", "de"});
    EXPECT_EQ(language.GetPreferredLanguage({kISOLanguageGerman, kISOLanguageFrench}), kISOLanguageFrench);
    EXPECT_EQ(language.GetPreferredLanguage({kISOLanguageGerman}), kISOLanguageGerman);
    EXPECT_EQ(language.GetPreferredLanguage({}), kISOLanguageUnknown);
    // Resetting the global preferences keeps later tests from seeing them.
    NLocale::SetPreferredLanguages({});

    // A locale name with an encoding suffix still gives Portuguese, the region BR, and the
    // Brazilian variant as the user language.
    NLocale::SetCurrentName("pt_BR.UTF-8");
    EXPECT_EQ(CVodirLanguage::GetSystemLanguage(), kISOLanguagePortuguese);
    EXPECT_EQ(CVodirLanguage::GetISOCharacterCodeForUserLocation(), "BR");
    EXPECT_EQ(language.GetUserLanguages(), std::vector<ISOLanguage>{kISOLanguagePortugueseBrazilian});
    NLocale::SetCurrentName(NString());
}
} // namespace localised_strings_tests
