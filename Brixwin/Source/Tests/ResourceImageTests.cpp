/*
 * Tests how cursor, animated-cursor, icon, bitmap, string-table and dialog resources become
 * handles, with every input built byte by byte. The helpers assemble DIBs, .cur files, RIFF ANI
 * files, string blocks and dialog templates. Each result is either written into the fixture's Temp
 * folder or packed into a module by PEBuilder and opened with LoadLibraryA. Results are then read
 * back through the CHCursor, CHIcon and CHBitmap objects found from the returned handles.
 */
#include "BrixFileFixture.h"
#include "BrixPEBuilder.h"
#include "Cursors/CHCursor.h"
#include "Cursors/CHIcon.h"
#include "GDI/CHBitmap.h"
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Resources/BrixResourceImages.h"

#include "Images/CImage.h"

#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace ResourceImageTests
{
using BrixPEBuilderTest::PEBuilder;

// Forwards to PEBuilder's writer so the builders below can set a field at a byte offset of a
// vector.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    PEBuilder::Put16(b, at, v);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    PEBuilder::Put32(b, at, v);
}

// An icon or cursor DIB of w x h: 32-bit pixels of one colour, or 24-bit with an AND mask whose left
// half is transparent.
std::vector<uint8_t> CursorDIB(uint32_t w, uint32_t h, uint16_t bits)
{
    // Rows are padded to whole 32-bit words. For w=8 and 24 bits, row = (192+31)/32*4 = 24 and
    // maskRow = (8+31)/32*4 = 4.
    const uint32_t row = (w * bits + 31) / 32 * 4, maskRow = (w + 31) / 32 * 4;
    std::vector<uint8_t> dib(40 + row * h + maskRow * h, 0);
    Put32(dib, 0, 40);
    Put32(dib, 4, w);
    // The header height counts the colour rows plus the AND mask rows, hence h*2.
    Put32(dib, 8, h * 2);
    Put16(dib, 12, 1);
    Put16(dib, 14, bits);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            // Each pixel is written as bytes 10, 20, 30. The test below reads the third byte of
            // each pixel as red.
            uint8_t* p = &dib[40 + y * row + x * (bits / 8)];
            p[0] = 10, p[1] = 20, p[2] = 30;
            if (bits == 32)
                p[3] = 77;
        }
    // The mask follows the colour rows. Bits are filled from the most significant bit, so for w=8
    // the first four pixels set 0x80, 0x40, 0x20 and 0x10 of each mask row's first byte.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w / 2; ++x)
            dib[40 + row * h + y * maskRow + x / 8] |= uint8_t(0x80 >> (x % 8));
    return dib;
}

