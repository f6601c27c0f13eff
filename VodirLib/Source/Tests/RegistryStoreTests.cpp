/*
 * Exercises the in-memory registry and its XML file store. CRegistryValue holds one typed value.
 * CRegistryKey trees hold subkeys and values under case-insensitive names, and a key can send a
 * value's reads and writes on to another key. CRegistry opens a file, hands out its root key and
 * writes the tree back on Close, Flush or destruction. The CRegistryFile fixture opens the same
 * file each time, so a test can write through one CRegistry, drop it, and read the result through
 * a fresh one.
 */
#include "Registry/CRegistry.h"
#include "Testing/NTestFolder.h"

#include <memory>

TEST(CRegistryValue, CopiesAndMovesAreDeep)
{
    const uint8_t bytes[] = {1, 2, 3};
    CRegistryValue binary(3LL, bytes);
    CRegistryValue copy(binary);
    long long size = 0;
    // The copy owns its own buffer, so the two pointers differ; both calls set size to 3.
    EXPECT_NE(copy.GetBinary(size), binary.GetBinary(size));
    EXPECT_EQ(size, 3);
    CRegistryValue moved(std::move(copy));
    // A moved-from value is left as the unknown type, not as a second binary value.
    EXPECT_EQ(copy.GetType(), kRegistryTypeUnknown);
    EXPECT_EQ(moved.GetType(), kRegistryTypeBinary);
    moved = CRegistryValue(NString("s"));
    EXPECT_EQ(moved.GetString(), "s");
    // Self-assignment must keep the string intact.
    moved = moved;
    EXPECT_EQ(moved.GetString(), "s");
}

TEST(CRegistryKey, SubKeysIgnoreCaseAndKeepFirstSpelling)
{
    CRegistryKey root(nullptr, "registry");
    CRegistryKey* software = root.CreateSubKey("Software");
    // A name that differs only in case finds the existing key instead of making a second one.
    EXPECT_EQ(root.CreateSubKey("software"), software);
    EXPECT_EQ(software->GetName(), "Software");

    // With a separator, every missing level on the path is created and the last key is returned.
    CRegistryKey* c = root.CreateSubKey("a\\b\\c", "\\");
    EXPECT_EQ(c->GetName(), "c");
    // Each part of the path is matched ignoring case, and the trailing separator adds no empty
    // level, so this finds "b".
    EXPECT_EQ(root.FindSubKey("A\\B\\", "\\"), c->GetParent());
    EXPECT_EQ(root.FindSubKey("a\\x", "\\"), nullptr);

    root.CreateSubKey("beta");
    root.CreateSubKey("Alpha");
    // Subkeys are ordered by name ignoring case: "a", "Alpha", "beta", "Software". An index past
    // the end gives null.
    EXPECT_EQ(root.GetSubKeyByIndex(0)->GetName(), "a");
    EXPECT_EQ(root.GetSubKeyByIndex(1)->GetName(), "Alpha");
    EXPECT_EQ(root.GetSubKeyByIndex(9), nullptr);

    // Deleting by name also ignores case and removes the whole branch below it, which leaves three
    // subkeys.
    root.DeleteSubKey("A");
    EXPECT_EQ(root.FindSubKey("a\\b", "\\"), nullptr);
    EXPECT_EQ(root.GetSubKeyCount(), 3u);
}

