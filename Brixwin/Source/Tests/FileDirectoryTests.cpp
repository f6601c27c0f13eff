/*
 * Tests directory listing, making and removing folders, the current directory and temporary names,
 * disk space, start-up preparation of the emulated folders, and version-resource queries. The List
 * helper walks FindFirstFileW and FindNextFileW and hands back names, attributes and the final
 * last error for comparison. The start-up test sets bundle and registry state and undoes it at the
 * end, so other tests are not affected. The version test builds a version block byte by byte with
 * VersionNode and queries it through VerQueryValue.
 */
#include "BrixFileFixture.h"
#include "Files/CVodirBrixFiles.h"
#include "Registry/CVodirBrixRegistry.h"

#include <NBundle.h>

#include <fileapi.h>
#include <shlobj.h>

#include <vector>

namespace file_directory_tests
{
class FileDirectory : public BrixFileFixture
{
  protected:
    // Gathers names in the order returned. The optional error receives the last error, either from
    // a failed FindFirstFileW or from the FindNextFileW that ended the walk.
    std::vector<std::string> List(const char16_t* pattern, DWORD* error = nullptr,
                                  std::vector<DWORD>* attributes = nullptr)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAW data{};
        HANDLE h = FindFirstFileW(pattern, &data);
        if (h == INVALID_HANDLE_VALUE)
        {
            if (error != nullptr)
                *error = GetLastError();
            return names;
        }
        do
        {
            names.push_back(NString(data.cFileName).GetStdString());
            if (attributes != nullptr)
                attributes->push_back(data.dwFileAttributes);
        } while (FindNextFileW(h, &data));
        if (error != nullptr)
            *error = GetLastError();
        // Once a search is exhausted it must stay exhausted, and it must still close cleanly.
        EXPECT_FALSE(FindNextFileW(h, &data));
        EXPECT_TRUE(FindClose(h));
        return names;
    }
};