std::vector<uint8_t> CurFile(const std::vector<uint8_t>& dib, uint16_t hotX, uint16_t hotY)
{
    // A 6-byte header plus one 16-byte directory entry. Type 2 marks a cursor, the entry's words
    // at 10 and 12 carry the hotspot, and the dword at 18 points just past the entry to the DIB.
    std::vector<uint8_t> file(22, 0);
    Put16(file, 2, 2);
    Put16(file, 4, 1);
    Put16(file, 10, hotX);
    Put16(file, 12, hotY);
    Put32(file, 18, 22);
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

// The size word counts only the data. An odd-sized chunk gets one pad byte so that the next chunk
// starts on an even offset.
void Chunk(std::vector<uint8_t>& out, const char* code, const std::vector<uint8_t>& data)
{
    out.insert(out.end(), code, code + 4);
    const size_t at = out.size();
    out.resize(at + 4);
    Put32(out, at, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0)
        out.push_back(0);
}

// The 36-byte anih header holds its own size at 0, the frame count at 4 and the rate at 28. A rate
// of 6 is read below as 0.1 s per frame. Each frame is a complete 16 x 16 .cur file with hotspot
// 3,4, stored as an "icon" chunk in the "fram" LIST.
std::vector<uint8_t> AniFile(uint32_t frames, uint32_t rate)
{
    std::vector<uint8_t> header(36, 0);
    Put32(header, 0, 36);
    Put32(header, 4, frames);
    Put32(header, 28, rate);
    std::vector<uint8_t> list = {'f', 'r', 'a', 'm'};
    for (uint32_t i = 0; i < frames; ++i)
        Chunk(list, "icon", CurFile(CursorDIB(16, 16, 32), 3, 4));
    std::vector<uint8_t> body = {'A', 'C', 'O', 'N'};
    Chunk(body, "anih", header);
    Chunk(body, "LIST", list);
    std::vector<uint8_t> file;
    Chunk(file, "RIFF", body);
    return file;
}

// Writes sixteen entries, each a 16-bit length followed by that many UTF-16 units with no
// terminator. Missing entries get length 0. Block 1 serves ids 0 to 15 and block 2 ids 16 to 31.
std::vector<uint8_t> StringBlock(const std::vector<std::u16string>& entries)
{
    std::vector<uint8_t> block;
    for (size_t i = 0; i < 16; ++i)
    {
        const std::u16string text = i < entries.size() ? entries[i] : u"";
        block.push_back(uint8_t(text.size()));
        block.push_back(uint8_t(text.size() >> 8));
        for (char16_t c : text)
        {
            block.push_back(uint8_t(c));
            block.push_back(uint8_t(c >> 8));
        }
    }
    return block;
}

// A DLGTEMPLATE of the class "ResourceImages.Dialog" titled "Res", with one "ResourceImages.Item" control,
// id 1, titled "&OK". Both classes are the test's own.
void PutText(std::vector<uint8_t>& b, const std::u16string& text)
{
    // Writes the text as little-endian UTF-16 followed by a zero terminator.
    for (char16_t c : text)
        b.push_back(uint8_t(c)), b.push_back(uint8_t(c >> 8));
    b.push_back(0), b.push_back(0);
}

std::vector<uint8_t> DialogResource()
{
    // The 18-byte header has the style at 0, the item count at 8, and width and height at 14 and
    // 16. Menu, class and title follow it.
    std::vector<uint8_t> b(18, 0);
    Put32(b, 0, WS_POPUP);
    Put16(b, 8, 1);
    Put16(b, 14, 100);
    Put16(b, 16, 40);
    b.push_back(0), b.push_back(0); // menu
    PutText(b, u"ResourceImages.Dialog");
    PutText(b, u"Res");
    // The item must start on a four-byte boundary. With these texts the header ends at 72, so no
    // bytes are added here, but other texts would need them.
    while (b.size() % 4 != 0)
        b.push_back(0);
    const size_t item = b.size();
    // The 18-byte item has the style at 0, width and height at 12 and 14, and id 1 at 16. Its
    // class, title and a zero creation-data word follow.
    b.resize(item + 18, 0);
    Put32(b, item, WS_CHILD | WS_VISIBLE);
    Put16(b, item + 12, 40);
    Put16(b, item + 14, 12);
    Put16(b, item + 16, 1);
    PutText(b, u"ResourceImages.Item");
    PutText(b, u"&OK");
    b.push_back(0), b.push_back(0); // no creation data
    return b;
}

// A non-zero lParam ends the dialog at once with that value as its result. A zero lParam leaves a
// modeless dialog open. Returning FALSE for every other message leaves those messages to default
// handling.
INT_PTR CALLBACK EndAtOnceProc(HWND hDlg, UINT msg, WPARAM, LPARAM lParam)
{
    if (msg != WM_INITDIALOG)
        return FALSE;
    if (lParam != 0)
        EndDialog(hDlg, lParam);
    return TRUE;
}

// Yields null when the handle is not a known cursor, so the tests can assert on it directly.
CImage* FirstImage(HANDLE cursor)
{
    CHCursor* object = CHCursor::FromHandle(cursor);
    return object != nullptr ? object->GetVodirCursor()->GetCursor(0) : nullptr;
}

class ResourceImages : public BrixFileFixture
{
  protected:
    // Writes the bytes through the fixture and returns the Windows path that maps to the same
    // scratch file.
    std::string PutFile(const char* leaf, const std::vector<uint8_t>& bytes)
    {
        Put((std::string("Temp/") + leaf).c_str(), std::string(bytes.begin(), bytes.end()));
        return std::string("C:\\Vodir\\Temp\\") + leaf;
    }
    HANDLE LoadFile(const std::string& path, UINT type, int cx, int cy, UINT flags)
    {
        // Always passes a null module and LR_LOADFROMFILE, so the path is read as a file name.
        return LoadImageA(nullptr, path.c_str(), type, cx, cy, flags | LR_LOADFROMFILE);
    }
};
} // namespace ResourceImageTests

using namespace ResourceImageTests;

