// The one rule for narrow text: what an A function or a narrow C runtime function hands out, another one
// takes back, in the code page GetACP reports.

#include "BrixFileFixture.h"
#include "Ini/CVodirBrixPrivateProfile.h"
#include "Text/BrixNarrowText.h"

#include <brixwin_io.h>
#include <brixwin_stdio.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace NarrowTextTests
{
// "été.sav" in Windows-1252.
const char kName1252[] = "\xE9t\xE9.sav";

class NarrowText : public BrixFileFixture
{
  protected:
    // Flushing first writes pending profile changes to the file before the base fixture removes
    // it. Resetting LC_CTYPE to "C" undoes the UTF-8 locale that some tests set, since that locale
    // also changes what GetACP reports.
    void TearDown() override
    {
        Brixwin::FlushBrixPrivateProfiles();
        std::setlocale(LC_CTYPE, "C");
        BrixFileFixture::TearDown();
    }

    // The do-while keeps the record that FindFirstFileA already filled before asking for the next.
    // Sorting makes the comparison independent of listing order; the result is empty when nothing
    // matches.
    std::vector<std::string> ListA(const char* pattern)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data{};
        HANDLE h = FindFirstFileA(pattern, &data);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do
            names.emplace_back(data.cFileName);
        while (FindNextFileA(h, &data));
        FindClose(h);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The same listing through the C runtime: _findfirst answers -1 when nothing matches, and
    // _findnext answers nonzero at the end.
    std::vector<std::string> ListCRT(const char* pattern)
    {
        std::vector<std::string> names;
        _finddata64i32_t record{};
        const intptr_t h = _findfirst(pattern, &record);
        if (h == -1)
            return names;
        do
            names.emplace_back(record.name);
        while (_findnext(h, &record) == 0);
        _findclose(h);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The whole file read through the narrow Win32 and C runtime opens; empty when either fails.
    std::string ReadBothWays(const std::string& name)
    {
        // The handle is closed before the C runtime open. Share mode 0 means Windows would refuse
        // any other open while it is held.
        HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return "CreateFileA failed";
        char buffer[64] = {};
        DWORD read = 0;
        // One byte short of the buffer is read, so at most 63 bytes are compared.
        ReadFile(file, buffer, sizeof buffer - 1, &read, nullptr);
        CloseHandle(file);
        FILE* stream = brixwin_fopen(name.c_str(), "rb");
        if (stream == nullptr)
            return "brixwin_fopen failed";
        char second[64] = {};
        const size_t count = brixwin_fread(second, 1, sizeof second - 1, stream);
        brixwin_fclose(stream);
        // The content comes back only when both reads agree, so a test expecting it also proves
        // both narrow opens reached the same file.
        return std::string(buffer, read) == std::string(second, count) ? std::string(buffer, read) : "differs";
    }
};

TEST_F(NarrowText, TheCodePageIsTheOneGetACPReports)
{
    // In the default "C" locale the code page is Windows-1252, where each accented letter is one
    // byte.
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(Brixwin::StringToNarrow("été"), "\xE9t\xE9");
    EXPECT_EQ(Brixwin::NarrowToString(kName1252), NString("été.sav"));

    // Cut on a character boundary, always terminated.
    char small[5] = {'#', '#', '#', '#', '#'};
    // The answer counts the bytes stored before the terminator. With 5 bytes of room, "été." fills
    // 4 and the terminator takes the fifth, overwriting the '#' fill.
    EXPECT_EQ(Brixwin::CopyNarrow("été.sav", small, sizeof small), 4u);
    EXPECT_STREQ(small, "\xE9t\xE9.");
    // Switching LC_CTYPE to UTF-8 moves GetACP to 65001, so the same copy now encodes UTF-8, where
    // "é" takes two bytes.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(GetACP(), 65001u);
    EXPECT_EQ(Brixwin::CopyNarrow("été.sav", small, sizeof small), 3u); // the second "é" does not fit whole
    // "é" (2 bytes) and "t" (1) fill 3 bytes; the terminator follows at the fourth.
    EXPECT_STREQ(small, "\xC3\xA9t");
}

TEST_F(NarrowText, ListedNamesOpenByTheNameReturned)
{
    // Host files under Temp appear to the narrow API under C:\Vodir\Temp, the folder that relative
    // names like "saves\\*.sav" resolve against.
    Put("Temp/saves/été.sav", "summer");
    Put("Temp/saves/plain.sav", "ascii");

    // Sorted bytewise, "plain.sav" comes first because 'p' is below 0xE9.
    const std::vector<std::string> expected = {"plain.sav", kName1252};
    EXPECT_EQ(ListA("saves\\*.sav"), expected);
    EXPECT_EQ(ListCRT("saves\\*.sav"), expected);
    // Each listed name must open through both narrow paths and give back the content Put wrote.
    EXPECT_EQ(ReadBothWays(std::string("saves\\") + kName1252), "summer");
    EXPECT_EQ(ReadBothWays("saves\\plain.sav"), "ascii");
    // The full 1252 name used as a pattern matches just that file.
    EXPECT_EQ(ListA((std::string("saves\\") + kName1252).c_str()), std::vector<std::string>{kName1252});

    // A name made through the narrow API lands on the host in UTF-8 and lists back as given.
    HANDLE made = CreateFileA("saves\\\xC9t\xE9 2.sav", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    // The 1252 bytes for "É" and "é" appear on the host as UTF-8 "Été".
    EXPECT_TRUE(Host("Temp/saves/Été 2.sav").IsFile());
    // The pattern is also given in 1252, so patterns convert the same way names do.
    EXPECT_EQ(ListCRT("saves\\\xC9*2.sav"), std::vector<std::string>{"\xC9t\xE9 2.sav"});

    // Under a UTF-8 locale the same listing hands out UTF-8, and that opens too.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // In UTF-8, "Été" sorts before "été" because its second byte, 0x89, is below 0xA9.
    EXPECT_EQ(ListA("saves\\*.sav"), (std::vector<std::string>{"plain.sav", "Été 2.sav", "été.sav"}));
    // The UTF-8 literal in the source now matches the active code page, so it opens directly.
    EXPECT_EQ(ReadBothWays("saves\\été.sav"), "summer");
}

TEST_F(NarrowText, FolderAndTemporaryNamesComeBackInTheSameCodePage)
{
    // The folder is named in 1252 and created relative to C:\Vodir\Temp.
    ASSERT_TRUE(CreateDirectoryA("\xE9t\xE9", nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA("\xE9t\xE9"));
    char buffer[MAX_PATH] = {};
    // 17 is the 14 bytes of "C:\Vodir\Temp\" plus the three one-byte characters of the 1252 name.
    ASSERT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), 17u);
    EXPECT_STREQ(buffer, "C:\\Vodir\\Temp\\\xE9t\xE9");
    // With uUnique 0 the call answers the number it chose, here 1, which becomes "0001" in the
    // name.
    EXPECT_EQ(GetTempFileNameA(".", "caf\xE9", 0, buffer), 1u);
    EXPECT_STREQ(buffer, ".\\caf0001.TMP"); // three characters of the prefix
    // A three-character 1252 prefix is kept whole, and the created file shows on the host under
    // its UTF-8 name.
    EXPECT_EQ(GetTempFileNameA(".", "\xE9t\xE9", 0, buffer), 1u);
    EXPECT_STREQ(buffer, ".\\\xE9t\xE9" "0001.TMP");
    EXPECT_TRUE(Host("Temp/été/été0001.TMP").IsFile());
    HANDLE file = CreateFileA(buffer, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    char found[MAX_PATH] = {};
    const char expected[] = "C:\\Vodir\\Temp\\\xE9t\xE9\\\xE9t\xE9" "0001.TMP";
    // The relative name resolves against the current folder. The answer is the full path's length
    // without its terminator, and the path comes back in 1252.
    EXPECT_EQ(SearchPathA("", buffer, "", MAX_PATH, found, nullptr), DWORD(std::strlen(expected)));
    EXPECT_STREQ(found, expected);
    // Returns to Temp so that later relative names resolve there again.
    SetCurrentDirectoryA("C:\\Vodir\\Temp");
}

TEST_F(NarrowText, ProfileValuesReadBackAsWritten)
{
    const char path[] = "C:\\Vodir\\Temp\\caf\xE9.ini";
    // Key and value are both given in 1252.
    ASSERT_TRUE(WritePrivateProfileStringA("Menu", "caf\xE9", "caf\xE9", path));
    ASSERT_TRUE(WritePrivateProfileStringA("Menu", "plain", "cafe", path));
    char buffer[64] = {};
    // Answers count the terminator, so the 4-byte 1252 "café" gives 5, as does "cafe".
    EXPECT_EQ(GetPrivateProfileStringA("Menu", "caf\xE9", "", buffer, sizeof buffer, path), 5u);
    EXPECT_STREQ(buffer, "caf\xE9");
    EXPECT_EQ(GetPrivateProfileStringA("Menu", "plain", "", buffer, sizeof buffer, path), 5u);
    EXPECT_STREQ(buffer, "cafe");
    // When the key is absent, the default is returned in the same code page.
    EXPECT_EQ(GetPrivateProfileStringA("Menu", "absent", "d\xE9j\xE0", buffer, sizeof buffer, path), 5u);
    EXPECT_STREQ(buffer, "d\xE9j\xE0");

    // Key listings too: "café", "plain", then the closing terminator.
    const DWORD listed = GetPrivateProfileStringA("Menu", nullptr, "", buffer, sizeof buffer, path);
    // A null key lists each key name with its terminator: "café\0" is 5 bytes and "plain\0" 6, for
    // 11. The closing terminator is not counted.
    EXPECT_EQ(std::string(buffer, listed), std::string("caf\xE9\0plain\0", 11));

    // The file holds UTF-8.
    Brixwin::FlushBrixPrivateProfiles();
    // After the flush, the host file holds UTF-8 although the calls used 1252.
    EXPECT_EQ(Contents("Temp/café.ini"), "[Menu]\ncafé=café\nplain=cafe\n\n");
}

TEST_F(NarrowText, OtherNarrowFunctionsFollowTheSameRule)
{
    // Messages, comparisons, named objects and the clipboard's narrow format.
    char message[32] = {};
    // The answer is the number of characters stored without the terminator: 4.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "caf\xE9", 0, 0, message, sizeof message, nullptr), 4u);
    EXPECT_STREQ(message, "caf\xE9");
    // A case-insensitive comparison of "été" with "ÉTÉ" finds them equal, so 1252 bytes are
    // compared as characters.
    EXPECT_EQ(CompareStringA(0, NORM_IGNORECASE, "\xE9t\xE9", -1, "\xC9T\xC9", -1), CSTR_EQUAL);

    // A timer created under a 1252 name is opened below by OpenEventA with the same bytes, and by
    // OpenEventW with the UTF-16 spelling. This shows the narrow name was converted to the same
    // wide name.
    HANDLE timer = CreateWaitableTimerA(nullptr, TRUE, "minuterie \xE9t\xE9");
    ASSERT_NE(timer, nullptr);
    HANDLE opened = OpenEventA(EVENT_ALL_ACCESS, FALSE, "minuterie \xE9t\xE9");
    EXPECT_NE(opened, nullptr);
    const std::u16string wideName = u"minuterie été";
    HANDLE openedWide = OpenEventW(EVENT_ALL_ACCESS, FALSE, wideName.c_str());
    EXPECT_NE(openedWide, nullptr);
    // Only handles that opened are closed, so a failed expectation never passes null to
    // CloseHandle.
    for (HANDLE h : {timer, opened, openedWide})
        if (h != nullptr)
            CloseHandle(h);

    ASSERT_TRUE(OpenClipboard(nullptr));
    // The 5 bytes are 1252 "café" plus its terminator.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 5);
    std::memcpy(GlobalLock(block), "caf\xE9", 5);
    GlobalUnlock(block);
    // Text set as CF_TEXT is offered as CF_UNICODETEXT converted from 1252, and CF_TEXT reads back
    // unchanged.
    ASSERT_EQ(SetClipboardData(CF_TEXT, block), block);
    HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), u"café");
    GlobalUnlock(wide);
    HANDLE narrow = GetClipboardData(CF_TEXT);
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(narrow)), "caf\xE9");
    GlobalUnlock(narrow);
    // Emptying before closing leaves no block on the clipboard for other tests.
    EmptyClipboard();
    CloseClipboard();
}
} // namespace NarrowTextTests
