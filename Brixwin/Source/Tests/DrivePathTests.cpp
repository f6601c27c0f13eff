/*
 * Tests the emulated drive layer: how paths are judged absolute, made absolute against a current
 * directory, stripped of prefixes, folded of "." and "..", matched against wildcards, and resolved
 * to host files. The path helpers are driven by tables of inputs and expected outputs. The fixture
 * tests put files into host folders and then reach them both through CBrixDrive::TranslateToFile
 * and through the emulated Win32 calls, checking that the two agree. The current directory is
 * shared process state, so the first test sets it back to "C:\\" before it ends.
 */
#include "BrixFileFixture.h"
#include "Files/CBrixDrive.h"
#include "Files/CBrixPath.h"

#include <fileapi.h>
#include <objbase.h>
#include <shlobj.h>

namespace drive_path_tests
{
TEST(DrivePath, AbsoluteTestsAndMaking)
{
    // With the second argument true, a bare "C:" and a drive with either separator count as
    // absolute, while the drive-relative "C:x" and a path with a second colon do not.
    EXPECT_TRUE(CBrixDrive::IsAbsolute("C:", true));
    EXPECT_TRUE(CBrixDrive::IsAbsolute("c:\\x", true));
    EXPECT_TRUE(CBrixDrive::IsAbsolute("C:/x", true));
    EXPECT_FALSE(CBrixDrive::IsAbsolute("C:x", true));
    EXPECT_FALSE(CBrixDrive::IsAbsolute("C:\\a:b", true));
    // With the second argument false, a path rooted by a backslash alone is accepted as absolute.
    EXPECT_TRUE(CBrixDrive::IsAbsolute("\\x", false));

    // Changing to a bare drive gives its root, always with a trailing separator.
    CBrixDrive::ChangeDirectory("D:");
    EXPECT_EQ(CBrixDrive::GetCurrentDir(), "D:\\");
    EXPECT_EQ(CBrixDrive::MakeAbsolute("\\x"), "C:\\x"); // rooted paths land on drive C
    // "C:x" is not read as a path relative to drive C: it is appended to the current directory
    // "D:\\" as an ordinary name.
    EXPECT_EQ(CBrixDrive::MakeAbsolute("C:x"), "D:\\C:x");
    CBrixDrive::ChangeDirectory("C:\\a\\");
    // A relative change is appended to the current directory as written, so the ".." stays in the
    // result rather than being folded.
    CBrixDrive::ChangeDirectory("..\\x");
    EXPECT_EQ(CBrixDrive::GetCurrentDir(), "C:\\a\\..\\x\\");
    EXPECT_EQ(CBrixDrive::MakeAbsolute("data\\x.lua"), "C:\\a\\..\\x\\data\\x.lua");
    // Drive letters match in either case, and a character that is not a letter has no drive.
    EXPECT_EQ(CBrixDrive::GetDrive('c'), CBrixDrive::GetDrive('C'));
    EXPECT_EQ(CBrixDrive::GetDrive('1'), nullptr);
    CBrixDrive::ChangeDirectory("C:\\");
}

TEST(DrivePath, PrefixStripping)
{
    // Each case holds the input, the path left after stripping, and the kind number expected from
    // the call.
    const struct
    {
        const char* in;
        const char* out;
        int kind;
    } cases[] = {
        {"\\\\server\\share\\f", "server\\share\\f", 3},
        {"\\\\?\\C:\\x", "C:\\x", 0},
        {"\\\\.\\COM1", "COM1", 4},
        {"\\\\?\\UNC\\server\\s", "\\server\\s", 3},
        {"\\\\?\\", "", 0},
        {"C:\\x", "C:\\x", 3},
    };
    // The call edits the path in place and returns the kind. A plain UNC path and a path with no
    // prefix both give 3, and "\\\\?\\UNC\\server\\s" loses only "\\\\?\\UNC", which leaves one
    // backslash in front.
    for (const auto& c : cases)
    {
        std::string path = c.in;
        EXPECT_EQ(Brixwin::BrixPathTestAndStripPrefix(path), c.kind) << c.in;
        EXPECT_EQ(path, c.out) << c.in;
    }
}

// Normalising turns "/" into "\\", collapses doubled separators, drops "." parts and resolves each
// ".." against the part before it. A trailing separator is kept, but a trailing "." goes together
// with its separator.
TEST(DrivePath, Folding)
{
    const struct
    {
        const char* in;
        const char* out; // null: refused
    } cases[] = {
        {"C:\\a\\.\\b", "C:\\a\\b"},  {"C:/a//b", "C:\\a\\b"},       {"C:\\a\\..", "C:\\"},
        {"C:\\a\\b\\..\\c", "C:\\a\\c"}, {"C:\\a\\b\\..\\..\\c", "C:\\c"}, {"C:\\a\\", "C:\\a\\"},
        {"C:\\..", nullptr},          {"C:\\a\\..\\..\\b", nullptr},
        // Runs of "." parts are all skipped, so the ".." after them climbs a real folder.
        {"C:\\a\\.\\.\\..\\b", "C:\\b"}, {"C:\\a\\b\\.\\.\\.\\..\\c", "C:\\a\\c"},
        {"C:\\.\\a\\.\\b\\.\\..\\.", "C:\\a"}, {"C:\\a\\.", "C:\\a"}, {"C:\\.\\", "C:\\"},
        {"C:\\a\\b\\c\\..\\d\\..\\..\\e", "C:\\a\\e"}, {"C:\\a\\.\\.\\..\\..\\b", nullptr},
    };
    for (const auto& c : cases)
    {
        std::string path = c.in;
        EXPECT_EQ(Brixwin::BrixPathNormalise(path), c.out != nullptr) << c.in;
        // A refused path must come back exactly as it went in, with no part of the fold applied.
        EXPECT_EQ(path, c.out != nullptr ? c.out : c.in) << c.in;
    }
}

// "?" matches zero or one character ("?" against "" and "a?" against "a" both match), case is
// ignored, and an empty pattern matches no name.
TEST(DrivePath, Wildcards)
{
    const struct
    {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.txt", "A.TXT", true}, {"a*", "a", true},   {"*", "", true},      {"*", "x", true},
        {"?", "", true},          {"?", "x", true},    {"?", "xy", false},   {"a?", "a", true},
        {"", "a", false},         {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
        {"README.TXT", "readme.txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Brixwin::BrixMatchFilename(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    // Many stars against a long name finish at once.
    std::string stars(40, '*');
    // Without a 'b' anywhere in the name, every way of spreading the stars must fail.
    stars.push_back('b');
    EXPECT_FALSE(Brixwin::BrixMatchFilename(stars, std::string(250, 'a')));
}

// Adds nothing to the fixture; it only groups these tests under their own name.
class DriveFiles : public BrixFileFixture
{
};

TEST_F(DriveFiles, PathsResolveAndDotDotStopsAtTheDrive)
{
    // Host "Temp" appears as C:\\Vodir\\Temp and is the current directory, while host "Home" is
    // reachable through no mapping.
    Put("Temp/data/x.lua", "lua");
    Put("Home/secret.txt", "host");
    // Relative to the current directory, rooted, drive-absolute in another case.
    EXPECT_TRUE(CBrixDrive::TranslateToFile("data\\x.lua").Exists());
    EXPECT_TRUE(CBrixDrive::TranslateToFile("\\Vodir\\Temp\\data\\x.lua").Exists());
    // Drive letter and folder names both match without regard to case.
    EXPECT_TRUE(CBrixDrive::TranslateToFile("c:\\VODIR\\temp\\data\\x.lua").Exists());
    EXPECT_TRUE(CBrixDrive::TranslateToFile("C:\\Vodir\\Users\\..\\Temp\\data\\x.lua").Exists());

    // ".." at the drive's root stays there, however many there are.
    for (const char* path :
         {"C:\\..\\Vodir\\Temp\\data\\x.lua", "..\\..\\..\\..\\Vodir\\Temp\\data\\x.lua",
          "C:\\Vodir\\Temp\\..\\..\\..\\..\\Vodir\\Temp\\data\\x.lua", "C:/../../Vodir/Temp/data/x.lua"})
    {
        EXPECT_TRUE(CBrixDrive::TranslateToFile(path).Exists()) << path;
        // The same path is also opened through CreateFileA, so the Win32 layer must clamp ".." the
        // same way TranslateToFile does.
        HANDLE h = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
        CloseHandle(h);
    }
    // Nor does it leave the drive for the host folders beside the mapped ones.
    for (const char* path :
         {"..\\..\\..\\..\\Home\\secret.txt", "C:\\Vodir\\Temp\\..\\..\\..\\Home\\secret.txt",
          "C:\\Vodir\\Temp\\..\\..\\..\\..\\Temp\\..\\Home\\secret.txt",
          "C:\\Vodir\\Temp\\data\\..\\..\\Home\\secret.txt", "data\\..\\..\\..\\..\\Home\\secret.txt"})
    {
        // Each path folds to C:\\Home or C:\\Vodir\\Home, and neither is mapped. For example,
        // "data\\..\\..\\..\\..\\Home" climbs from Temp to Vodir to C:\\, stays at the root, and
        // ends at C:\\Home.
        EXPECT_FALSE(CBrixDrive::TranslateToFile(path).Exists()) << path;
        EXPECT_EQ(CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
    }
}

TEST_F(DriveFiles, DotRunsBeforeDotDotClimbARealFolder)
{
    Put("Temp/f.txt", "f");
    Put("Temp/d/f.txt", "inner");
    // "d\\.\\.\\.." must land in Temp, so the file read is the outer one holding "f", not the
    // "inner" file in d.
    HANDLE h = CreateFileW(u"C:\\Vodir\\Temp\\d\\.\\.\\..\\f.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char text[8] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(h, text, sizeof(text), &read, nullptr));
    EXPECT_EQ(std::string(text, read), "f");
    CloseHandle(h);

    // Creating through the same kind of path must put g.txt in Temp and leave d untouched.
    h = CreateFileW(u"C:\\Vodir\\Temp\\d\\.\\.\\..\\g.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(Host("Temp/g.txt").IsFile());
    EXPECT_FALSE(Host("Temp/d/g.txt").Exists());

    // A plain ".." is unchanged.
    h = CreateFileW(u"C:\\Vodir\\Temp\\d\\..\\d\\f.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(ReadFile(h, text, sizeof(text), &read, nullptr));
    EXPECT_EQ(std::string(text, read), "inner");
    CloseHandle(h);

    const struct
    {
        const char16_t* in;
        const char16_t* out;
    } full[] = {
        {u"C:\\a\\.\\.\\..\\b", u"C:\\b"},
        {u"C:\\a\\..\\b", u"C:\\b"},
        {u"C:\\a\\.\\b", u"C:\\a\\b"},
    };
    for (const auto& c : full)
    {
        WCHAR buffer[MAX_PATH] = {};
        // On success the returned count is the length without the terminator.
        EXPECT_EQ(GetFullPathNameW(c.in, MAX_PATH, buffer, nullptr), std::u16string(c.out).size());
        EXPECT_EQ(std::u16string(buffer), c.out);
    }
}

TEST_F(DriveFiles, FolderQueries)
{
    WCHAR appData[MAX_PATH], personal[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, personal), S_OK);
    // CSIDL_APPDATA and CSIDL_PERSONAL both answer with the same roaming folder.
    EXPECT_EQ(std::u16string(appData), u"C:\\Vodir\\Users\\Default\\AppData\\Roaming");
    EXPECT_EQ(std::u16string(appData), std::u16string(personal));
    // An unsupported folder id fails with E_INVALIDARG and leaves an empty string in the buffer.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, 0, appData), E_INVALIDARG);
    EXPECT_EQ(appData[0], 0);

    // With the create flag the folder is made, one level.
    ASSERT_EQ(NFile(Host("User/AppData")).CreateDirectory(), kNoErr);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData), S_OK);
    EXPECT_TRUE(Host("User/AppData/Roaming").IsDirectory());

    PWSTR known = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known), S_OK);
    EXPECT_EQ(std::u16string(known), u"C:\\Vodir\\Users\\Default\\AppData\\Roaming");
    CoTaskMemFree(known);
    GUID other = FOLDERID_RoamingAppData;
    // Flipping one bit gives an id that is not known, and the out pointer must be set to nullptr.
    other.Data1 ^= 1;
    EXPECT_EQ(SHGetKnownFolderPath(other, 0, nullptr, &known), E_INVALIDARG);
    EXPECT_EQ(known, nullptr);
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, nullptr), E_INVALIDARG);

    WCHAR temp[MAX_PATH];
    // 14 is the length of "C:\\Vodir\\Temp\\" without its terminator.
    EXPECT_EQ(GetTempPathW(MAX_PATH, temp), 14u);
    EXPECT_EQ(std::u16string(temp), u"C:\\Vodir\\Temp\\");

    // The out pointers are seeded with non-null junk so that the checks prove the calls clear
    // them.
    PIDLIST_ABSOLUTE list = reinterpret_cast<PIDLIST_ABSOLUTE>(appData);
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_APPDATA, &list), E_NOTIMPL);
    EXPECT_EQ(list, nullptr);
    IShellFolder* folder = reinterpret_cast<IShellFolder*>(appData);
    EXPECT_EQ(SHGetDesktopFolder(&folder), E_NOTIMPL);
    EXPECT_EQ(folder, nullptr);
}
} // namespace drive_path_tests