TEST_F(ResourceImages, StringTablesCutAtTwoBelowTheBuffer)
{
    PEBuilder builder;
    // Id 1 is the second entry of block 1 and holds 20 characters. Id 17 is the second entry of
    // block 2.
    builder.Add(6, 1, 0x0409, StringBlock({u"", u"abcdefghijklmnopqrst"}));
    builder.Add(6, 2, 0x0409, StringBlock({u"zero", u"seventeen"}));
    HMODULE module = LoadLibraryA(PutFile("strings.dll", builder.Build()).c_str());
    ASSERT_NE(module, nullptr);

    WCHAR buffer[12];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // A buffer of 10 takes 8 characters. The terminator goes at index 8 and index 9 is zeroed too,
    // while index 10, past the stated size, stays '#'.
    EXPECT_EQ(LoadStringW(module, 1, buffer, 10), 8);
    EXPECT_EQ(std::u16string(buffer), u"abcdefgh");
    EXPECT_EQ(buffer[9], 0);
    EXPECT_EQ(buffer[10], u'#');

    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(LoadStringW(module, 0, buffer, 10), 0); // empty entry: untouched
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(LoadStringW(module, 40, buffer, 10), 0); // no block

    char narrow[32];
    // The narrow form returns the full nine characters of "seventeen" when they fit.
    EXPECT_EQ(LoadStringA(module, 17, narrow, 32), 9);
    EXPECT_STREQ(narrow, "seventeen");
    FreeLibrary(module);
}

TEST_F(ResourceImages, CursorFilesFitToTheSystemSizeOnlyWhenAsked)
{
    const std::string path = PutFile("big.cur", CurFile(CursorDIB(48, 48, 32), 30, 15));
    // With a size of 0,0 and LR_DEFAULTSIZE, the 48-pixel cursor is expected to shrink to 32.
    HANDLE fitted = LoadFile(path, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE);
    ASSERT_NE(fitted, nullptr);
    ASSERT_NE(FirstImage(fitted), nullptr);
    EXPECT_EQ(FirstImage(fitted)->GetWidth(), 32u);
    EXPECT_EQ(FirstImage(fitted)->GetHeight(), 32u);
    // The hotspot scales with the image by 32/48: 30 becomes 20 and 15 becomes 10.
    EXPECT_FLOAT_EQ(CHCursor::FromHandle(fitted)->GetHotSpot().x, 20.0f);
    EXPECT_FLOAT_EQ(CHCursor::FromHandle(fitted)->GetHotSpot().y, 10.0f);

    // An explicit 48 x 48 request keeps the file's size.
    HANDLE kept = LoadFile(path, IMAGE_CURSOR, 48, 48, LR_DEFAULTSIZE);
    ASSERT_NE(FirstImage(kept), nullptr);
    EXPECT_EQ(FirstImage(kept)->GetWidth(), 48u);
    DestroyCursor(static_cast<HCURSOR>(fitted));
    DestroyCursor(static_cast<HCURSOR>(kept));
}

TEST_F(ResourceImages, CursorPixelsTakeTheirAlphaFromTheMaskOrTheirOwn)
{
    struct Case
    {
        uint16_t bits;
        uint8_t leftAlpha;
        uint8_t rightAlpha;
    };
    // A 32-bit cursor keeps its own alpha of 77 on both sides. A 24-bit cursor takes alpha from
    // its mask: 0 where a mask bit is set (the left half) and 255 elsewhere.
    for (const Case& c : {Case{32, 77, 77}, Case{24, 0, 255}})
    {
        const std::vector<uint8_t> dib = CursorDIB(8, 4, c.bits);
        const Brixwin::BrixCursorFrame frame{dib.data(), dib.size()};
        HCURSOR cursor = Brixwin::CreateCursorFromResource(POINT{1, 1}, &frame, 1, false, -1.0);
        CImage* image = FirstImage(cursor);
        ASSERT_NE(image, nullptr) << c.bits;
        const auto* pixels = static_cast<const uint8_t*>(image->GetImageBuffer().GetData());
        ASSERT_NE(pixels, nullptr);
        // Index 3 is the alpha of the row's first pixel and 7*4+3 that of its eighth. The mask is
        // the same in every row, so which row comes first does not matter.
        EXPECT_EQ(pixels[3], c.leftAlpha) << c.bits;
        EXPECT_EQ(pixels[7 * 4 + 3], c.rightAlpha) << c.bits;
        EXPECT_EQ(pixels[7 * 4 + 2], 30) << c.bits; // red
        DestroyCursor(cursor);
    }
}

