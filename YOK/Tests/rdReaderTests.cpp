/*
 * Tests the asynchronous and synchronous readers over an in-memory file system that the fixture
 * installs. Requests are queued with a priority and served on a reader thread, lower numbers first
 * and in arrival order within a priority. A finished op reports its status once and then reads as
 * OpNone. Requests with an empty path and only a callback let a test hold the reader thread on a
 * pair of events, fixing the queue's contents before it moves on.
 */
#include "FileSystems/fsFacade.h"
#include "Readers/rdAsyncReader.h"
#include "crSync.h"

#include "YOKMemFS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rdReaderTests
{

using namespace YOK;

// Callback-only requests that record their order and thread; the first one can hold the reader thread.
struct Recorder
{
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<std::thread::id> threads;
    // entered is signalled by the holding callback once it runs, and release is signalled by the
    // test to let it go on.
    CSyncEvent entered{false};
    CSyncEvent release{false};
    // Set only after the callback has recorded, so a cancelling thread can tell whether the
    // callback was over.
    std::atomic<bool> finished{false};
};

struct Tag
{
    Recorder* recorder;
    std::string name;
    bool hold = false;
};

IAsyncReader::ReadCallbackRet rdRecord(const char*, unsigned long, unsigned long, void*, void* userData)
{
    Tag& tag = *static_cast<Tag*>(userData);
    if (tag.hold)
    {
        tag.recorder->entered.Signal();
        // Blocks the reader thread, and with it every queued request, until the test signals
        // release.
        EXPECT_TRUE(tag.recorder->release.Wait(10000));
    }
    {
        std::lock_guard<std::mutex> lock(tag.recorder->mutex);
        tag.recorder->order.push_back(tag.name);
        tag.recorder->threads.push_back(std::this_thread::get_id());
    }
    tag.recorder->finished = true;
    // CallbackKeep leaves OpDone for one later status query, unlike rdFinished, whose op reads as
    // OpNone at once.
    return IAsyncReader::CallbackKeep;
}

IAsyncReader::ReadCallbackRet rdFinished(const char*, unsigned long, unsigned long, void*, void*)
{
    return IAsyncReader::CallbackFinished;
}

// Polls until the operation leaves "pending" (bounded), answering its final status.
IAsyncReader::ReadOpStatus rdWait(IAsyncReader& reader, unsigned long op)
{
    // Bounded at 10000 polls about 1 ms apart, so a stuck op returns OpPending instead of hanging
    // the test.
    for (int i = 0; i < 10000; ++i)
    {
        const IAsyncReader::ReadOpStatus status = reader.GetOpStatus(op);
        if (status != IAsyncReader::OpPending)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return IAsyncReader::OpPending;
}

class Readers : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs = new YOKMemFS::MemFS;
        fs->AddFile("base/ten.bin", "0123456789");
        FS::Init(fs);
    }
    void TearDown() override { FS::Done(); }

    RCPtr<YOKMemFS::MemFS> fs;
};

TEST_F(Readers, HigherPriorityOvertakesQueuedReadsOnTheReaderThread)
{
    std::unique_ptr<IAsyncReader> reader(CreateYokAsyncReader("", 1));
    Recorder rec;
    Tag busy{&rec, "busy", true}, first{&rec, "p1 first"}, second{&rec, "p1 second"}, urgent{&rec, "p0"};
    const unsigned long busyOp = reader->ReadAsync("", 0, 0, nullptr, rdRecord, &busy, 0);
    // Waiting for entered makes sure busy is already in hand, so the next three requests all queue
    // behind it.
    ASSERT_TRUE(rec.entered.Wait(10000));
    const unsigned long ops[] = {reader->ReadAsync("", 0, 0, nullptr, rdRecord, &first, 1),
                                 reader->ReadAsync("", 0, 0, nullptr, rdRecord, &second, 1),
                                 reader->ReadAsync("", 0, 0, nullptr, rdRecord, &urgent, 0)};
    // Four are pending: busy, still inside its callback, plus the three queued.
    EXPECT_EQ(reader->GetNumPendingOps(), 4);
    rec.release.Signal();
    EXPECT_EQ(rdWait(*reader, busyOp), IAsyncReader::OpDone);
    for (unsigned long op : ops)
        EXPECT_EQ(rdWait(*reader, op), IAsyncReader::OpDone);
    // p0 was queued last but runs right after busy, while the two priority-1 reads keep their
    // order.
    EXPECT_EQ(rec.order, (std::vector<std::string>{"busy", "p0", "p1 first", "p1 second"}));
    for (std::thread::id id : rec.threads)
        EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(reader->GetNumPendingOps(), 0);
}

