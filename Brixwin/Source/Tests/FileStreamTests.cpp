/*
 * Tests the stdio layer over CWFileStream. brixwin_fopen returns a FILE* that is the stream object
 * itself, so the tests cast it back to call members directly. The tests cover text-mode newline
 * folding and writes through a Windows-style path into the fixture's user folder. They also cover
 * compressed files that open only for reading, reads that stop before a partial element, rising
 * stream numbers and the errno mapping.
 */
#include "BrixFileFixture.h"
#include "Files/CWFileStream.h"

#include <brixwin_stdio.h>

#include <cerrno>

namespace file_stream_tests
{
class FileStream : public BrixFileFixture
{
};

TEST_F(FileStream, TextModeFoldsCRLF)
{
    Put("Temp/crlf.txt", "a\r\nb\rc");
    FILE* stream = brixwin_fopen("crlf.txt", "rt");
    ASSERT_NE(stream, nullptr);
    std::string read;
    for (int c; (c = brixwin_fgetc(stream)) != -1;)
        read += char(c);
    // Only the \r\n pair folds to \n; the lone \r before c is kept.
    EXPECT_EQ(read, "a\nb\rc");
    EXPECT_EQ(brixwin_fclose(stream), 0);

    EXPECT_EQ(brixwin_fopen("missing.txt", "r"), nullptr);
    FILE* written = brixwin_fopen("C:\\Vodir\\Users\\Default\\out.txt", "w");
    ASSERT_NE(written, nullptr);
    auto* object = reinterpret_cast<CWFileStream*>(written);
    EXPECT_EQ(object->Write("xyz", 1, 3), 3u);
    EXPECT_EQ(brixwin_fclose(written), 0);
    // The C:\Vodir\Users\Default path is expected to land in the fixture's User folder.
    EXPECT_EQ(Contents("User/out.txt"), "xyz");
}

TEST_F(FileStream, CompressedFilesOpenReadOnlyAndNumbersRise)
{
    Put("Gz/data.bin", NTestGzip("0123456789"));
    EXPECT_EQ(brixwin_fopen("C:\\Gz\\data.bin", "w"), nullptr);
    EXPECT_EQ(brixwin_fopen("C:\\Gz\\data.bin", "R"), nullptr);
    FILE* first = brixwin_fopen("C:\\Gz\\data.bin", "r, ccs=UTF-8");
    ASSERT_NE(first, nullptr);
    auto* stream = reinterpret_cast<CWFileStream*>(first);
    const int number = stream->GetNumber();
    EXPECT_GE(number, 3);
    EXPECT_EQ(stream->GetCharacter(), -1);
    EXPECT_EQ(stream->Write("x", 1, 1), 0u);

    char buffer[12] = {};
    EXPECT_EQ(brixwin_fread(buffer, 4, 3, first), 2u); // ten bytes: two whole elements
    EXPECT_EQ(std::string(buffer, 8), "01234567");
    // Reading up to the end sets the end-of-file flag without setting the error flag.
    EXPECT_NE(stream->EndOfFile(), 0);
    EXPECT_EQ(stream->Error(), 0);
    EXPECT_EQ(brixwin_fread(buffer, 2, 1, first), 1u); // the partial element was not consumed
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(brixwin_fclose(first), 0);

    FILE* second = brixwin_fopen("C:\\Gz\\data.bin", "r+");
    ASSERT_NE(second, nullptr);
    // Numbers keep rising after a close: the second open gets the next number, not the one just
    // freed.
    EXPECT_EQ(reinterpret_cast<CWFileStream*>(second)->GetNumber(), number + 1);
    brixwin_fclose(second);

    // BrixSetERRNO maps each negative code to the errno value it returns, and it also stores that
    // value in errno.
    EXPECT_EQ(BrixSetERRNO(-13), ENOENT);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(BrixSetERRNO(-16), EACCES);
    EXPECT_EQ(BrixSetERRNO(-8), EIO);

    CWFileStream* out = CWFileStream::GetCStdOut();
    EXPECT_EQ(out->GetNumber(), 1);
    // Closing standard output reports success, yet the same object keeps being returned
    // afterwards.
    EXPECT_EQ(out->Close(), 0);
    EXPECT_EQ(CWFileStream::GetCStdOut(), out);
}
} // namespace file_stream_tests