TEST_F(ResourceImages, AnimatedCursorsByNameAndRate)
{
    const std::string path = PutFile("spin.ANI", AniFile(3, 6));
    HANDLE cursor = LoadFile(path, IMAGE_CURSOR, 0, 0, 0);
    ASSERT_NE(cursor, nullptr);
    const auto framework = CHCursor::FromHandle(cursor)->GetVodirCursor();
    EXPECT_EQ(framework->GetImageCount(), 3u);
    // The rate of 6 becomes 6/60 = 0.1 seconds per frame.
    EXPECT_DOUBLE_EQ(framework->GetFrameTime(), 0.1);
    // The hotspot comes from the first frame's .cur entry, which is 3,4.
    EXPECT_FLOAT_EQ(CHCursor::FromHandle(cursor)->GetHotSpot().x, 3.0f);
    DestroyCursor(static_cast<HCURSOR>(cursor));
}

TEST_F(ResourceImages, DamagedFilesAnswerNull)
{
    std::vector<uint8_t> pastEnd = CurFile(CursorDIB(16, 16, 32), 0, 0);
    // The image offset is moved ten bytes past the end of the file.
    Put32(pastEnd, 18, uint32_t(pastEnd.size() + 10));
    std::vector<uint8_t> shortDIB = CurFile(CursorDIB(16, 16, 24), 0, 0);
    shortDIB.resize(shortDIB.size() - 3); // the mask's last row is cut
    std::vector<uint8_t> hugeDIB = CurFile(CursorDIB(4, 4, 32), 0, 0);
    // The dword at 22+4 is the DIB's width.
    Put32(hugeDIB, 22 + 4, 0x7FFFFFFF);
    std::vector<uint8_t> iconType = CurFile(CursorDIB(4, 4, 32), 0, 0);
    // Type 1 marks an icon file, but the file is requested as a cursor.
    Put16(iconType, 2, 1);
    std::vector<uint8_t> tooManyFrames = AniFile(2, 6);
    // This offset covers 12 bytes of RIFF header, 8 of anih chunk header, then 4 into the header
    // to reach the frame count.
    Put32(tooManyFrames, 12 + 8 + 4, 1); // anih claims one frame, two follow
    std::vector<uint8_t> otherList = AniFile(1, 6);
    // This offset lands on the form type of the LIST that follows the 36-byte anih data.
    std::memcpy(otherList.data() + 12 + 8 + 36 + 8, "INFO", 4); // frames in a list that is not the frame list
    std::vector<uint8_t> otherForm = AniFile(1, 6);
    // Offset 8 is the RIFF form type, normally "ACON".
    std::memcpy(otherForm.data() + 8, "WAVE", 4);
    std::vector<uint8_t> bitmap(14 + 40, 0);
    bitmap[0] = 'B', bitmap[1] = 'M';
    Put32(bitmap, 10, 54);
    Put32(bitmap, 14, 40);
    Put32(bitmap, 18, 100);
    Put32(bitmap, 22, 100);
    // The headers claim 100 x 100 at 24 bits, but the file ends at the headers.
    Put16(bitmap, 28, 24); // pixels claimed, none present
    const struct
    {
        const char* leaf;
        std::vector<uint8_t> bytes;
        UINT type;
    } cases[] = {{"past.cur", pastEnd, IMAGE_CURSOR},   {"short.cur", shortDIB, IMAGE_CURSOR},
                 {"huge.cur", hugeDIB, IMAGE_CURSOR},   {"icon.cur", iconType, IMAGE_CURSOR},
                 {"many.ani", tooManyFrames, IMAGE_CURSOR}, {"list.ani", otherList, IMAGE_CURSOR},
                 {"form.ani", otherForm, IMAGE_CURSOR},     {"empty.bmp", bitmap, IMAGE_BITMAP}};
    for (const auto& c : cases)
        EXPECT_EQ(LoadFile(PutFile(c.leaf, c.bytes), c.type, 0, 0, 0), nullptr) << c.leaf;
    EXPECT_EQ(LoadFile("C:\\Vodir\\Temp\\missing.cur", IMAGE_CURSOR, 0, 0, 0), nullptr);
}