TEST(CRegistryKey, ValuesByIndexAndName)
{
    CRegistryKey key(nullptr, "k");
    key.SetString("s", "text");
    key.SetInteger("I", 7);
    // Values are ordered by name ignoring case too, so "I" comes before "s".
    EXPECT_EQ(key.GetValueNameByIndex(0), "I");
    // A typed getter given a value of another type returns the default.
    EXPECT_EQ(key.GetIntegerByIndex(1, -1), -1); // a string
    EXPECT_EQ(key.GetIntegerByIndex(0, -1), 7);
    EXPECT_EQ(key.GetStringByIndex(1, ""), "text");
    EXPECT_EQ(key.GetValueTypeByIndex(5), kRegistryTypeUnknown);
    EXPECT_EQ(key.GetInteger("i", 0), 7);
    EXPECT_EQ(key.GetString("S", ""), "text");
    long long size = 1;
    // Asking a string value for binary data gives null and clears the size.
    EXPECT_EQ(key.GetBinary("s", size), nullptr);
    EXPECT_EQ(size, 0);
    // Setting "i" overwrites "I" in place, so the first spelling and the count of two are kept.
    key.SetInteger("i", 8);
    EXPECT_EQ(key.GetValueCount(), 2u);
    EXPECT_EQ(key.GetValueNameByIndex(0), "I");
}

TEST(CRegistryKey, ValueRedirection)
{
    CRegistryKey key(nullptr, "k");
    CRegistryKey* target = key.CreateSubKey("T");
    key.SetInteger("V", 1);
    key.SetValueKeyOverride("V", target);
    // Once redirected, the write lands in the target key, and the key's own "V" stays 1.
    key.SetInteger("V", 2);
    EXPECT_EQ(target->GetInteger("V", 0), 2);
    EXPECT_EQ(key.GetInteger("V", 0), 2);
    // The delete follows the redirection too and removes the target's copy; the key's own value
    // remains.
    key.DeleteValue("V");
    EXPECT_EQ(key.GetValueCount(), 1u);
    key.SetValueKeyOverride("V", nullptr);
    EXPECT_EQ(key.GetInteger("V", 0), 1);

    // Deleting the target drops the redirection rather than leaving it dangling.
    key.SetValueKeyOverride("V", target);
    key.DeleteSubKey("T");
    EXPECT_EQ(key.GetInteger("V", 0), 1);
    // With the redirection gone, the write goes to the key itself.
    key.SetInteger("V", 3);
    EXPECT_EQ(key.GetInteger("V", 0), 3);

    // A redirection to itself is not followed for ever.
    key.SetValueKeyOverride("W", &key);
    key.SetInteger("W", 4);
    EXPECT_EQ(key.GetInteger("W", 0), 4);
}

class CRegistryFile : public NTestFolder
{
  protected:
    // Opens the registry file in the "Prefs" subfolder of the test folder. Each call builds a
    // fresh CRegistry that reads what the last one wrote.
    std::unique_ptr<CRegistry> OpenRegistry()
    {
        auto registry = std::make_unique<CRegistry>();
        EXPECT_EQ(registry->Open("Prefs/reg.xml", 0, mFolder), kNoErr);
        return registry;
    }
    NFile File() const { return mFolder.GetChild("Prefs").GetChild("reg.xml"); }
};

