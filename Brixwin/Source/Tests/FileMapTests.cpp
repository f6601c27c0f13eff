/*
 * Tests file mapping on top of BrixFileFixture. A file written with Put is opened by its bare name
 * and mapped, then its bytes are checked again through Contents once views have been written and
 * unmapped. The first test checks three things: writable access reaches the file, FILE_MAP_COPY
 * changes stay private, and views outlive the mapping handle. The second test maps memory with no
 * file behind it and probes view offsets, shared view addresses and error codes.
 */
#include "BrixFileFixture.h"

#include <fileapi.h>

#include <cstring>

namespace file_map_tests
{
class FileMap : public BrixFileFixture
{
};

TEST_F(FileMap, WriteBitGivesSharedViewCopyGivesPrivate)
{
    Put("Temp/map.bin", "abcdefgh");
    HANDLE file = CreateFileW(u"map.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE map = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ASSERT_NE(map, nullptr);

    for (DWORD access : {DWORD(FILE_MAP_ALL_ACCESS), DWORD(FILE_MAP_READ | FILE_MAP_WRITE)})
    {
        auto* view = static_cast<char*>(MapViewOfFile(map, access, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        // The low bit of the access mask picks the letter, so the two passes can write different
        // letters. The FILE_MAP_READ | FILE_MAP_WRITE pass runs last and leaves the 'A' that the
        // copy check below expects.
        view[0] = char('A' + (access & 1)); // writable: this would fault on a read-only view
        EXPECT_TRUE(UnmapViewOfFile(view));
        EXPECT_EQ(Contents("Temp/map.bin")[0], char('A' + (access & 1)));
    }

    // A four-byte copy-on-write view: the write at index 1 shows through the view, but afterwards
    // the file still reads "Abcdefgh".
    auto* copy = static_cast<char*>(MapViewOfFile(map, FILE_MAP_COPY, 0, 0, 4));
    ASSERT_NE(copy, nullptr);
    copy[1] = 'Z';
    EXPECT_EQ(copy[1], 'Z');
    EXPECT_TRUE(UnmapViewOfFile(copy));
    EXPECT_EQ(Contents("Temp/map.bin"), "Abcdefgh");

    // Two views keep the mapping alive past CloseHandle; a view is unmapped once.
    auto* first = static_cast<char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
    auto* second = static_cast<char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Closing the mapping while both views exist must leave their memory readable.
    EXPECT_TRUE(CloseHandle(map));
    EXPECT_EQ(std::string(second, 8), "Abcdefgh");
    EXPECT_TRUE(UnmapViewOfFile(first));
    EXPECT_FALSE(UnmapViewOfFile(first));
    EXPECT_TRUE(UnmapViewOfFile(second));
    CloseHandle(file);
}

TEST_F(FileMap, MappingsWithoutFile)
{
    SetLastError(0);
    // With no file and a maximum size of 0 the mapping fails with ERROR_FILE_INVALID, while a
    // value that names no object fails with ERROR_INVALID_HANDLE.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_INVALID));
    EXPECT_EQ(CreateFileMappingW(reinterpret_cast<HANDLE>(0x1234), nullptr, PAGE_READWRITE, 0, 16, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    const DWORD size = 1 << 20;
    HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, "pipe");
    ASSERT_NE(map, nullptr);
    auto* view = static_cast<uint8_t*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // A new mapping of 1 << 20 = 1048576 bytes must read back as all zeros.
    EXPECT_EQ(std::count(view, view + size, 0), std::ptrdiff_t(size));
    auto* again = static_cast<uint8_t*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
    // A second whole view of the same mapping is expected at the same address as the first, so the
    // two share a single unmap.
    EXPECT_EQ(again, view);
    view[10] = 7;
    // A view at offset 10 starts at the byte written through the first view.
    auto* inner = static_cast<uint8_t*>(MapViewOfFile(map, FILE_MAP_READ, 0, 10, 0));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner[0], 7);
    // An offset equal to the size fails, and so does any offset with the high DWORD set (4 GiB and
    // up); both lie past a 1 MiB mapping.
    EXPECT_EQ(MapViewOfFile(map, FILE_MAP_READ, 0, size, 0), nullptr);
    EXPECT_EQ(MapViewOfFile(map, FILE_MAP_READ, 1, 0, 0), nullptr);
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(INVALID_HANDLE_VALUE, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    EXPECT_TRUE(UnmapViewOfFile(inner));
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(again)); // the same address, owned once
    EXPECT_TRUE(CloseHandle(map));
}
} // namespace file_map_tests
