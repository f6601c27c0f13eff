/*
 * Checks where CVodirRuntime looks for the game's data folder, how it walks path steps, and how
 * CVodirInfo lays out its information text and computes file checksums. A chosen folder overrides
 * every other place, Documents beats the bundle, and when the data name is found nowhere the
 * runtime folder name is tried in Documents or under the folder that VODIR_RUNTIME_DATA_FOLDER
 * names. Every Child path lies in the fixture's temporary tree.
 */
#include "GameLibFixture.h"

#include "Application/CVodirInfo.h"
#include "Application/CVodirRuntime.h"
#include "Files/CFileUtilities.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace RuntimeTests
{
using RuntimeFixture = GameLibRegistryFixture;

// Builds a search for the given data folder name with a fixed runtime folder name.
CVodirRuntime::SearchInfo MakeSearch(const char* dataName = "Data")
{
    CVodirRuntime::SearchInfo search;
    search.dataFolderName = dataName;
    search.runtimeFolderName = "Marendo3Data";
    return search;
}

TEST_F(RuntimeFixture, DocumentsBeatTheBundle)
{
    Child("Bundle/Data").CreateDirectory();
    EXPECT_EQ(CVodirRuntime::FindDataRoot(MakeSearch()), Child("Bundle/Data"));
    // A trailing slash on the data name finds the same folder.
    EXPECT_EQ(CVodirRuntime::FindDataRoot(MakeSearch("Data/")), Child("Bundle/Data"));
    Child("Home/Documents/Data").CreateDirectory();
    EXPECT_EQ(CVodirRuntime::FindDataRoot(MakeSearch()), Child("Home/Documents/Data"));

    // The runtime folder's name in the documents, and nothing anywhere.
    CVodirRuntime::SearchInfo other = MakeSearch("Missing");
    EXPECT_FALSE(CVodirRuntime::FindDataRoot(other).IsValid());
    Child("Home/Documents/Marendo3Data").CreateDirectory();
    EXPECT_EQ(CVodirRuntime::FindDataRoot(other), Child("Home/Documents/Marendo3Data"));
}

TEST_F(RuntimeFixture, AChosenFolderBeatsEveryPlaceAndAMissingOneFindsNothing)
{
    Child("Home/Documents/Data").CreateDirectory();
    Child("Chosen").CreateDirectory();
    CVodirRuntime::SetChosenDataRoot(Child("Chosen"));
    EXPECT_EQ(CVodirRuntime::FindDataRoot(MakeSearch()), Child("Chosen"));
    // A chosen folder that does not exist gives no result rather than falling back to the other
    // places; setting an empty NFile clears the choice.
    CVodirRuntime::SetChosenDataRoot(Child("Absent"));
    EXPECT_FALSE(CVodirRuntime::FindDataRoot(MakeSearch()).IsValid());
    CVodirRuntime::SetChosenDataRoot(NFile());
    EXPECT_EQ(CVodirRuntime::FindDataRoot(MakeSearch()), Child("Home/Documents/Data"));
}

TEST_F(RuntimeFixture, PathStepsFollowFolderLinksOnly)
{
    Child("Target/Inner").CreateDirectory();
    Child("Base").CreateDirectory();
    // symlink returns 0 on success, so the test stops if the links cannot be made.
    ASSERT_EQ(symlink(Child("Target").GetPath().GetUTF8(), Child("Base/Linked").GetPath().GetUTF8()), 0);
    Child("Base/Plain").SetData(Bytes("x"));
    ASSERT_EQ(symlink(Child("Base/Plain").GetPath().GetUTF8(), Child("Base/FileLink").GetPath().GetUTF8()),
              0);

    // Each step may pass through a link to a folder, but a plain file or a link to a file gives no
    // result, empty steps keep the base, and an invalid base gives nothing.
    EXPECT_TRUE(CVodirRuntime::UseIfExists(Child("Base"), "Linked/Inner").IsDirectory());
    EXPECT_FALSE(CVodirRuntime::UseIfExists(Child("Base"), "Plain").IsValid());
    EXPECT_FALSE(CVodirRuntime::UseIfExists(Child("Base"), "FileLink").IsValid());
    EXPECT_FALSE(CVodirRuntime::UseIfExists(Child("Base"), "Missing").IsValid());
    EXPECT_EQ(CVodirRuntime::UseIfExists(Child("Base"), "//"), Child("Base"));
    EXPECT_FALSE(CVodirRuntime::UseIfExists(NFile(), "Data").IsValid());
}

TEST_F(RuntimeFixture, TheEnvironmentNamesTheRuntimeFolder)
{
    Child("Runtime/Marendo3Data").CreateDirectory();
    setenv("VODIR_RUNTIME_DATA_FOLDER", Child("Runtime").GetPath().GetUTF8(), 1);
    EXPECT_EQ(CVodirRuntime::FindDataRoot(MakeSearch("Missing")), Child("Runtime/Marendo3Data"));
    // Unset so that later tests do not find this folder.
    unsetenv("VODIR_RUNTIME_DATA_FOLDER");
}

TEST_F(RuntimeFixture, InformationStringLayout)
{
    CVodirInfo info{NDictionary()};
    CVodirInfo::InfoStringFacts facts;
    // The empty build line is dropped, and further lines are indented 17 spaces to sit under the
    // value column.
    facts.buildLines = {"first", "", "second"};
    facts.appVersion = "1.2.3";
    facts.language = 1;
    // The checksum is printed as eight uppercase hex digits, and every label is right-aligned
    // before its colon.
    const NString text = info.FormatInfoString(facts, 0x1234ABCD);
    EXPECT_TRUE(text.StartsWith(NString(std::string(75, '-') + "\n\n")));
    EXPECT_TRUE(text.Contains("     Build info: first\n" + NString(std::string(17, ' ')) + "second\n"));
    EXPECT_TRUE(text.Contains("\n       Delivery: "));
    EXPECT_TRUE(text.Contains("       Language: en (1)\n")) << text.GetUTF8();
    EXPECT_TRUE(text.Contains("       Keyboard: "));
    EXPECT_FALSE(text.Contains("Pellam Account"));
    EXPECT_TRUE(text.EndsWith("       Checksum: 1234ABCD\n"));

    // The account line appears only when hasAccount is set.
    facts.hasAccount = true;
    EXPECT_TRUE(info.FormatInfoString(facts, 0).Contains(
        " Pellam Account: <none attempted this run> (not logged in)\n"));

    Child("Empty").SetData(NData());
    // An empty file and a missing file both give 0.
    EXPECT_EQ(CVodirInfo::GetFileChecksum(Child("Empty")), 0u);
    Child("Abc").SetData(Bytes("abc"));
    // These are Adler-style sums: a = 97+98+99 = 294 = 0x126, b = 97+195+294 = 586 = 0x24A, giving
    // b<<16 | a.
    EXPECT_EQ(CVodirInfo::GetFileChecksum(Child("Abc")), 0x024A0126u); // from 0, not 1
    EXPECT_EQ(CVodirInfo::GetFileChecksum(Child("Missing")), 0u);
}
} // namespace RuntimeTests
