/*
 * Exercises the emulated Win32 file calls: CreateFileW dispositions and their last errors,
 * creation under missing folders, reading, writing and seeking, overlapped reads finished by event
 * or completion routine, copy, move and delete, and attributes and full-path expansion. Relative
 * names resolve against C:\\Vodir\\Temp, which the fixture maps to the host folder "Temp", so
 * results are checked on the host side through Host and Contents. Many steps first seed the last
 * error with 0 or 1234, which tells a call that set the error apart from one that left it alone.
 */
#include "BrixFileFixture.h"

#include <fileapi.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace file_api_tests
{
class FileAPI : public BrixFileFixture
{
  protected:
    // Opens with no sharing, no security attributes and no template, and asks for read and write
    // access unless told otherwise.
    HANDLE Open(const char16_t* path, DWORD disposition, DWORD access = GENERIC_READ | GENERIC_WRITE,
                DWORD flags = 0)
    {
        return CreateFileW(path, access, 0, nullptr, disposition, flags, nullptr);
    }
};

TEST_F(FileAPI, DispositionsAndTheirErrors)
{
    Put("Temp/old.txt", "old");
    ASSERT_EQ(NFile(Host("Temp/dir")).CreateDirectory(), kNoErr);
    const struct
    {
        const char16_t* path;
        DWORD disposition;
        DWORD flags;
        bool opens;
        DWORD error;
    } cases[] = {
        {u"old.txt", CREATE_NEW, 0, false, ERROR_INVALID_HANDLE},
        {u"old.txt", OPEN_ALWAYS, 0, true, ERROR_ALREADY_EXISTS},
        {u"missing.txt", OPEN_EXISTING, 0, false, ERROR_FILE_NOT_FOUND},
        {u"missing.txt", TRUNCATE_EXISTING, 0, false, ERROR_INVALID_HANDLE},
        {u"new.txt", OPEN_ALWAYS, 0, true, ERROR_SUCCESS},
        {u"dir", OPEN_EXISTING, 0, false, ERROR_INVALID_HANDLE},
        {u"dir", OPEN_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS, false, ERROR_INVALID_HANDLE},
        {u"\\\\.\\COM1", OPEN_EXISTING, 0, false, 1234}, // refused without a last error
    };
    // The error is seeded with 1234 before each case, so a case that never sets it, such as COM1,
    // still reads 1234 afterwards.
    for (const auto& c : cases)
    {
        SetLastError(1234);
        HANDLE h = Open(c.path, c.disposition, GENERIC_READ | GENERIC_WRITE, c.flags);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << NString(c.path).GetUTF8();
        EXPECT_EQ(GetLastError(), c.error) << NString(c.path).GetUTF8();
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    // No case above altered old.txt; OPEN_ALWAYS on an existing file keeps its contents.
    EXPECT_EQ(Contents("Temp/old.txt"), "old");

    SetLastError(1234);
    // A directory opened for reading with backup semantics gives a null handle rather than
    // INVALID_HANDLE_VALUE, and resets the error to success.
    EXPECT_EQ(Open(u"dir", OPEN_EXISTING, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));

    // CREATE_ALWAYS on an existing file empties it, and here reports ERROR_SUCCESS.
    HANDLE h = Open(u"C:\\Vodir\\Temp\\old.txt", CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);

    // Old.txt is rewritten so that TRUNCATE_EXISTING has something to empty.
    Put("Temp/old.txt", "old");
    h = Open(u"old.txt", TRUNCATE_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(Contents("Temp/old.txt"), "");

    // Append alone positions at the end; GENERIC_WRITE alone does not truncate.
    Put("Temp/log.txt", "abc");
    h = Open(u"log.txt", OPEN_EXISTING, FILE_APPEND_DATA);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "de", 2, &written, nullptr));
    CloseHandle(h);
    h = Open(u"log.txt", OPEN_EXISTING, GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(h, "X", 1, &written, nullptr));
    CloseHandle(h);
    // "abc" plus the appended "de" gives "abcde". The plain write handle then starts at offset 0
    // and overwrites only the first byte, which gives "Xbcde".
    EXPECT_EQ(Contents("Temp/log.txt"), "Xbcde");

    // Compressed files are read-only.
    Put("Gz/x.bin", NTestGzip("zipped"));
    SetLastError(0);
    // Host folder "Gz" is reached as C:\\Gz, and a read-write open of the gzip data there fails
    // with ERROR_INVALID_HANDLE.
    EXPECT_EQ(Open(u"C:\\Gz\\x.bin", OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(FileAPI, CreatingInAMissingFolderFailsAndMakesNothing)
{
    ASSERT_EQ(NFile(Host("Temp/there")).CreateDirectory(), kNoErr);
    Put("Temp/a.txt", "source");
    // Each creating disposition is tried against a missing folder and then against one that
    // exists. The file made is deleted at the end of each round so that CREATE_NEW can succeed on
    // its turn.
    for (DWORD disposition : {DWORD(CREATE_NEW), DWORD(CREATE_ALWAYS), DWORD(OPEN_ALWAYS)})
    {
        SetLastError(0);
        EXPECT_EQ(Open(u"gone\\deeper\\f.txt", disposition), INVALID_HANDLE_VALUE) << disposition;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND)) << disposition;
        EXPECT_FALSE(Host("Temp/gone").Exists()) << disposition;

        // The same into a folder that exists.
        HANDLE h = Open(u"there\\f.txt", disposition);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << disposition;
        CloseHandle(h);
        EXPECT_TRUE(Host("Temp/there/f.txt").IsFile());
        ASSERT_EQ(NFile(Host("Temp/there/f.txt")).Delete(), kNoErr);
    }

    SetLastError(0);
    // CopyFileW reports the missing target folder the same way and does not create it.
    EXPECT_FALSE(CopyFileW(u"a.txt", u"gone\\a.txt", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(Host("Temp/gone").Exists());
    EXPECT_TRUE(CopyFileW(u"a.txt", u"there\\a.txt", FALSE));
    EXPECT_EQ(Contents("Temp/there/a.txt"), "source");

    WCHAR name[MAX_PATH] = {};
    SetLastError(0);
    EXPECT_EQ(GetTempFileNameW(u"gone", u"tmp", 0, name), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(Host("Temp/gone").Exists());
    // With unique 0 the call picks number 1, creates the file, and builds the name from the prefix
    // and the number.
    EXPECT_EQ(GetTempFileNameW(u"there", u"tmp", 0, name), 1u);
    EXPECT_TRUE(Host("Temp/there/tmp0001.TMP").IsFile());

    // Moving into a missing folder was refused already and still is.
    EXPECT_FALSE(MoveFileW(u"a.txt", u"gone\\a.txt"));
    EXPECT_FALSE(Host("Temp/gone").Exists());
    EXPECT_TRUE(Host("Temp/a.txt").IsFile());
}

// The file pointer stands at 10 after the write, which every FILE_CURRENT and FILE_END seek below
// starts from.
TEST_F(FileAPI, ReadWriteSeek)
{
    HANDLE h = Open(u"data.bin", CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &count, nullptr));
    EXPECT_EQ(count, 10u);

    const struct
    {
        LONG distance;
        DWORD method;
        DWORD result;
        DWORD error;
    } seeks[] = {
        {-1, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {-11, FILE_END, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {-20, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {-4, FILE_END, 6, 0},
        {100, FILE_BEGIN, 100, 0}, // beyond the end is allowed
        {2, FILE_BEGIN, 2, 0},
    };
    for (const auto& s : seeks)
    {
        // A successful seek must leave the error at 0, which this reset makes visible.
        SetLastError(0);
        EXPECT_EQ(SetFilePointer(h, s.distance, nullptr, s.method), s.result) << s.distance;
        EXPECT_EQ(GetLastError(), s.error) << s.distance;
    }
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(h, buffer, 3, &count, nullptr));
    // The last seek set the pointer to 2, so three bytes read give "234".
    EXPECT_EQ(std::string(buffer, count), "234");

    // An OVERLAPPED on a synchronous handle names the read's offset, all 64 bits of it.
    OVERLAPPED at{};
    at.Offset = 7;
    // The read starts at offset 7 and returns only the 3 bytes left ("789"), not the 16 asked for.
    ASSERT_TRUE(ReadFile(h, buffer, 16, &count, &at));
    EXPECT_EQ(std::string(buffer, count), "789");
    // OffsetHigh 1 makes the offset 2^32 + 7, which is past the end, so nothing is read. The
    // pointer is still moved to that offset, as the SetFilePointerEx query shows.
    at.OffsetHigh = 1;
    ASSERT_TRUE(ReadFile(h, buffer, 16, &count, &at));
    EXPECT_EQ(count, 0u);
    LARGE_INTEGER position{};
    EXPECT_TRUE(SetFilePointerEx(h, LARGE_INTEGER{}, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, (int64_t(1) << 32) | 7);

    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    // Setting the end at 4 cuts the file to "0123".
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(Contents("Temp/data.bin"), "0123");

    SetLastError(0);
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // A null handle to SetFilePointerEx reports ERROR_INVALID_PARAMETER, not ERROR_INVALID_HANDLE.
    EXPECT_FALSE(SetFilePointerEx(nullptr, LARGE_INTEGER{}, nullptr, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// Filled by FileApiCompletion. The error starts at 99, so a routine that never ran can be told
// apart from one that reported success.
struct ApcResult
{
    DWORD error = 99;
    DWORD count = 0;
    int calls = 0;
} gFileApiApcResult;

// Stores what the read reported and counts the calls, so the test can check the routine ran
// exactly once.
void WINAPI FileApiCompletion(DWORD error, DWORD count, LPOVERLAPPED)
{
    gFileApiApcResult.error = error;
    gFileApiApcResult.count = count;
    ++gFileApiApcResult.calls;
}

TEST_F(FileAPI, OverlappedReadsCompleteThroughEventOrApc)
{
    Put("Temp/over.bin", std::string(100, 'x'));
    HANDLE h = Open(u"over.bin", OPEN_EXISTING, GENERIC_READ, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    char buffer[100];

    // No OVERLAPPED: FALSE, last error untouched.
    SetLastError(1234);
    // With neither a count pointer nor an OVERLAPPED, the read fails and does not touch the last
    // error.
    EXPECT_FALSE(ReadFile(h, buffer, 10, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), 1234u);

    const struct
    {
        DWORD offset;
        DWORD internal;
        DWORD count;
    } reads[] = {{60, ERROR_SUCCESS, 40}, {100, ERROR_HANDLE_EOF, 0}, {500, ERROR_HANDLE_EOF, 0}};
    for (const auto& r : reads)
    {
        OVERLAPPED ov{};
        ov.Offset = r.offset;
        ov.hEvent = event;
        // On this handle every read returns FALSE with ERROR_IO_PENDING, even past the end. The
        // outcome arrives later in ov.Internal.
        EXPECT_FALSE(ReadFile(h, buffer, 100, nullptr, &ov));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
        ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(ov.Internal, r.internal) << r.offset;
        // Asked twice, the same answer.
        for (int ask = 0; ask < 2; ++ask)
        {
            DWORD count = 1234;
            // GetOverlappedResult returns TRUE only for a successful read, and copies the stored
            // status into the last error and the byte count into count.
            EXPECT_EQ(GetOverlappedResult(h, &ov, &count, TRUE), r.internal == ERROR_SUCCESS) << r.offset;
            EXPECT_EQ(GetLastError(), r.internal);
            EXPECT_EQ(count, r.count);
        }
    }

    // With a completion routine, the routine runs when this thread next waits alertably.
    gFileApiApcResult = ApcResult();
    OVERLAPPED ov{};
    ov.Offset = 90;
    // 50 bytes asked for at offset 90 of a 100-byte file gives 10 bytes to the routine.
    ASSERT_TRUE(ReadFileEx(h, buffer, 50, &ov, FileApiCompletion));
    // Alertable sleeps let the routine run, waiting at most 500 × 10 ms before giving up.
    for (int i = 0; i < 500 && gFileApiApcResult.calls == 0; ++i)
        SleepEx(10, TRUE);
    EXPECT_EQ(gFileApiApcResult.calls, 1);
    EXPECT_EQ(gFileApiApcResult.error, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(gFileApiApcResult.count, 10u);

    CloseHandle(event);
    CloseHandle(h);
}

TEST_F(FileAPI, CopyMoveDelete)
{
    Put("Temp/a.txt", "source");
    Put("Temp/b.txt", "target");
    SetLastError(0);
    // With the fail-if-exists flag TRUE, an existing target is refused with ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(CopyFileW(u"a.txt", u"b.txt", TRUE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CopyFileW(u"none.txt", u"b.txt", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(CopyFileW(u"a.txt", u"b.txt", FALSE));
    EXPECT_EQ(Contents("Temp/b.txt"), "source");

    // A source that cannot be read (a socket): the copy fails and the old target stays, with no stray copy.
    Put("Temp/b.txt", "target");
    const std::string socketPath = Host("Temp/sock").GetPathUTF8();
    // Binding an AF_UNIX socket at the host path puts an entry in Temp that the emulated copy can
    // find but not read.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    SetLastError(0);
    EXPECT_FALSE(CopyFileW(u"sock", u"b.txt", FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    close(fd);
    EXPECT_EQ(Contents("Temp/b.txt"), "target");
    // Exactly three entries in Temp show that the failed copy left no partial or temporary file
    // behind.
    EXPECT_EQ(Host("Temp").GetChildren().size(), 3u); // a.txt, b.txt, sock

    // Without MOVEFILE_REPLACE_EXISTING, an existing target is refused.
    EXPECT_FALSE(MoveFileW(u"a.txt", u"b.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExW(u"a.txt", u"b.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Contents("Temp/b.txt"), "source");
    EXPECT_FALSE(Host("Temp/a.txt").Exists());
    // Into the user's folder: another mapping.
    EXPECT_TRUE(MoveFileW(u"b.txt", u"C:\\Vodir\\Users\\Default\\b.txt"));
    EXPECT_EQ(Contents("User/b.txt"), "source");

    Put("Temp/full/x", "x");
    // DeleteFileW on a directory fails with ERROR_INVALID_FUNCTION and leaves it in place.
    EXPECT_FALSE(DeleteFileW(u"full"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    EXPECT_FALSE(DeleteFileW(u"gone.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(DeleteFileW(u"full\\x"));
    EXPECT_FALSE(Host("Temp/full/x").Exists());
}

TEST_F(FileAPI, AttributesAndFullPaths)
{
    Put("Temp/plain.txt", "12345");
    // An ordinary file reports FILE_ATTRIBUTE_NORMAL, and a folder reports
    // FILE_ATTRIBUTE_DIRECTORY alone.
    EXPECT_EQ(GetFileAttributesW(u"plain.txt"), DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Vodir\\Temp"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(u"nothing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    if (SetFileAttributesW(u"plain.txt", FILE_ATTRIBUTE_HIDDEN)) // where the host keeps the flag
    {
        EXPECT_EQ(GetFileAttributesW(u"plain.txt"), DWORD(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN));
    }
    // The hidden flag is cleared again, whether or not the host kept it.
    EXPECT_TRUE(SetFileAttributesW(u"plain.txt", FILE_ATTRIBUTE_NORMAL));

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(u"plain.txt", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);

    WCHAR buffer[64];
    LPWSTR filePart = nullptr;
    const std::u16string expected = u"C:\\Vodir\\Temp\\sub\\f.txt";
    // A buffer exactly as long as the path has no room for the terminator, so the call returns the
    // size it needs, length + 1. With room, it returns the length alone.
    EXPECT_EQ(GetFullPathNameW(u"sub\\.\\x\\..\\f.txt", DWORD(expected.size()), buffer, &filePart),
              expected.size() + 1);
    EXPECT_EQ(GetFullPathNameW(u"sub\\.\\x\\..\\f.txt", 64, buffer, &filePart), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
    // filePart points into the buffer at the last name of the path.
    EXPECT_EQ(std::u16string(filePart), u"f.txt");
    EXPECT_EQ(GetFullPathNameW(u"C:\\a\\..\\..", 64, buffer, nullptr), 0u);
}
} // namespace file_api_tests