TEST_F(CRegistryFile, WritesTheExactFormatAndRoundTrips)
{
    {
        auto registry = OpenRegistry();
        CRegistryKey* root = registry->GetRoot();
        // Only the leaf gets a value, yet the intermediate key is still written as a nested
        // element.
        root->CreateSubKey("HKEY_CURRENT_USER\\Software", "\\")->SetInteger("A", 5);
        ASSERT_EQ(registry->Close(), kNoErr);
    }
    // The four spaces per level, one element per line and the trailing newline are all part of the
    // format compared here.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<registry>\n"
                                 "    <key name=\"HKEY_CURRENT_USER\">\n"
                                 "        <key name=\"Software\">\n"
                                 "            <value name=\"A\" type=\"integer\">5</value>\n"
                                 "        </key>\n"
                                 "    </key>\n"
                                 "</registry>\n";
    EXPECT_EQ(Text(File().GetData()), expected);

    // Every type, and names that need escaping, read back and write out byte for byte.
    {
        auto registry = OpenRegistry();
        CRegistryKey* key = registry->GetRoot()->CreateSubKey("a&b<c\"d");
        key->SetBoolean("bool", true);
        key->SetDouble("d", 0.1);
        key->SetString("s&<\"", "x'y>z");
        const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
        key->SetBinary("bin", 3, bytes);
        key->SetBinary("empty", 0, bytes);
        key->SetValue("unknown", CRegistryValue());
        ASSERT_EQ(registry->Close(), kNoErr);
    }
    const std::string written = Text(File().GetData());
    // A double is written with six decimals, and binary data as lowercase hex with two digits per
    // byte.
    EXPECT_NE(written.find("<value name=\"d\" type=\"double\">0.100000</value>"), std::string::npos);
    EXPECT_NE(written.find("<value name=\"bin\" type=\"binary\">00ab7f</value>"), std::string::npos);
    // Empty binary values and unknown values are still written, as empty elements that carry their
    // type.
    EXPECT_NE(written.find("<value name=\"empty\" type=\"binary\"></value>"), std::string::npos);
    EXPECT_NE(written.find("<value name=\"unknown\" type=\"unknown\"></value>"), std::string::npos);
    EXPECT_NE(written.find("<key name=\"a&amp;b&lt;c&quot;d\">"), std::string::npos);
    {
        auto registry = OpenRegistry();
        CRegistryKey* key = registry->GetRoot()->GetSubKey("a&b<c\"d");
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->GetString("s&<\"", ""), "x'y>z");
        // Read back, an empty binary value has no type and the unknown value stays unknown. Both
        // are set again below so that the encoding matches the earlier file byte for byte.
        EXPECT_EQ(key->GetValueType("empty"), kRegistryTypeUnknown);
        EXPECT_EQ(key->GetValueType("unknown"), kRegistryTypeUnknown);
        EXPECT_EQ(key->GetValueType("bool"), kRegistryTypeBoolean);
        key->SetBinary("empty", 0, nullptr);
        key->SetValue("unknown", CRegistryValue());
        EXPECT_EQ(registry->EncodeRegistry().GetStdString(), written);
    }
}

TEST_F(CRegistryFile, ControlCharactersSurviveARestart)
{
    const NString text("line1\r\nline2\rend\x01\ttab");
    {
        auto registry = OpenRegistry();
        registry->GetRoot()->CreateSubKey("K")->SetString("na\rme", text);
        // There is no Close here: destroying the registry is what writes the file for the next
        // Open.
        registry->GetRoot()->GetSubKey("K")->SetInteger("other", 1);
    }
    auto registry = OpenRegistry();
    // A file that parses leaves no ".bak" copy beside it.
    EXPECT_FALSE(NFile(File().GetPath() + ".bak").Exists());
    CRegistryKey* key = registry->GetRoot()->GetSubKey("K");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetInteger("other", 0), 1);
    // CR and tab come back; the one character XML cannot hold becomes U+FFFD.
    EXPECT_EQ(key->GetString("na\rme", ""), NString("line1\r\nline2\rend\xEF\xBF\xBD\ttab"));
}

TEST_F(CRegistryFile, MalformedFileIsKeptAsideAndRegistryStartsEmpty)
{
    // The cases are an unterminated key, a root element with another name, and text that is not
    // XML.
    const char* cases[] = {"<registry><key name=\"x\">", "<other/>", "not xml"};
    for (const char* contents : cases)
    {
        ASSERT_EQ(NFile(File()).SetData(Bytes(contents)), kNoErr);
        auto registry = OpenRegistry();
        EXPECT_EQ(registry->GetRoot()->GetSubKeyCount(), 0u) << contents;
        // The rejected contents are copied unchanged to ".bak". Deleting that copy lets the next
        // case check its own.
        EXPECT_EQ(Text(NFile(File().GetPath() + ".bak").GetData()), contents);
        NFile(File().GetPath() + ".bak").Delete();
    }
}

