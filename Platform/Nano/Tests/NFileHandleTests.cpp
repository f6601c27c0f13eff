/*
 * Checks the synchronous NFileHandle: which files Open accepts, and reads and writes placed from
 * the start, from the current mark or from the end. It also checks how permissions limit transfers
 * and that a moved-from handle is left closed. Read and Write report the bytes moved through their
 * third argument and leave the position just past those bytes.
 */
#include "NFileHandle.h"
#include "NFilesTestFolder.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

using NFileHandleTest = NFilesTestFolder;

TEST_F(NFileHandleTest, OpenRules)
{
    NFileHandle handle;
    EXPECT_EQ(handle.Open(Child("missing")), kNErrNotFound);
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_EQ(handle.Open(mFolder), kNErrParam);
    EXPECT_EQ(handle.Open(NFile()), kNErrParam);

    NFile created = Child("new/dir/file.bin");
    EXPECT_EQ(handle.Open(created, NFilePermission::ReadWrite, true), kNoErr);
    EXPECT_TRUE(handle.IsOpen());
    EXPECT_EQ(handle.GetFile(), created);
    EXPECT_TRUE(created.IsFile());
    EXPECT_EQ(handle.Close(), kNoErr);
    EXPECT_FALSE(handle.IsOpen());
}

TEST_F(NFileHandleTest, ReadWriteAndPositions)
{
    NFile file = Child("f");
    ASSERT_EQ(file.SetData(Bytes("0123456789")), kNoErr);
    NFileHandle handle;
    ASSERT_EQ(handle.Open(file, NFilePermission::ReadWrite), kNoErr);
    EXPECT_EQ(handle.GetSize(), 10u); // opened without truncation

    char buffer[16] = {};
    uint64_t done = 0;
    EXPECT_EQ(handle.Read(4, buffer, done), kNoErr);
    EXPECT_EQ(std::string(buffer, done), "0123");
    EXPECT_EQ(handle.GetPosition(), 4u);

    struct Case
    {
        int64_t offset;
        NFilePosition origin;
        uint64_t size;
        NStatus status;
        const char* bytes;
        uint64_t position;
    };
    // The cases run in order, each starting where the previous one left the position. After the
    // first read ends at 4, an offset of 1 from the mark reads from 5 and ends at 7. An offset of
    // -3 from the end of the 10-byte file then reads from 7 and ends at 9. Seeking to 20, past the
    // end, is allowed but reads nothing.
    const Case cases[] = {
        {1, kNPositionFromMark, 2, kNoErr, "56", 7},
        {-3, kNPositionFromEnd, 2, kNoErr, "78", 9},
        {2, kNPositionFromStart, 3, kNoErr, "234", 5},
        {-2, kNPositionFromEnd, 5, kNErrExhausted, "89", 10}, // short read at the end
        {20, kNPositionFromStart, 1, kNErrExhausted, "", 20},
        {-1, kNPositionFromStart, 1, kNErrParam, "", 20}, // before the start: refused, position kept
        {0, NFilePosition(7), 1, kNErrParam, "", 20},
    };
    for (const Case& c : cases)
    {
        std::memset(buffer, 0, sizeof(buffer));
        EXPECT_EQ(handle.Read(c.size, buffer, done, c.offset, c.origin), c.status) << c.offset;
        EXPECT_EQ(std::string(buffer, done), c.bytes) << c.offset;
        EXPECT_EQ(handle.GetPosition(), c.position) << c.offset;
    }

    // The write at 8 replaces "89" and grows the file to 11 bytes, "01234567abc", leaving the
    // position at 11.
    EXPECT_EQ(handle.Write(3, "abc", done, 8, kNPositionFromStart), kNoErr);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(handle.GetPosition(), 11u);
    EXPECT_EQ(handle.SetPosition(-1, kNPositionFromMark), kNoErr);
    EXPECT_EQ(handle.GetPosition(), 10u);
    // From the end of the 11-byte file, -12 would land before the start, so it is refused.
    EXPECT_EQ(handle.SetPosition(-12, kNPositionFromEnd), kNErrParam);
    EXPECT_EQ(handle.SetSize(4), kNoErr);
    EXPECT_EQ(handle.Flush(), kNoErr);
    handle.Close();
    EXPECT_EQ(Text(file.GetData()), "0123");
}

TEST_F(NFileHandleTest, PermissionsLimitTransfers)
{
    NFile file = Child("p");
    ASSERT_EQ(file.SetData(Bytes("abc")), kNoErr);
    uint64_t done = 0;
    char buffer[8] = {};

    NFileHandle reader;
    ASSERT_EQ(reader.Open(file, NFilePermission::Read), kNoErr);
    EXPECT_EQ(reader.Write(1, "x", done), kNErrPermission);

    // A write-only handle appends, whatever the offset.
    NFileHandle appender;
    ASSERT_EQ(appender.Open(file, NFilePermission::Write), kNoErr);
    EXPECT_EQ(appender.Read(1, buffer, done), kNErrPermission);
    // The offset 0 is ignored: the two bytes land after "abc" and the position ends at 5.
    EXPECT_EQ(appender.Write(2, "de", done, 0, kNPositionFromStart), kNoErr);
    EXPECT_EQ(appender.GetPosition(), 5u);
    EXPECT_EQ(Text(file.GetData()), "abcde");

    // The moved-from handle is empty; the new one carries on.
    NFileHandle moved(std::move(reader));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(moved.Read(5, buffer, done, 0, kNPositionFromStart, kNFileFlagNoCache), kNoErr);
    EXPECT_EQ(std::string(buffer, done), "abcde");
    // reader handed its open file to moved, so it now refuses reads with kNErrParam.
    EXPECT_EQ(reader.Read(1, buffer, done), kNErrParam);
}