TEST_F(FileDirectory, ListingIsSortedWithDotsAndWithoutDSStore)
{
    // ".DS_Store" must not be listed. "." and ".." come first, and the rest sort by character
    // code, so ".hidden" < "A" < "a" < "b".
    for (const char* name : {"Temp/list/b", "Temp/list/A", "Temp/list/a", "Temp/list/.hidden",
                             "Temp/list/.DS_Store", "Temp/list/readme.txt"})
        Put(name, "x");
    DWORD error = 0;
    std::vector<DWORD> attributes;
    EXPECT_EQ(List(u"list\\*", &error, &attributes),
              (std::vector<std::string>{".", "..", ".hidden", "A", "a", "b", "readme.txt"}));
    EXPECT_EQ(error, DWORD(ERROR_NO_MORE_FILES));
    ASSERT_EQ(attributes.size(), 7u);
    // "." and ".." are reported as hidden directories, and a name starting with a dot gets the
    // hidden flag on top of FILE_ATTRIBUTE_NORMAL.
    EXPECT_EQ(attributes[0], DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(attributes[1], DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(attributes[2], DWORD(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(attributes[3], DWORD(FILE_ATTRIBUTE_NORMAL));

    EXPECT_EQ(List(u"C:\\Vodir\\Temp\\list\\*.txt"), (std::vector<std::string>{"readme.txt"}));
    // An exact name matches regardless of case and is returned with its case on disk.
    EXPECT_EQ(List(u"list\\README.TXT"), (std::vector<std::string>{"readme.txt"}));
    // No match in an existing folder gives ERROR_FILE_NOT_FOUND, while a missing folder gives
    // ERROR_PATH_NOT_FOUND.
    EXPECT_TRUE(List(u"list\\*.lua", &error).empty());
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(List(u"nowhere\\*", &error).empty());
    EXPECT_EQ(error, DWORD(ERROR_PATH_NOT_FOUND));

    // The listing is a snapshot.
    WIN32_FIND_DATAA narrow{};
    HANDLE h = FindFirstFileA("list\\*.*", &narrow);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A file made after FindFirstFileA is not listed: the count stays at the 7 entries already
    // found, and "readme.txt" is still last.
    NFile(Host("Temp/list/c")).CreateFile();
    int count = 1;
    while (FindNextFileA(h, &narrow))
        ++count;
    EXPECT_EQ(count, 7);
    EXPECT_STREQ(narrow.cFileName, "readme.txt");
    EXPECT_TRUE(FindClose(h));
    // A pointer that is not a find handle makes FindNextFileW fail.
    EXPECT_FALSE(FindNextFileW(reinterpret_cast<HANDLE>(&narrow), nullptr)); // not a find handle
}

TEST_F(FileDirectory, MakingAndRemovingDirectories)
{
    Put("Temp/full/keep.txt", "keep");
    SetLastError(0);
    // A folder with contents is refused with ERROR_DIR_NOT_EMPTY, and a file passed as a folder is
    // refused with ERROR_DIRECTORY.
    EXPECT_FALSE(RemoveDirectoryW(u"full"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
    EXPECT_EQ(Contents("Temp/full/keep.txt"), "keep");
    EXPECT_FALSE(RemoveDirectoryW(u"full\\keep.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
    EXPECT_TRUE(Host("Temp/full/keep.txt").Exists());
    EXPECT_FALSE(RemoveDirectoryW(u"absent"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    // CreateDirectoryW makes one level only, and with a missing parent it makes nothing.
    EXPECT_FALSE(CreateDirectoryW(u"a\\b", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(Host("Temp/a").Exists());
    EXPECT_TRUE(CreateDirectoryW(u"a", nullptr));
    EXPECT_FALSE(CreateDirectoryW(u"a", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(RemoveDirectoryW(u"a"));
    EXPECT_FALSE(Host("Temp/a").Exists());

    // SHCreateDirectoryExW returns ERROR_FILE_EXISTS for an existing folder and
    // ERROR_PATH_NOT_FOUND when the parent is missing.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, u"full", nullptr), ERROR_FILE_EXISTS);
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, u"x\\y", nullptr), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, u"x", nullptr), ERROR_SUCCESS);

    std::u16string from = u"full";
    // pFrom is a list ended by an extra null, so one more terminator is pushed after the name.
    from.push_back(0);
    // fAnyOperationsAborted starts TRUE, so the check below proves the call cleared it. The delete
    // removes a folder that still holds a file.
    SHFILEOPSTRUCTW op{nullptr, FO_DELETE, from.c_str(), nullptr, 0, TRUE, nullptr, nullptr};
    EXPECT_EQ(SHFileOperationW(&op), 0);
    EXPECT_FALSE(op.fAnyOperationsAborted);
    EXPECT_FALSE(Host("Temp/full").Exists());
}

TEST_F(FileDirectory, CurrentDirectoryTempNamesDiskSpace)
{
    // The emulated call accepts a folder that does not exist and simply records it.
    EXPECT_TRUE(SetCurrentDirectoryW(u"C:\\nowhere"));
    WCHAR buffer[MAX_PATH];
    EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), 10u);
    EXPECT_EQ(std::u16string(buffer), u"C:\\nowhere");
    // With no buffer, or one too small, the call returns the size needed including the terminator:
    // 10 + 1 = 11.
    EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), 11u);
    EXPECT_EQ(GetCurrentDirectoryW(10, buffer), 11u);
    char narrow[MAX_PATH];
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, narrow), 10u);
    EXPECT_STREQ(narrow, "C:\\nowhere");
    // Temp is made current again, and the rest of this test resolves names against it.
    SetCurrentDirectoryW(u"C:\\Vodir\\Temp");

    ASSERT_TRUE(CreateDirectoryW(u"names", nullptr));
    // Only the first three characters of the prefix are used. The result keeps the folder as it
    // was passed, relative.
    EXPECT_EQ(GetTempFileNameW(u"names", u"tmpfile", 0, buffer), 1u);
    EXPECT_EQ(std::u16string(buffer), u"names\\tmp0001.TMP");
    EXPECT_TRUE(Host("Temp/names/tmp0001.TMP").IsFile());
    // A trailing separator on the folder is accepted, and the next free number, 2, is taken.
    EXPECT_EQ(GetTempFileNameW(u"names\\", u"tmpfile", 0, buffer), 2u);
    // A nonzero unique value is used as given, in hex digits, and no file is created.
    EXPECT_EQ(GetTempFileNameW(u"names", u"tmpfile", 0x1234, buffer), 0x1234u);
    EXPECT_EQ(std::u16string(buffer), u"names\\tmp1234.TMP");
    EXPECT_FALSE(Host("Temp/names/tmp1234.TMP").Exists());

    DWORD sectors = 0, bytes = 0, free = 0, total = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(u"C:\\Vodir\\Temp", &sectors, &bytes, &free, &total));
    EXPECT_EQ(sectors, 1u);
    EXPECT_GT(bytes, 0u);
    EXPECT_LE(free, total);
}

TEST_F(FileDirectory, DiskSpaceOfWindowsPaths)
{
    // A drive root (also reached by climbing past it), a folder, a file still to be made (its folder
    // answers).
    for (const char16_t* path :
         {u"C:\\", u"C:\\..\\..", u"C:\\Vodir\\Temp", u"C:\\Vodir\\Temp\\new\\file.txt"})
    {
        ULARGE_INTEGER available{}, total{}, totalFree{};
        ASSERT_TRUE(GetDiskFreeSpaceExW(path, &available, &total, &totalFree)) << NString(path).GetStdString();
        EXPECT_GT(total.QuadPart, 0u);
        EXPECT_LE(available.QuadPart, total.QuadPart);
        // The emulated volume reports the same number for total free bytes as for bytes available.
        EXPECT_EQ(totalFree.QuadPart, available.QuadPart);
    }
    ULARGE_INTEGER total{};
    // Null out pointers are accepted for the values the caller does not want.
    EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\Vodir\\Temp", nullptr, &total, nullptr));
    EXPECT_GT(total.QuadPart, 0u);
    // An empty path resolves to nothing and has no volume.
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"", nullptr, &total, nullptr));
}

TEST_F(FileDirectory, StartUpPreparesFoldersAndCurrentDirectory)
{
    // Info.json names the registry path, and the registry is closed so that its location is worked
    // out again from this bundle.
    NFile bundle = mRoot.GetChild("Bundle");
    const std::string info = "{\"VodirRegistryPath\": \"Prefs/registry.xml\"}";
    ASSERT_EQ(NFile(bundle.GetChild("Info.json")).SetData(NData(info.size(), info.data())), kNoErr);
    NBundle::SetMainFolder(bundle);
    CloseBrixRegistry();
    const NFile folder = GetBrixRegistryLocation();
    ASSERT_TRUE(folder.IsValid());
    // A stale file in VFS/Temp must be gone after start-up.
    ASSERT_EQ(NFile(folder.GetChild("VFS/Temp/stale.txt")).SetData(NData(1, "x")), kNoErr);

    // Start-up must empty Temp, make Local, User and Storage but not Workshop, and set the current
    // directory.
    Brixwin::BrixInitialiseFilesystem(mBuilder.GetBuiltValues(), *mVFS, true, false);
    EXPECT_TRUE(folder.GetChild("VFS/Temp").IsDirectory());
    EXPECT_FALSE(folder.GetChild("VFS/Temp/stale.txt").Exists());
    for (const char* name : {"VFS/Local", "VFS/User", "VFS/Storage"})
        EXPECT_TRUE(folder.GetChild(name).IsDirectory()) << name;
    EXPECT_FALSE(folder.GetChild("VFS/Workshop").Exists());
    EXPECT_EQ(CBrixDrive::GetCurrentDir(), "C:\\Vodir\\Program Files\\WinDeveloper\\");

    // The registry and the main bundle folder are reset so that later tests do not inherit this
    // bundle.
    CloseBrixRegistry();
    NBundle::SetMainFolder(NFile());
}

// A version block built as the resource compiler lays one out: length, value length, type, key, padding to
// four bytes, value, padding, children.
std::string VersionNode(const std::u16string& key, const std::string& value, WORD valueLength, WORD type,
                        const std::string& children)
{
    // The six header bytes start as zeros and are filled at the end, once the total length is
    // known.
    std::string out(6, '\0');
    // The key is written in UTF-16 with its terminator, two bytes per character.
    out.append(reinterpret_cast<const char*>(key.c_str()), (key.size() + 1) * 2);
    // Rounds up to a multiple of four: "VS_VERSION_INFO" gives 6 + 32 = 38 bytes, padded to 40.
    out.resize((out.size() + 3) & ~size_t(3), '\0');
    out += value;
    out.resize((out.size() + 3) & ~size_t(3), '\0');
    out += children;
    // The node's length covers its header, key, value, padding and all its children.
    const WORD length = WORD(out.size());
    std::memcpy(&out[0], &length, 2);
    std::memcpy(&out[2], &valueLength, 2);
    std::memcpy(&out[4], &type, 2);
    return out;
}

// Returns the UTF-16 bytes of the text together with its two-byte terminator.
std::string WideBytes(const std::u16string& text)
{
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
}

TEST(FileVersionBlock, QueriesReadInsideTheBlock)
{
    VS_FIXEDFILEINFO fixed{};
    // Only the signature and the high file-version word are set; the rest of the fixed info stays
    // zero.
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwFileVersionMS = 0x00010002;
    const std::string fixedBytes(reinterpret_cast<const char*>(&fixed), sizeof(fixed));
    const std::string strings = VersionNode(
        u"StringFileInfo", "", 0, 1,
        VersionNode(u"040904b0", "", 0, 1,
                    VersionNode(u"FileVersion", WideBytes(u"1.2.3"), 6, 1, "") +
                        VersionNode(u"Comments", WideBytes(u"ok"), 3, 1, "")));
    const uint32_t translation = 0x04B00409;
    const std::string vars =
        VersionNode(u"VarFileInfo", "", 0, 1,
                    VersionNode(u"Translation", std::string(reinterpret_cast<const char*>(&translation), 4), 4, 0, ""));
    // The fixed info is 52 bytes, 13 DWORDs, with type 0 for binary data.
    const std::string block = VersionNode(u"VS_VERSION_INFO", fixedBytes, 52, 0, strings + vars);
    std::vector<uint8_t> buffer(block.begin(), block.end());
    buffer.resize(block.size() * 2 + 4);

    LPVOID value = nullptr;
    UINT length = 0;
    // "\\" returns the fixed info, and its length is in bytes.
    ASSERT_TRUE(VerQueryValueW(buffer.data(), u"\\", &value, &length));
    EXPECT_EQ(length, 52u);
    EXPECT_EQ(static_cast<VS_FIXEDFILEINFO*>(value)->dwFileVersionMS, 0x00010002u);
    ASSERT_TRUE(VerQueryValueW(buffer.data(), u"\\VarFileInfo\\Translation", &value, &length));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(*static_cast<uint32_t*>(value), translation);
    ASSERT_TRUE(VerQueryValueW(buffer.data(), u"\\StringFileInfo\\040904b0\\FileVersion", &value, &length));
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"1.2.3");
    // A text value's length is reported in characters, the same count stored in its node.
    EXPECT_EQ(length, 6u);
    // Each narrow text keeps its own place: a second query leaves the first intact.
    LPVOID version = nullptr;
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904b0\\FileVersion", &version, &length));
    EXPECT_EQ(length, 6u);
    ASSERT_TRUE(VerQueryValueA(buffer.data(), "\\StringFileInfo\\040904b0\\Comments", &value, &length));
    EXPECT_EQ(length, 3u);
    EXPECT_STREQ(static_cast<const char*>(value), "ok");
    EXPECT_STREQ(static_cast<const char*>(version), "1.2.3");
    EXPECT_NE(value, version);
    // A key that is not in the table fails.
    EXPECT_FALSE(VerQueryValueW(buffer.data(), u"\\StringFileInfo\\040904b0\\Missing", &value, &length));

    // A block whose length stops short of the value it names fails rather than reading past it.
    std::vector<uint8_t> cut(block.begin(), block.begin() + 80);
    const WORD shortLength = 80;
    std::memcpy(cut.data(), &shortLength, 2);
    EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\", &value, &length));
    EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\VarFileInfo\\Translation", &value, &length));
}
} // namespace file_directory_tests