TEST_F(ResourceImages, IconsAndNamedCursorsComeFromModules)
{
    PEBuilder builder;
    // Type 3 holds the raw icon DIB under id 5. The type-14 group points at it through the entry
    // id at 18 (a 6-byte header plus 12 bytes into its entry).
    builder.Add(3, 5, 0x0409, CursorDIB(16, 16, 32));
    std::vector<uint8_t> iconGroup(20, 0);
    Put16(iconGroup, 2, 1);
    Put16(iconGroup, 18, 5);
    builder.Add(14, u"APPICON", 0x0409, iconGroup);
    // A type-1 cursor resource starts with a 4-byte hotspot of 7,9 ahead of its DIB. The type-12
    // group is stored both as "HAND" and as number 20.
    std::vector<uint8_t> cursor(4, 0);
    Put16(cursor, 0, 7);
    Put16(cursor, 2, 9);
    const std::vector<uint8_t> dib = CursorDIB(16, 16, 32);
    cursor.insert(cursor.end(), dib.begin(), dib.end());
    builder.Add(1, 6, 0x0409, cursor);
    std::vector<uint8_t> cursorGroup(20, 0);
    Put16(cursorGroup, 2, 2);
    Put16(cursorGroup, 18, 6);
    builder.Add(12, u"HAND", 0x0409, cursorGroup);
    builder.Add(12, 20, 0x0409, cursorGroup);
    HMODULE module = LoadLibraryA(PutFile("images.dll", builder.Build()).c_str());
    ASSERT_NE(module, nullptr);

    // The name is matched against "APPICON" regardless of case.
    HICON icon = LoadIconA(module, "AppIcon");
    ASSERT_NE(CHIcon::FromHandle(icon), nullptr);
    CHBitmap* colour = CHBitmap::FromHandle(CHIcon::FromHandle(icon)->GetXORBitmap());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetWidth(), 16u);
    // The icon's colour bitmap is expected to be stored top-down.
    EXPECT_FALSE(colour->IsBottomUp());
    EXPECT_EQ(LoadIconA(module, "HAND"), nullptr); // a cursor group is no icon

    HCURSOR named = LoadCursorW(module, u"hand");
    ASSERT_NE(CHCursor::FromHandle(named), nullptr);
    EXPECT_FLOAT_EQ(CHCursor::FromHandle(named)->GetHotSpot().x, 7.0f);
    EXPECT_EQ(LoadImageW(nullptr, u"HAND", IMAGE_CURSOR, 0, 0, 0), nullptr); // a null module without a file
    // A number that is no system cursor is the module's own cursor.
    HCURSOR numbered = LoadCursorW(module, MAKEINTRESOURCEW(20));
    ASSERT_NE(CHCursor::FromHandle(numbered), nullptr);
    // Number 20 resolves to the same cursor group, so its hotspot y is the 9 written above.
    EXPECT_FLOAT_EQ(CHCursor::FromHandle(numbered)->GetHotSpot().y, 9.0f);
    DestroyIcon(icon);
    DestroyCursor(named);
    DestroyCursor(numbered);
    FreeLibrary(module);
}