TEST_F(Readers, FinishedStatusIsHandedOutOnce)
{
    std::unique_ptr<IAsyncReader> reader(CreateYokAsyncReader("", 2));
    char buffer[4] = {};
    const unsigned long op = reader->ReadAsync("base/ten.bin", 3, 4, buffer, 0);
    EXPECT_EQ(rdWait(*reader, op), IAsyncReader::OpDone);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // rdWait's query already took the OpDone, so the next query finds nothing.
    EXPECT_EQ(reader->GetOpStatus(op), IAsyncReader::OpNone);

    // Beyond the end, or a missing file: failed, and the callback never runs.
    Recorder rec;
    Tag tag{&rec, "never"};
    char big[16];
    // Offset 8 plus 4 bytes runs past the ten-byte file.
    EXPECT_EQ(rdWait(*reader, reader->ReadAsync("base/ten.bin", 8, 4, big, rdRecord, &tag, 0)), IAsyncReader::OpFailed);
    EXPECT_EQ(rdWait(*reader, reader->ReadAsync("base/nope", 0, 1, big, rdRecord, &tag, 0)), IAsyncReader::OpFailed);
    EXPECT_TRUE(rec.order.empty());

    // A callback answering "finished" drops the status at once.
    EXPECT_EQ(rdWait(*reader, reader->ReadAsync("", 0, 0, nullptr, rdFinished, nullptr, 0)), IAsyncReader::OpNone);

    IAsyncReader::Buffer whole;
    // The whole-file form allocates whole.data, which the caller frees with delete[].
    EXPECT_EQ(rdWait(*reader, reader->ReadAsync("base/ten.bin", &whole, 0)), IAsyncReader::OpDone);
    ASSERT_NE(whole.data, nullptr);
    EXPECT_EQ(whole.size, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(whole.data), 10), "0123456789");
    delete[] whole.data;

    EXPECT_EQ(reader->ReadSync("base/ten.bin", 0, 2, buffer), IAsyncReader::OpDone);
    EXPECT_EQ(reader->ReadSync("base/ten.bin", 9, 2, buffer), IAsyncReader::OpFailed);
}

TEST_F(Readers, CancelledQueuedReadNeverCallsBack)
{
    std::unique_ptr<IAsyncReader> reader(CreateYokAsyncReader("", 1));
    Recorder rec;
    Tag busy{&rec, "busy", true}, dropped{&rec, "dropped"}, after{&rec, "after"};
    const unsigned long busyOp = reader->ReadAsync("", 0, 0, nullptr, rdRecord, &busy, 0);
    ASSERT_TRUE(rec.entered.Wait(10000));
    const unsigned long cancelled = reader->ReadAsync("", 0, 0, nullptr, rdRecord, &dropped, 0);
    const unsigned long later = reader->ReadAsync("", 0, 0, nullptr, rdRecord, &after, 0);
    // The op is still queued behind busy, so cancelling removes it without a callback and its
    // status is gone at once.
    reader->CancelOp(cancelled);
    EXPECT_EQ(reader->GetOpStatus(cancelled), IAsyncReader::OpNone);

    // Cancelling the read in hand returns only once its callback is over.
    std::atomic<bool> finishedWhenCancelReturned{false};
    std::thread canceller([&] {
        // Started before release, so CancelOp may have to wait for busy's callback; either way,
        // finished must already be set when CancelOp returns.
        reader->CancelOp(busyOp);
        finishedWhenCancelReturned = rec.finished.load();
    });
    rec.release.Signal();
    canceller.join();
    EXPECT_TRUE(finishedWhenCancelReturned);
    EXPECT_EQ(reader->GetOpStatus(busyOp), IAsyncReader::OpNone);
    EXPECT_EQ(rdWait(*reader, later), IAsyncReader::OpDone);
    EXPECT_EQ(rec.order, (std::vector<std::string>{"busy", "after"}));
}