TEST_F(CRegistryFile, ReaderRulesAndEmptyRegistry)
{
    // The reader drops the value typed "unknown" and the value with no type. It skips the unknown
    // element together with the key inside it. It merges "K" and "k" into one key under the first
    // spelling, and lets the later of "A" and "a" win.
    ASSERT_EQ(NFile(File()).SetData(Bytes("<registry><value name=\"u\" type=\"unknown\">1</value>"
                                          "<value name=\"n\">1</value><junk><key name=\"no\"/></junk>"
                                          "<key name=\"K\"><value name=\"b\" type=\"boolean\">TRUE</value></key>"
                                          "<key name=\"k\"><value name=\"i\" type=\"integer\">-3</value></key>"
                                          "<value name=\"A\" type=\"string\">1</value>"
                                          "<value name=\"a\" type=\"string\">2</value></registry>")),
              kNoErr);
    auto registry = OpenRegistry();
    CRegistryKey* root = registry->GetRoot();
    EXPECT_EQ(root->GetValueCount(), 1u);
    EXPECT_EQ(root->GetString("A", ""), "2");
    ASSERT_EQ(root->GetSubKeyCount(), 1u);
    CRegistryKey* key = root->GetSubKey("K");
    // The boolean text "TRUE" reads as false, not as the default.
    EXPECT_EQ(key->GetBooleanByIndex(0, true), false);
    EXPECT_EQ(key->GetInteger("i", 0), -3);

    // Removing everything and flushing deletes the file.
    root->DeleteSubKey("K");
    // Deleting "a" removes the root's only value, "A", since case is ignored.
    root->DeleteValue("a");
    EXPECT_EQ(registry->Flush(), kNoErr);
    EXPECT_FALSE(File().Exists());
    // Flushing again when there is no file to delete still succeeds.
    EXPECT_EQ(registry->Flush(), kNoErr);
}

TEST_F(CRegistryFile, ApplyRemapsRedirectsKeysAndValues)
{
    auto registry = OpenRegistry();
    CRegistryKey* user = registry->GetRoot()->CreateSubKey("HKEY_CURRENT_USER");
    // Under the root passed to ApplyRemaps, "AutoValueRemap" and then the given name holds two
    // subkeys. The "keys" subkey lists key paths whose values are all redirected, and "values"
    // lists single value paths. An entry set to 1 turns its redirection on; set to 0 it drops it.
    CRegistryKey* remap = user->CreateSubKey("AutoValueRemap\\GPU1", "\\");
    remap->CreateSubKey("keys")->SetInteger("Software\\Video", 1);
    remap->CreateSubKey("values")->SetInteger("Software\\Audio\\Volume", 1);
    CRegistryKey* video = user->CreateSubKey("Software\\Video", "\\");
    video->SetInteger("Width", 640);
    CRegistryKey* audio = user->CreateSubKey("Software\\Audio", "\\");
    audio->SetInteger("Volume", 5);

    // Writes to the listed key's values now go to its subkey "Target". Reads fall back to the
    // key's own value while the target has none.
    registry->ApplyRemaps("HKEY_CURRENT_USER", "GPU1", "Target");
    EXPECT_EQ(video->GetInteger("Width", 0), 640); // falls back to its own value
    video->SetInteger("Width", 800);
    EXPECT_EQ(video->GetSubKey("Target")->GetInteger("Width", 0), 800);
    audio->SetInteger("Volume", 9);
    EXPECT_EQ(audio->GetSubKey("Target")->GetInteger("Volume", 0), 9);
    // The audio key's own "Volume" is left at 5; only the redirected write reached "Target".
    EXPECT_EQ(audio->GetIntegerByIndex(0, 0), 5);

    remap->GetSubKey("keys")->SetInteger("Software\\Video", 0);
    // With the entry set to 0, applying again removes the key redirection, so reads see the key's
    // own 640 again.
    registry->ApplyRemaps("HKEY_CURRENT_USER", "GPU1", "Target");
    EXPECT_EQ(video->GetInteger("Width", 0), 640);
    // A root that does not exist leaves everything alone.
    registry->ApplyRemaps("HKEY_MISSING", "GPU1", "Target");
}
