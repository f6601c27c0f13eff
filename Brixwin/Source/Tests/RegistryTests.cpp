/*
 * Tests the emulated Win32 registry functions and the Brix accessors built on them, both backed by
 * an XML file. The file's place comes from the VodirRegistryPath entry in the bundle's Info.json,
 * taken under the app support folder. Each test gets a fresh temporary folder for bundle and home.
 * CloseBrixRegistry runs before and after each test, so each test opens its own empty or prepared
 * file. Repeated opens of a key return the same HKEY, and every open must be matched by a close.
 * Closing the registry writes the file, and the next access reads it back.
 */
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"

#include "NBundle.h"
#include "NFileUtilities.h"
#include "NSystemUtilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace Brixwin;

// A private home folder and bundle, so the registry file lives in a fresh folder per test.
class Registry : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so pattern then names the created folder.
        std::string pattern = "/tmp/brixreg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mFolder = NFile(pattern.c_str());
        NFile bundle = mFolder.GetChild("Bundle");
        const std::string info = "{\"VodirRegistryPath\": \"Prefs/registry.xml\"}";
        ASSERT_EQ(NFile(bundle.GetChild("Info.json")).SetData(NData(info.size(), info.data())), kNoErr);
        NBundle::SetMainFolder(bundle);
        NFileUtilities::SetHomeDirectory(mFolder.GetChild("Home"));
        // Drops any registry left open by an earlier test. The next access then loads from this
        // test's folder.
        CloseBrixRegistry();
    }
    void TearDown() override
    {
        CloseBrixRegistry();
        // Empty NFile values clear the bundle and home settings, so later suites do not point into
        // the deleted folder.
        NBundle::SetMainFolder(NFile());
        NFileUtilities::SetHomeDirectory(NFile());
        NFile(mFolder).Delete();
    }
    NFile RegistryFile() const
    {
        // Where the registry file should lie: app support, then the Prefs/registry.xml path named
        // in Info.json.
        return NFileUtilities::GetDirectory(kNLocationAppSupport).GetChild("Prefs").GetChild("registry.xml");
    }
    HKEY Create(HKEY root, const char16_t* path, DWORD* disposition = nullptr)
    {
        HKEY key = nullptr;
        // KEY_WRITE create must succeed. disposition may be null when the caller does not care
        // whether the key was new.
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, disposition), ERROR_SUCCESS);
        return key;
    }

    NFile mFolder;
};

TEST_F(Registry, PredefinedRootsAndProcessorKeys)
{
    // HKEY_CURRENT_USER is 0x80000001 as a LONG, so on a 64-bit build it is sign-extended.
    EXPECT_EQ(uintptr_t(HKEY_CURRENT_USER), uintptr_t(0xFFFFFFFF80000001ull));
    HKEY key = nullptr;
    // A null subkey opens the root itself, and the handle returned equals the predefined one.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(key, HKEY_CURRENT_USER);
    // The processor keys exist without any file: processor 0 has a REG_DWORD ~MHz value.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Hardware\\Description\\System\\CentralProcessor\\0", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    char name[256] = {};
    DWORD size = sizeof(name);
    DWORD type = 0;
    // With a null data pointer, the query still succeeds and reports type and size.
    EXPECT_EQ(RegQueryValueExA(key, "~MHz", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(GetBrixRegistryLocation(), RegistryFile().GetParent());
}

TEST_F(Registry, StoredFileIsRefreshedAtOpen)
{
    // A file from another device: more processors than this one has, and a boolean the API cannot see.
    NFile file = RegistryFile();
    NFile folder = file.GetParent();
    ASSERT_EQ(folder.CreateDirectory(), kNoErr);
    const std::string text = "<registry><key name=\"HKEY_LOCAL_MACHINE\"><key name=\"Hardware\">"
                             "<key name=\"Description\"><key name=\"System\"><key name=\"CentralProcessor\">"
                             "<key name=\"999\"/></key></key></key></key></key>"
                             "<key name=\"HKEY_CURRENT_USER\"><value name=\"flag\" type=\"boolean\">true</value>"
                             "</key></registry>";
    ASSERT_EQ(file.SetData(NData(text.size(), text.data())), kNoErr);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Hardware\\Description\\System\\CentralProcessor", 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, NSystemUtilities::GetCPUCount(false));
    char name[16] = {};
    DWORD size = sizeof(name);
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "0");
    RegCloseKey(key);

    DWORD type = 7;
    size = 9;
    // A query of the boolean value fails with ERROR_CANTOPEN and clears type and size, overwriting
    // the 7 and 9 placed in them.
    EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, u"flag", nullptr, &type, nullptr, &size), ERROR_CANTOPEN);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(HasBrixRegistryValue("", "flag", HKEY_CURRENT_USER));
}