TEST_F(Readers, SyncReaderNumbersSuccessfulReads)
{
    std::unique_ptr<IAsyncReader> reader(CreateYokSyncReader("base/"));
    char buffer[2];
    // A failed read answers op 0, and GetOpStatus(0) then reports it failed.
    EXPECT_EQ(reader->ReadAsync("missing", 0, 2, buffer, 0), 0u);
    EXPECT_EQ(reader->GetOpStatus(0), IAsyncReader::OpFailed);
    Recorder rec;
    Tag tag{&rec, "never"};
    EXPECT_EQ(reader->ReadAsync("ten.bin", 0, 2, buffer, 0), 1u);
    // The read completes inside ReadAsync, successes are numbered from 1, and the callback is not
    // called.
    EXPECT_EQ(reader->ReadAsync("ten.bin", 4, 2, buffer, rdRecord, &tag, 0), 2u);
    EXPECT_EQ(std::string(buffer, 2), "45");
    EXPECT_TRUE(rec.order.empty());
    EXPECT_EQ(reader->GetOpStatus(2), IAsyncReader::OpDone);
    // A second query of the same op gives OpFailed, not the OpNone that the async reader answers.
    EXPECT_EQ(reader->GetOpStatus(2), IAsyncReader::OpFailed);
    IAsyncReader::Buffer whole;
    // The whole-file form answers ~0ul here and leaves data null.
    EXPECT_EQ(reader->ReadAsync("ten.bin", &whole, 0), ~0ul);
    EXPECT_EQ(whole.data, nullptr);
    EXPECT_EQ(reader->GetNumPendingOps(), 0);
}

} // namespace rdReaderTests

namespace rdReaderTests
{

IAsyncReader::ReadCallbackRet rdCount(const char*, unsigned long, unsigned long, void*, void* userData)
{
    ++*static_cast<std::atomic<int>*>(userData);
    return IAsyncReader::CallbackKeep;
}

TEST_F(Readers, ManyCallersQueueAndCancelConcurrently)
{
    std::unique_ptr<IAsyncReader> reader(CreateYokAsyncReader("", 3));
    std::atomic<int> calls{0};
    std::atomic<int> cancelled{0};
    std::vector<std::thread> callers;
    std::vector<std::vector<unsigned long>> kept(2);
    for (int t = 0; t < 2; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
            {
                // Priorities cycle through 0, 1 and 2, and every fourth request (i = 0, 4, ...) is
                // cancelled right after it is queued, 50 per thread.
                const unsigned long op = reader->ReadAsync("", 0, 0, nullptr, rdCount, &calls, i % 3);
                if (i % 4 == 0)
                {
                    reader->CancelOp(op);
                    ++cancelled;
                }
                else
                    kept[size_t(t)].push_back(op);
            }
        });
    for (std::thread& t : callers)
        t.join();
    for (const auto& ops : kept)
        for (unsigned long op : ops)
            EXPECT_EQ(rdWait(*reader, op), IAsyncReader::OpDone);
    // 100 of the 400 requests are cancelled, but a cancel may come after the reader has already
    // run the callback, so calls fall between 300 and 400.
    EXPECT_GE(calls.load(), 400 - cancelled.load());
    EXPECT_LE(calls.load(), 400);
    EXPECT_EQ(reader->GetNumPendingOps(), 0);
}

} // namespace rdReaderTests
