/*
 * Tests the C runtime file layer that maps Windows-style paths such as C:\Vodir\Temp onto host
 * folders managed by BrixFileFixture: stdio streams and the standard stream table, stat, the
 * _findfirst family, directory creation and removal, and the working directory. The working
 * directory starts at C:\Vodir\Temp, so relative CRT paths and the fixture's Put, Contents and
 * Host calls with Temp/... reach the same files. Each check pairs a return value with the errno
 * the call leaves, and several records are prefilled with a byte pattern to show what a failing
 * call zeroes or leaves untouched.
 */
#include "BrixFileFixture.h"

#include <brixwin_io.h>
#include <brixwin_stdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace crt_file_tests
{
class CRTFiles : public BrixFileFixture
{
  protected:
    // The names _findfirst/_findnext hand out for a pattern, or the errno-free -1 as an empty list.
    static std::vector<std::string> Find(const char* pattern)
    {
        std::vector<std::string> names;
        _finddata64i32_t record{};
        const intptr_t handle = _findfirst(pattern, &record);
        if (handle == -1)
            return names;
        // _findfirst supplies the first record, so the do-while stores it before any _findnext;
        // the loop stops at the first nonzero result and the handle is closed once.
        do
            names.emplace_back(record.name);
        while (_findnext(handle, &record) == 0);
        EXPECT_EQ(_findclose(handle), 0);
        return names;
    }
};

TEST_F(CRTFiles, StreamsAndTheStandardStreamTable)
{
    // Each call returns the same table; entry 2 holds stderr, and a pointer to an entry works as a
    // FILE* with descriptor 2.
    BrixIobEntry* table = __iob_func();
    ASSERT_EQ(__iob_func(), table);
    EXPECT_EQ(table[2].stream, static_cast<void*>(brixwin_stderr));
    auto* errorEntry = reinterpret_cast<FILE*>(&table[2]);
    EXPECT_EQ(brixwin_fileno(errorEntry), 2);
    EXPECT_EQ(brixwin_fileno(brixwin_stdin), 0);
    EXPECT_EQ(brixwin_fprintf(errorEntry, "%s", ""), 0); // no text: nothing written
    // Writing nothing also sets errno to EINVAL.
    EXPECT_EQ(errno, EINVAL);

    struct NullCase
    {
        const char* what;
        int result;
        int expected;
    };
    char buffer[16];
    // errno is cleared first; brace initialisers run in the order written, so the calls below
    // happen in listed order before the one errno check.
    errno = 0;
    const NullCase nulls[] = {
        {"fputs", brixwin_fputs("x", nullptr), EINVAL},
        {"fprintf", brixwin_fprintf(nullptr, "x"), EINVAL},
        {"fgetc", brixwin_fgetc(nullptr), -1},
        {"ungetc", brixwin_ungetc('x', nullptr), -1},
        {"fileno", brixwin_fileno(nullptr), -1},
        {"feof", brixwin_feof(nullptr), 0},
        {"fgets", brixwin_fgets(buffer, 16, nullptr) == nullptr ? 0 : 1, 0},
        {"fwrite", int(brixwin_fwrite("x", 1, 1, nullptr)), 0},
        {"fclose", brixwin_fclose(nullptr), 0},
    };
    for (const NullCase& c : nulls)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(errno, EINVAL);

    // Formatted output counts bytes of the multibyte text.
    FILE* out = brixwin_fopen("C:\\Vodir\\Temp\\out.txt", "w");
    ASSERT_NE(out, nullptr);
    // New streams get descriptors after the three standard ones.
    EXPECT_GE(brixwin_fileno(out), 3);
    // The count is in bytes: "42-" is 3, the %s argument is 5 bytes and the newline 1, giving 9.
    EXPECT_EQ(brixwin_fprintf(out, "%d-%s\n", 42, "\xC3\xA9t\xC3\xA9"), 9);
    EXPECT_GE(brixwin_fputs("tail", out), 0);
    EXPECT_EQ(brixwin_fwrite("!", 1, 1, out), 1u);
    EXPECT_EQ(brixwin_fclose(out), 0);
    EXPECT_EQ(Contents("Temp/out.txt"), "42-\xC3\xA9t\xC3\xA9\ntail!");

    // The relative name resolves against the working directory and opens the file just written.
    FILE* in = brixwin_fopen("out.txt", "r");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(brixwin_fgets(buffer, sizeof(buffer), in), nullptr);
    EXPECT_STREQ(buffer, "42-\xC3\xA9t\xC3\xA9\n");
    // The pushed-back character is read first; reading to the end then sets end-of-file without an
    // error flag.
    EXPECT_EQ(brixwin_ungetc('Z', in), 'Z');
    EXPECT_EQ(brixwin_fgetc(in), 'Z');
    while (brixwin_fgetc(in) != -1)
    {
    }
    EXPECT_NE(brixwin_feof(in), 0);
    EXPECT_EQ(brixwin_ferror(in), 0);
    brixwin_fclose(in);
}

TEST_F(CRTFiles, StatRecords)
{
    _stat64i32 record;
    // Prefilled so the failing stat is seen zeroing the whole record.
    std::memset(&record, 0xAB, sizeof(record));
    errno = 0;
    EXPECT_EQ(brixwin_stat("C:\\Vodir\\Temp\\missing.txt", &record), -1);
    EXPECT_EQ(errno, ENOENT);
    const _stat64i32 zero{};
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof(record)), 0);

    Put("Temp/five.txt", "12345");
    ASSERT_EQ(brixwin_stat("five.txt", &record), 0);
    EXPECT_EQ(record.st_size, 5);
    EXPECT_EQ(record.st_mode & S_IFMT, S_IFREG);
    EXPECT_GT(record.st_mtime, 1500000000);
    EXPECT_NE(record.st_nlink, 0);

    ASSERT_EQ(brixwin_stat("C:\\Vodir\\Temp", &record), 0);
    EXPECT_EQ(record.st_mode & S_IFMT, S_IFDIR);
    EXPECT_EQ(brixwin_stat("C:\\..\\..", &record), -1); // the drive root, which no host folder backs here
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(CRTFiles, FindRecordsListAFolder)
{
    Put("Temp/b.txt", "bb");
    Put("Temp/a.txt", "a");
    Put("Temp/c.dat", "");
    // Names come back sorted whatever the creation order, and "*" also lists "." and "..".
    EXPECT_EQ(Find("C:\\Vodir\\Temp\\*.txt"), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Find("*"), (std::vector<std::string>{".", "..", "a.txt", "b.txt", "c.dat"}));

    _finddata64i32_t record{};
    const intptr_t handle = _findfirst("b.txt", &record);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(record.attrib, 0u); // a plain file: FILE_ATTRIBUTE_NORMAL reads as 0
    EXPECT_EQ(record.size, 2u);
    EXPECT_GT(record.time_write, 1500000000);
    // At the end _findnext returns -1 and leaves the record holding the last entry.
    EXPECT_EQ(_findnext(handle, &record), -1);
    EXPECT_STREQ(record.name, "b.txt"); // untouched at the end
    EXPECT_EQ(_findclose(handle), 0);

    // With no match _findfirst returns -1 without setting errno or writing the record; closing -1
    // fails with EINVAL.
    std::memset(&record, 0x5A, sizeof(record));
    errno = 0;
    EXPECT_EQ(_findfirst("C:\\Vodir\\Temp\\*.none", &record), -1);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(record.attrib, 0x5A5A5A5Au);
    EXPECT_EQ(_findclose(-1), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(CRTFiles, MakeAndRemoveDirectories)
{
    // Each result with the errno right after its call.
    const auto outcome = [](int result) { return std::pair<int, int>(result, result == 0 ? 0 : errno); };
    const std::pair<const char*, std::pair<int, int>> made[] = {
        {"new", outcome(brixwin_mkdir("sub"))},
        {"existing", outcome(brixwin_mkdir("sub"))},
        {"missing parent", outcome(brixwin_mkdir("C:\\Vodir\\Temp\\none\\sub"))},
        {"nested", outcome(brixwin_mkdir("sub\\inner"))},
    };
    const std::pair<int, int> expected[] = {{0, 0}, {-1, EEXIST}, {-1, ENOENT}, {0, 0}};
    for (size_t i = 0; i < std::size(made); ++i)
        EXPECT_EQ(made[i].second, expected[i]) << made[i].first;
    EXPECT_TRUE(Host("Temp/sub/inner").IsDirectory());

    Put("Temp/sub/file.txt", "x");
    const std::pair<const char*, int> refused[] = {
        {"sub", ENOTEMPTY}, {"sub\\file.txt", ENOTDIR}, {"C:\\Vodir\\Temp\\gone", ENOENT}};
    for (const auto& [path, error] : refused)
    {
        errno = 0;
        EXPECT_EQ(brixwin_rmdir(path), -1) << path;
        EXPECT_EQ(errno, error) << path;
    }
    EXPECT_TRUE(Host("Temp/sub/file.txt").IsFile()); // nothing deleted
    EXPECT_TRUE(Host("Temp/sub/inner").IsDirectory());

    // An empty folder is removed; the wide-character variants create and remove a folder the same
    // way.
    EXPECT_EQ(brixwin_rmdir("sub\\inner"), 0);
    EXPECT_FALSE(Host("Temp/sub/inner").Exists());
    EXPECT_EQ(brixwin_wmkdir(u"C:\\Vodir\\Temp\\wide"), 0);
    EXPECT_EQ(brixwin_wrmdir(u"C:\\Vodir\\Temp\\wide"), 0);
}

TEST_F(CRTFiles, ChangeAndReadTheWorkingDirectory)
{
    ASSERT_EQ(NFile(Host("Temp/Games")).CreateDirectory(), kNoErr);
    EXPECT_EQ(brixwin_chdir("Games"), 0);
    char buffer[64];
    ASSERT_NE(brixwin_getcwd(buffer, sizeof(buffer)), nullptr);
    EXPECT_STREQ(buffer, "C:\\Vodir\\Temp\\Games");

    errno = 0;
    // A 3-byte buffer is too short and gives ERANGE; a null buffer with size 0 returns a malloc'd
    // copy that the caller frees.
    EXPECT_EQ(brixwin_getcwd(buffer, 3), nullptr);
    EXPECT_EQ(errno, ERANGE);
    char* copy = brixwin_getcwd(nullptr, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "C:\\Vodir\\Temp\\Games");
    std::free(copy);

    // Missing folders, files and folders the process may not enter leave the directory as it was.
    Put("Temp/plain.txt", "x");
    ASSERT_EQ(NFile(Host("Temp/locked")).CreateDirectory(), kNoErr);
    // Mode 0 makes chdir fail with EACCES; the mode is set back to 0700 once the refusals are
    // checked.
    ASSERT_EQ(chmod(Host("Temp/locked").GetPathUTF8().c_str(), 0), 0);
    const std::pair<const char*, int> refused[] = {{"C:\\Vodir\\Temp\\none", ENOENT},
                                                   {"C:\\Vodir\\Temp\\plain.txt", ENOENT},
                                                   {"C:\\Vodir\\Temp\\locked", EACCES}};
    for (const auto& [path, error] : refused)
    {
        errno = 0;
        EXPECT_EQ(brixwin_chdir(path), -1) << path;
        EXPECT_EQ(errno, error) << path;
    }
    chmod(Host("Temp/locked").GetPathUTF8().c_str(), 0700);
    EXPECT_STREQ(brixwin_getcwd(buffer, sizeof(buffer)), "C:\\Vodir\\Temp\\Games");

    EXPECT_EQ(brixwin_wchdir(u"C:\\"), 0);
    EXPECT_STREQ(brixwin_getcwd(buffer, sizeof(buffer)), "C:\\"); // a drive root keeps its backslash
}
} // namespace crt_file_tests
