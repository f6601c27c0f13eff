/*
 * Checks NFileHandleAsync on files in a per-test folder. Each transfer is started with a
 * completion callback, and RunTransfer turns that callback into a blocking wait through a promise;
 * if the start is refused, it returns the start status instead. The tests cover reads and writes
 * at offsets, a short read at the end, start errors that never call back, and a moved or destroyed
 * handle waiting for the transfers still in flight.
 */
#include "NFileHandleAsync.h"
#include "NFilesTestFolder.h"

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using NFileHandleAsyncTest = NFilesTestFolder;

namespace
{
struct Result
{
    NStatus status;
    uint64_t numBytes;
};

// Starts a transfer and waits for its completion.
template <typename StartFn> Result RunTransfer(StartFn start)
{
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    NStatus started = start(
        [promise](NStatus status, uint64_t numBytes) {
            promise->set_value({status, numBytes});
        });
    // A refused start never calls the callback, so the start status is returned with zero bytes
    // instead of waiting on the future.
    if (started != kNoErr)
        return {started, 0};
    return future.get();
}
} // namespace

TEST_F(NFileHandleAsyncTest, ReadsAndWritesAtOffsets)
{
    NFile file = Child("a");
    ASSERT_EQ(file.SetData(Bytes("0123456789")), kNoErr);
    NFileHandleAsync handle;
    ASSERT_EQ(handle.Open(file, NFilePermission::ReadWrite), kNoErr);
    EXPECT_EQ(handle.GetSize(), 10u);

    char buffer[16] = {};
    // The arguments are callback, byte count, buffer and offset: 4 bytes from offset 3 of
    // "0123456789" give "3456".
    Result r = RunTransfer([&](auto done) { return handle.ReadAsync(done, 4, buffer, 3); });
    EXPECT_EQ(r.status, kNoErr);
    EXPECT_EQ(std::string(buffer, r.numBytes), "3456");

    // 8 bytes from offset 6 leave only 4 to read, "6789", and the short read reports
    // kNErrExhausted.
    r = RunTransfer([&](auto done) { return handle.ReadAsync(done, 8, buffer, 6); });
    EXPECT_EQ(r.status, kNErrExhausted);
    EXPECT_EQ(std::string(buffer, r.numBytes), "6789");

    // Writing at 12 in a 10-byte file leaves bytes 10 and 11 as zeros, as the final file contents
    // show.
    r = RunTransfer([&](auto done) { return handle.WriteAsync(done, 3, "abc", 12); });
    EXPECT_EQ(r.status, kNoErr);
    EXPECT_EQ(r.numBytes, 3u);
    EXPECT_EQ(handle.Close(), kNoErr);
    EXPECT_EQ(Text(file.GetData()), std::string("0123456789\0\0abc", 15));
}

TEST_F(NFileHandleAsyncTest, ErrorsThatKeepATransferFromStarting)
{
    NFile file = Child("b");
    ASSERT_EQ(file.SetData(Bytes("xyz")), kNoErr);
    char buffer[4] = {};
    bool called = false;
    auto done = [&](NStatus, uint64_t) { called = true; };

    NFileHandleAsync handle;
    EXPECT_EQ(handle.ReadAsync(done, 1, buffer, 0), kNErrParam); // not open
    EXPECT_EQ(handle.Open(Child("missing")), kNErrNotFound);
    ASSERT_EQ(handle.Open(file, NFilePermission::Read), kNoErr);
    EXPECT_EQ(handle.ReadAsync(done, 1, buffer, -1), kNErrParam);
    EXPECT_EQ(handle.ReadAsync(done, 1, nullptr, 0), kNErrParam);
    EXPECT_EQ(handle.WriteAsync(done, 1, "q", 0), kNErrPermission);
    // Wait lets any transfer finish before checking that none of the refused starts called back.
    handle.Wait();
    EXPECT_FALSE(called);
}

TEST_F(NFileHandleAsyncTest, ManyTransfersAndCloseWaitsForThem)
{
    NFile file = Child("c");
    std::string contents(64 * 1024, '\0');
    for (size_t i = 0; i < contents.size(); i++)
        contents[i] = char(i % 251);
    ASSERT_EQ(file.SetData(Bytes(contents)), kNoErr);

    constexpr size_t kChunk = 4096;
    std::vector<char> copy(contents.size());
    std::atomic<int> succeeded{0};
    {
        NFileHandleAsync handle;
        ASSERT_EQ(handle.Open(file), kNoErr);
        for (size_t offset = 0; offset < contents.size(); offset += kChunk)
        {
            // 64 KiB in 4096-byte chunks puts sixteen reads in flight at once, each into its own
            // slice of copy; succeeded counts those that finish with a full chunk.
            ASSERT_EQ(handle.ReadAsync([&](NStatus status, uint64_t n)
                                       { succeeded += status == kNoErr && n == kChunk; },
                                       kChunk, copy.data() + offset, int64_t(offset)),
                      kNoErr);
        }
        // A moved handle carries the transfers in flight; destruction waits for them.
        NFileHandleAsync moved(std::move(handle));
        EXPECT_FALSE(handle.IsOpen());
        EXPECT_TRUE(moved.IsOpen());
    }
    // Leaving the block destroyed moved, which waited for all sixteen reads, so every callback has
    // run by here.
    EXPECT_EQ(succeeded.load(), int(contents.size() / kChunk));
    EXPECT_EQ(std::string(copy.begin(), copy.end()), contents);
}
