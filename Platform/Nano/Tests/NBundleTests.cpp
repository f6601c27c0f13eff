/*
 * Tests NBundle on bundles built in a temporary folder: parsing Info.json into typed dictionary
 * values, overlaying a per-language InfoPlist.json, finding resources and executables, reporting
 * malformed or missing information files, and redirecting the main bundle. Each malformed text
 * must give kNErrMalformed with an empty dictionary, not a partial one.
 */
#include "NBundle.h"
#include "NArray.h"
#include "NFilesTestFolder.h"

#include <string>

#include <gtest/gtest.h>

using NBundleTest = NFilesTestFolder;

TEST_F(NBundleTest, InformationDictionaryAndFiles)
{
    NFile folder = Child("Game.app");
    // The JSON mixes escapes, a number too large for 64 bits, null, and nested arrays and objects,
    // so one file covers each value kind the parser maps.
    ASSERT_EQ(folder.GetChild("Info.json")
                  .SetData(Bytes(R"({ "CFBundleIdentifier": "com.example.game", "CFBundleVersion": "1.2.3",
                        "VodirRegistryPath": "reg\/x\u00e9\ud83d\ude00", "Count": 42, "Big": 1e400,
                        "Ratio": 0.5, "Flag": true, "None": null, "List": [1, "two", [], {}],
                        "Nested": { "Deep": { "Key": -7 } } })")),
              kNoErr);
    ASSERT_EQ(folder.GetChild("Data/level.xml").CreateFile(), kNoErr);
    ASSERT_EQ(folder.GetChild("fr.lproj/InfoPlist.json").SetData(Bytes(R"({"CFBundleName": "Jeu"})")),
              kNoErr);

    NBundle bundle(folder);
    EXPECT_TRUE(bundle.IsValid());
    EXPECT_EQ(bundle.GetInfoStatus(), kNoErr);
    EXPECT_EQ(bundle.GetIdentifier(), "com.example.game");
    EXPECT_EQ(bundle.GetInfoString("VodirRegistryPath"), "reg/x\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(bundle.GetInfoString("Missing"), "");

    NDictionary info = bundle.GetInfoDictionary();
    EXPECT_TRUE(info.GetValue("Count").IsType<int64_t>());
    EXPECT_EQ(info.GetValueInt64("Count"), 42);
    EXPECT_TRUE(info.GetValue("Big").IsType<double>()); // beyond 64 bits
    EXPECT_EQ(info.GetValueFloat64("Ratio"), 0.5);
    EXPECT_TRUE(info.GetValueBool("Flag"));
    EXPECT_FALSE(info.HasKey("None")); // null leaves the key out
    EXPECT_FALSE(info.GetValue("None").IsValid());
    EXPECT_EQ(info.GetValueArray("List").GetSize(), 4u);
    EXPECT_EQ(info.GetValueArray("List").GetValueString(1), "two");
    EXPECT_EQ(info.GetValueDictionary("Nested").GetValueDictionary("Deep").GetValueInt64("Key"), -7);

    // The fr table replaces CFBundleName while the other keys still come from Info.json; a
    // language with no .lproj folder gives the base dictionary unchanged.
    NDictionary french = bundle.GetInfoDictionary("fr");
    EXPECT_EQ(french.GetValueString("CFBundleName"), "Jeu");
    EXPECT_EQ(french.GetValueString("CFBundleVersion"), "1.2.3");
    EXPECT_EQ(bundle.GetInfoDictionary("de"), info);

    EXPECT_EQ(bundle.GetResources(), folder);
    EXPECT_EQ(bundle.GetResource("level", "xml", "Data"), folder.GetChild("Data/level.xml"));
    // Without its subfolder the resource is not found, and a subfolder that climbs out with .. is
    // refused even though it leads back to the same file.
    EXPECT_FALSE(bundle.GetResource("level", "xml").IsValid());
    EXPECT_FALSE(bundle.GetResource("level", "xml", "../Game.app/Data").IsValid());
    // With no CFBundleExecutable key, Game.app expects an executable named Game inside the bundle
    // folder; a name given explicitly is looked up there too.
    EXPECT_EQ(bundle.GetExecutable(), folder.GetChild("Game"));
    EXPECT_EQ(bundle.GetExecutable("Tool"), folder.GetChild("Tool"));
}

TEST_F(NBundleTest, BadInformationFilesGiveAnEmptyDictionary)
{
    // Each text breaks one JSON rule: empty input, an array at the top, unclosed or trailing
    // syntax, a lone surrogate, a bad number, an unquoted key, or a raw tab inside a string.
    const char* bad[] = {
        "",
        "[]",
        "{",
        R"({"a": })",
        R"({"a": 1,})",
        R"({"a": "\ud800"})",
        R"({"a": 01x})",
        R"({"a": 1} trailing)",
        R"({a: 1})",
        "{\"a\": \"tab\there\"}",
    };
    NFile folder = Child("Bad");
    for (const char* text : bad)
    {
        ASSERT_EQ(folder.GetChild("Info.json").SetData(Bytes(text)), kNoErr);
        NBundle bundle(folder);
        EXPECT_EQ(bundle.GetInfoStatus(), kNErrMalformed) << text;
        EXPECT_TRUE(bundle.GetInfoDictionary().IsEmpty()) << text;
    }
    // Deep nesting is refused rather than overflowing the stack.
    std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    ASSERT_EQ(folder.GetChild("Info.json").SetData(Bytes(deep)), kNoErr);
    EXPECT_EQ(NBundle(folder).GetInfoStatus(), kNErrMalformed);

    // A folder that does not exist gives an invalid bundle and kNErrNotFound rather than
    // kNErrMalformed.
    NBundle missing(Child("Nowhere"));
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(missing.GetInfoStatus(), kNErrNotFound);
    EXPECT_FALSE(NBundle().IsValid());
    EXPECT_FALSE(NBundle().GetExecutable().IsValid());
}

TEST_F(NBundleTest, MainBundleCanBeRedirected)
{
    EXPECT_TRUE(NBundle::GetMain().GetFile().IsDirectory()); // the executable's folder by default
    NFile folder = Child("Main.app");
    ASSERT_EQ(folder.GetChild("Info.json").SetData(Bytes(R"({"CFBundleExecutable": "Runner"})")), kNoErr);
    NBundle::SetMainFolder(folder);
    EXPECT_EQ(NBundle::GetMain().GetFile(), folder);
    EXPECT_EQ(NBundle::GetMain().GetExecutable(), folder.GetChild("Runner"));
    // An invalid NFile puts the main bundle back to its default folder.
    NBundle::SetMainFolder(NFile());
    EXPECT_NE(NBundle::GetMain().GetFile(), folder);
}