TEST_F(Registry, KeyPathsWithStrayBackslashes)
{
    DWORD disposition = 0;
    // The first create reports REG_CREATED_NEW_KEY. Creating the same path with trailing
    // backslashes opens the same key and returns the same handle.
    HKEY app = Create(HKEY_CURRENT_USER, u"Software\\Vodir Interactive\\App", &disposition);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    EXPECT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Vodir Interactive\\App\\\\", &disposition), app);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    // A leading backslash, a doubled backslash, a trailing backslash and a change of case all
    // resolve to the one key.
    const char16_t* paths[] = {u"Software\\Vodir Interactive\\App", u"\\Software\\Vodir Interactive\\App",
                               u"Software\\\\Vodir Interactive\\App\\", u"software\\VODIR INTERACTIVE\\app\\\\"};
    for (const char16_t* path : paths)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(key, app);
        RegCloseKey(key);
    }
    // Starts non-null so the check can show that a failed open writes null into the output.
    HKEY missing = HKEY(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nope", 0, KEY_READ, &missing), ERROR_CANTOPEN);
    EXPECT_EQ(missing, nullptr);
}

TEST_F(Registry, CreateSkipsEmptyComponentsAsLookupsDo)
{
    // Values written through an empty key path, or a path with stray backslashes, must be readable by the
    // lookups, which pass over empty components.
    EXPECT_EQ(SetBrixRegistryInt32("", "rootValue", 5, HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(GetBrixRegistryInt32("", "rootValue", HKEY_CURRENT_USER), 5);
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"", 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(key, HKEY_CURRENT_USER);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));

    // Stray separators are dropped when creating, so the result is Software\Lead and opening it by
    // the clean path returns the same handle. Creating "\" under a key returns that key.
    HKEY lead = Create(HKEY_CURRENT_USER, u"\\Software\\\\Lead\\");
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Lead", 0, KEY_READ, &opened), ERROR_SUCCESS);
    EXPECT_EQ(opened, lead);
    HKEY self = Create(lead, u"\\");
    EXPECT_EQ(self, lead);
    // One HKEY value was handed out three times, and each close succeeds. Handles are therefore
    // counted per open, unlike the single close that invalidates a key opened once in the next
    // test.
    for (HKEY handle : {lead, opened, self})
        EXPECT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKeyA(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // rootValue is a value, so it adds no subkey.
    EXPECT_EQ(subKeys, 1u); // only Software: no key with an empty name
}

TEST_F(Registry, UnknownAndClosedHandlesAreRefused)
{
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\H");
    int notAKey = 0;
    // An address that no open returned is refused with ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegSetValueExW(HKEY(&notAKey), u"v", 0, REG_SZ, nullptr, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    key = Create(HKEY_CURRENT_USER, u"Software\\H");
    // Deleting an ancestor key invalidates handles still open on its descendants.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software"), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_SZ, nullptr, 0), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, WideAndNarrowStringQueries)
{
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Q");
    const char16_t abc[] = u"abc";
    ASSERT_EQ(RegSetValueExW(key, u"s", 0, REG_SZ, reinterpret_cast<const BYTE*>(abc), sizeof(abc)), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    // Three UTF-16 characters plus the terminator make 8 bytes. The narrow query counts the same
    // text as 4 bytes.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);

    BYTE buffer[8] = {};
    size = 7;
    // A capacity of 7 returns ERROR_MORE_DATA with the needed 8 and leaves the buffer untouched.
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(buffer[0], 0);
    size = 8;
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::memcmp(buffer, abc, 8), 0);

    // The default value, multi-strings, a size that ends before the terminator, and unknown types.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(abc), sizeof(abc)), ERROR_SUCCESS);
    // A null value name writes the default value, which the accessor reads under the name
    // (Default).
    EXPECT_EQ(GetBrixRegistryString("Software\\Q", "(Default)", HKEY_CURRENT_USER), "abc");
    const char16_t multi[] = u"one\0two\0";
    ASSERT_EQ(RegSetValueExW(key, u"m", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof(multi)),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"m", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    // A multi-string is stored as REG_SZ, so only its first string, one, is read back.
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(GetBrixRegistryString("Software\\Q", "m", HKEY_CURRENT_USER), "one");
    // 4 bytes hold just two UTF-16 characters, so the stored string ends before its terminator and
    // reads as ab.
    ASSERT_EQ(RegSetValueExW(key, u"cut", 0, REG_SZ, reinterpret_cast<const BYTE*>(abc), 4), ERROR_SUCCESS);
    EXPECT_EQ(GetBrixRegistryString("Software\\Q", "cut", HKEY_CURRENT_USER), "ab");
    const uint64_t q = 5;
    // REG_QWORD is refused and nothing is stored, so the query cannot find the value. A REG_DWORD
    // with only 2 bytes is refused too.
    EXPECT_EQ(RegSetValueExW(key, u"q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, u"q", nullptr, nullptr, nullptr, nullptr), ERROR_CANTOPEN);
    EXPECT_EQ(RegSetValueExW(key, u"d", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&q), 2), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, EnumerationAndDeletion)
{
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\E");
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma", u"Software"})
        RegCloseKey(Create(key, name));
    // Subkeys enumerate in case-insensitive order regardless of creation order. The reported size
    // excludes the terminator.
    const char* expected[] = {"Alpha", "beta", "gamma", "Software"};
    for (DWORD i = 0; i < 4; ++i)
    {
        char name[16] = {};
        DWORD size = sizeof(name);
        EXPECT_EQ(RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
        EXPECT_STREQ(name, expected[i]);
        EXPECT_EQ(size, std::strlen(expected[i]));
    }
    char name[16] = {};
    DWORD size = 4;
    // Software needs 9 bytes with its terminator, so a capacity of 4 gives ERROR_MORE_DATA. Index
    // 4 is past the last key.
    EXPECT_EQ(RegEnumKeyExA(key, 3, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKeyExA(key, 4, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    const int32_t seven = 7;
    RegSetValueExA(key, "n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4);
    DWORD type = 0, value = 0, dataSize = 4;
    size = sizeof(name);
    EXPECT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, &type, reinterpret_cast<BYTE*>(&value), &dataSize),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "n");
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(RegEnumValueA(key, 1, name, &size, nullptr, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    // A predefined root cannot be deleted, whatever path it is given.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(nullptr, u""), 8329);
    // A null subkey deletes the open key itself with its subkeys. Its parent, Software, remains.
    EXPECT_EQ(RegDeleteKeyW(key, nullptr), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\E\\beta", 0, KEY_READ, &gone), ERROR_CANTOPEN);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &gone), ERROR_SUCCESS);

    HKEY out = HKEY(1);
    // Both functions are unsupported and write null into their output, replacing the HKEY(1)
    // placed there.
    EXPECT_EQ(RegOpenCurrentUser(KEY_READ, &out), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(out, nullptr);
    out = HKEY(1);
    EXPECT_EQ(RegConnectRegistryW(nullptr, HKEY_CURRENT_USER, &out), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Registry, QueryInfoKey)
{
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\I");
    const char16_t abc[] = u"abc";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(abc), sizeof(abc));
    const BYTE block[16] = {};
    RegSetValueExW(key, u"b", 0, REG_BINARY, block, 16);
    DWORD values = 0, maxName = 0, maxData = 0;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &maxName, &maxData,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // The default value and b make two. maxName is 2048 even though both names here are at most
    // one character. maxData is the 16-byte block, larger than the 8 bytes of abc.
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxName, 2048u);
    EXPECT_EQ(maxData, 16u);

    // The key's name stands in for its class; its length is reported also without a buffer.
    char keyClass[4] = {'x', 'x', 'x', 'x'};
    DWORD classSize = sizeof(keyClass);
    ASSERT_EQ(RegQueryInfoKeyA(key, keyClass, &classSize, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(keyClass, "I");
    EXPECT_EQ(classSize, 1u);
    // 99 is overwritten with 1: with a null buffer, only the length comes back.
    classSize = 99;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, &classSize, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(classSize, 1u);
}

TEST_F(Registry, AccessorsAndRestart)
{
    const NString path("Software\\Vodir Interactive\\App");
    // A missing value or a missing key reads as false, while a stored 0 is false and any other
    // integer is true.
    EXPECT_FALSE(GetBrixRegistryBoolean(path, "missing", HKEY_CURRENT_USER));
    EXPECT_FALSE(GetBrixRegistryBoolean("No\\Such\\Key", "x", HKEY_CURRENT_USER));
    EXPECT_EQ(SetBrixRegistryInt32(path, "zero", 0, HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_FALSE(GetBrixRegistryBoolean(path, "zero", HKEY_CURRENT_USER));
    SetBrixRegistryInt32(path, "two", 2, HKEY_CURRENT_USER);
    EXPECT_TRUE(GetBrixRegistryBoolean(path, "two", HKEY_CURRENT_USER));
    SetBrixRegistryInt32(path, "neg", -1, HKEY_CURRENT_USER);
    EXPECT_EQ(GetBrixRegistryInt32(path, "neg", HKEY_CURRENT_USER), -1);
    // Float reads convert stored integers and numeric strings. Text that is not a number, such as
    // abc, reads as 0.0.
    EXPECT_EQ(GetBrixRegistryFloat64(path, "neg", HKEY_CURRENT_USER), -1.0);
    SetBrixRegistryString(path, "num", "2.5", HKEY_CURRENT_USER);
    EXPECT_EQ(GetBrixRegistryFloat64(path, "num", HKEY_CURRENT_USER), 2.5);
    SetBrixRegistryString(path, "word", "abc", HKEY_CURRENT_USER);
    EXPECT_EQ(GetBrixRegistryFloat64(path, "word", HKEY_CURRENT_USER), 0.0);
    SetBrixRegistryFloat64(path, "f", 1.25, HKEY_CURRENT_USER);
    EXPECT_EQ(GetBrixRegistryFloat64(path, "f", HKEY_CURRENT_USER), 1.25);
    const NString text("caf\xC3\xA9 \xE2\x82\xAC\r\x01");
    SetBrixRegistryString(path, "text", text, HKEY_CURRENT_USER);
    EXPECT_EQ(GetBrixRegistryString(path, "text", HKEY_CURRENT_USER), text);
    // Adding writes only when the value is absent: the second call returns false and leaves 1,
    // which still reads back after the restart.
    EXPECT_TRUE(AddBrixRegistryInt32(path, "added", 1, HKEY_CURRENT_USER));
    EXPECT_FALSE(AddBrixRegistryInt32(path, "added", 2, HKEY_CURRENT_USER));

    NString narrow;
    EXPECT_TRUE(GetRegistryString(HKEY_CURRENT_USER, "Software\\Vodir Interactive\\App", "word", narrow));
    EXPECT_EQ(narrow, "abc");
    // A failed read also empties the output string.
    EXPECT_FALSE(GetRegistryString(HKEY_CURRENT_USER, "Software\\Vodir Interactive\\App", "none", narrow));
    EXPECT_TRUE(narrow.IsEmpty());
    BYTE small[2];
    DWORD size = 2;
    // The 4-byte DWORD does not fit in 2 bytes, so the call fails and reports the 4 needed.
    EXPECT_FALSE(GetRegistryData(HKEY_CURRENT_USER, "Software\\Vodir Interactive\\App", "two", small, &size));
    EXPECT_EQ(size, 4u);
    DWORD dword = 0;
    EXPECT_TRUE(GetRegistryDWord(HKEY_CURRENT_USER, "Software\\Vodir Interactive\\App", "two", &dword));
    EXPECT_EQ(dword, 2u);

    // Close, reopen from the file, read back.
    CloseBrixRegistry();
    ASSERT_TRUE(RegistryFile().IsFile());
    EXPECT_EQ(GetBrixRegistryInt32(path, "added", HKEY_CURRENT_USER), 1);
    EXPECT_EQ(GetBrixRegistryFloat64(path, "f", HKEY_CURRENT_USER), 1.25);
    // The one character XML cannot hold comes back as U+FFFD; CR and the rest survive.
    EXPECT_EQ(GetBrixRegistryString(path, "text", HKEY_CURRENT_USER), NString("caf\xC3\xA9 \xE2\x82\xAC\r\xEF\xBF\xBD"));
    // No backup file is left beside the registry after the save.
    EXPECT_FALSE(NFile(RegistryFile().GetPath() + ".bak").Exists());
}

TEST_F(Registry, HelpersAndKeyMappings)
{
    NString key, value;
    // The value name's leading components move onto the key path: A\B joins the key and C stays
    // the value name. A plain name leaves both parts as given.
    NormaliseBrixRegistryPath("Software\\Game", "A\\B\\C", key, value);
    EXPECT_EQ(key, "Software\\Game\\A\\B");
    EXPECT_EQ(value, "C");
    NormaliseBrixRegistryPath("K", "V", key, value);
    EXPECT_EQ(key, "K");
    EXPECT_EQ(value, "V");

    // A value under the GPURemap mapping names a full value path to redirect. Once the mapping is
    // active with GPU1, writes to Software\Video\Width land in Software\Video\GPU1, and reads come
    // from there.
    SetBrixRegistryInt32("AutoValueRemap\\GPURemap\\values", "Software\\Video\\Width", 1, HKEY_CURRENT_USER);
    SetBrixRegistryInt32("Software\\Video", "Width", 640, HKEY_CURRENT_USER);
    ActivateBrixRegistryKeyMappings("GPURemap", "GPU1", HKEY_CURRENT_USER);
    SetBrixRegistryInt32("Software\\Video", "Width", 800, HKEY_CURRENT_USER);
    EXPECT_EQ(GetBrixRegistryInt32("Software\\Video\\GPU1", "Width", HKEY_CURRENT_USER), 800);
    EXPECT_EQ(GetBrixRegistryInt32("Software\\Video", "Width", HKEY_CURRENT_USER), 800);

    EXPECT_TRUE(HasBrixRegistryValue("Software\\Video", "Width", HKEY_CURRENT_USER));
    // With the GPU1 key gone, the read falls back to the 640 written before the mapping was
    // active.
    EXPECT_EQ(DeleteBrixRegistryKey("Software\\Video\\GPU1", HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(GetBrixRegistryInt32("Software\\Video", "Width", HKEY_CURRENT_USER), 640);
    EXPECT_EQ(DeleteBrixRegistryValue("Software\\Video", "Width", HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_FALSE(HasBrixRegistryValue("Software\\Video", "Width", HKEY_CURRENT_USER));
}

TEST_F(Registry, NarrowTextIsInTheANSICodePageBothWays)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Narrow\\Caf\xE9", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // Both lengths, 5, include the terminator.
    ASSERT_EQ(RegSetValueExA(key, "n\xE9", 0, REG_SZ, reinterpret_cast<const BYTE*>("caf\xE9"), 5), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "plain", 0, REG_SZ, reinterpret_cast<const BYTE*>("cafe"), 5), ERROR_SUCCESS);

    // The narrow query counts and copies the 1252 bytes; the wide one sees the same text.
    for (const char* name : {"n\xE9", "plain"})
    {
        char data[16] = {};
        DWORD size = sizeof data;
        ASSERT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
                  ERROR_SUCCESS);
        // The returned size, 5, counts the terminator, and the bytes come back as they were
        // written.
        EXPECT_EQ(size, 5u);
        EXPECT_STREQ(data, name[0] == 'n' ? "caf\xE9" : "cafe");
    }
    // The wide accessor sees the code-page text as the same characters, given in UTF-8.
    EXPECT_EQ(GetBrixRegistryString("Software\\Narrow\\Café", "né", HKEY_CURRENT_USER), NString("café"));
    NString text;
    ASSERT_TRUE(GetRegistryString(HKEY_CURRENT_USER, "Software\\Narrow\\Caf\xE9", "n\xE9", text));
    EXPECT_EQ(text, NString("café"));

    // Names handed out by the enumerations open and query again.
    char name[16] = {};
    DWORD size = sizeof name;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "n\xE9");
    // The enumerated value name comes back in its narrow bytes, and its size, 2, excludes the
    // terminator.
    EXPECT_EQ(size, 2u);
    DWORD classSize = sizeof name;
    ASSERT_EQ(RegQueryInfoKeyA(key, name, &classSize, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Caf\xE9");
    // The class is the key's own name, in the same narrow bytes, 4 long.
    EXPECT_EQ(classSize, 4u);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Narrow", 0, KEY_READ, &key), ERROR_SUCCESS);
    size = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Caf\xE9");
    HKEY reopened = nullptr;
    // The narrow name from the enumeration opens the key again, so names round-trip through the
    // code page.
    EXPECT_EQ(RegOpenKeyExA(key, name, 0, KEY_READ, &reopened), ERROR_SUCCESS);
    RegCloseKey(reopened);
    RegCloseKey(key);
}