TEST_F(ResourceImages, BitmapsCopyThePixelsOfTheDepthsTheyServe)
{
    // A 2 x 2, 24-bit file: rows of 8 bytes after the 54-byte headers.
    std::vector<uint8_t> file(54 + 16, 0);
    file[0] = 'B', file[1] = 'M';
    Put32(file, 10, 54);
    Put32(file, 14, 40);
    Put32(file, 18, 2);
    Put32(file, 22, 2);
    Put16(file, 26, 1);
    Put16(file, 28, 24);
    // Each pixel byte holds its own file offset, so any byte read back shows where it came from.
    for (size_t i = 54; i < file.size(); ++i)
        file[i] = uint8_t(i);
    HANDLE bitmap = LoadFile(PutFile("small.bmp", file), IMAGE_BITMAP, 0, 0, 0);
    ASSERT_NE(CHBitmap::FromHandle(bitmap), nullptr);
    // Rows of 2 x 3 = 6 bytes are padded to 8, so the second row starts at file offset 62 and
    // lands at index 8 of the bits.
    EXPECT_EQ(CHBitmap::FromHandle(bitmap)->GetBits()[0], 54);
    EXPECT_EQ(CHBitmap::FromHandle(bitmap)->GetBits()[8], 62);
    DeleteObject(bitmap);

    // A 4-bit resource: made, its pixels not copied.
    std::vector<uint8_t> dib(40 + 16 * 4 + 8, 0xAB);
    std::fill(dib.begin(), dib.begin() + 40, 0);
    Put32(dib, 0, 40);
    Put32(dib, 4, 2);
    Put32(dib, 8, 2);
    Put16(dib, 12, 1);
    Put16(dib, 14, 4);
    PEBuilder builder;
    // Type 2 is a bitmap resource, stored under id 3.
    builder.Add(2, 3, 0x0409, dib);
    HMODULE module = LoadLibraryA(PutFile("bitmaps.dll", builder.Build()).c_str());
    ASSERT_NE(module, nullptr);
    HANDLE fourBit = LoadImageW(module, MAKEINTRESOURCEW(3), IMAGE_BITMAP, 0, 0, 0);
    ASSERT_NE(CHBitmap::FromHandle(fourBit), nullptr);
    EXPECT_NE(CHBitmap::FromHandle(fourBit)->GetBits()[0], 0xAB);
    DeleteObject(fourBit);

    // LoadBitmapA takes the same path; the wide form loads nothing.
    HBITMAP loaded = LoadBitmapA(module, MAKEINTRESOURCEA(3));
    ASSERT_NE(CHBitmap::FromHandle(loaded), nullptr);
    EXPECT_EQ(CHBitmap::FromHandle(loaded)->GetWidth(), 2u);
    DeleteObject(loaded);
    // No bitmap resource has id 4.
    EXPECT_EQ(LoadBitmapA(module, MAKEINTRESOURCEA(4)), nullptr);
    EXPECT_EQ(LoadBitmapW(module, MAKEINTRESOURCEW(3)), nullptr);
    // The USER32 export table is checked to name these very functions.
    EXPECT_EQ(GetUSER32_dllExportInfo()["LoadBitmapA"], reinterpret_cast<void*>(&LoadBitmapA));
    EXPECT_EQ(GetUSER32_dllExportInfo()["LoadBitmapW"], reinterpret_cast<void*>(&LoadBitmapW));
    FreeLibrary(module);
}

TEST_F(ResourceImages, DialogsComeFromTheirModulesDialogResources)
{
    NMainLoopThread mainLoop;
    for (auto [name, procedure] : {std::pair{u"ResourceImages.Dialog", &DefDlgProcW},
                                   std::pair{u"ResourceImages.Item", &DefWindowProcW}})
    {
        WNDCLASSEXW record{};
        record.cbSize = sizeof record;
        record.lpfnWndProc = procedure;
        record.lpszClassName = name;
        RegisterClassExW(&record);
    }
    std::vector<uint8_t> damaged = DialogResource();
    damaged.resize(damaged.size() - 4); // the item's title is cut
    PEBuilder builder;
    // Id 100, the name ERRORBOX and the cut template 101 each sit in the module under the dialog
    // type.
    builder.Add(5, 100, 0x0409, DialogResource());
    builder.Add(5, u"ERRORBOX", 0x0409, DialogResource());
    builder.Add(5, 101, 0x0409, damaged);
    HMODULE module = LoadLibraryA(PutFile("dialogs.dll", builder.Build()).c_str());
    ASSERT_NE(module, nullptr);

    // The initialisation parameter reaches WM_INITDIALOG, which ends the dialog with it.
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(100), nullptr, EndAtOnceProc, 42), 42);
    EXPECT_EQ(DialogBoxParamA(module, "ERRORBOX", nullptr, EndAtOnceProc, 7), 7);
    // An id the module does not hold gives 0, as does the cut template on the next line.
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(999), nullptr, EndAtOnceProc, 42), 0);
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(101), nullptr, EndAtOnceProc, 42), 0);
    EXPECT_EQ(CreateDialogParamW(module, MAKEINTRESOURCEW(101), nullptr, EndAtOnceProc, 0), nullptr);

    // With lParam 0 the procedure leaves the dialog open, so its windows can be inspected.
    HWND dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(100), nullptr, EndAtOnceProc, 0);
    ASSERT_NE(dialog, nullptr);
    WCHAR text[8] = {};
    GetWindowTextW(dialog, text, 8);
    EXPECT_EQ(std::u16string(text), u"Res");
    GetClassNameW(dialog, text, 8);
    // The 8-unit buffer cuts the class name to seven characters.
    EXPECT_EQ(std::u16string(text), u"Resourc"); // the template's class
    GetWindowTextW(GetDlgItem(dialog, 1), text, 8);
    // The item was created from the title "&OK" but reads back as "OK".
    EXPECT_EQ(std::u16string(text), u"OK");
    DestroyWindow(dialog);
    FreeLibrary(module);
}
