/*
 * Queue gives each request an id and records it as pending, then pushes it onto its priority's
 * deque and signals m_wake. Reader threads drain the queues through TakeRequest and do the I/O in
 * Perform. Each thread then posts the (id, status) pair to m_completed, or erases the status at
 * once when the callback asks. GetOpStatus and CancelOp fold m_completed into m_status through
 * CollectCompletions, so a finished status becomes visible only when it is polled. The three
 * counters are shared by every instance.
 */
#include "Readers/rdYokAsyncReader.h"

#include "FileSystems/fsFacade.h"
#include "Readers/rdReadBlockRange.h"
#include "crDebug.h"
#include "crSystem.h"

#include <cstdint>
#include <memory>

namespace YOK
{

namespace
{

// Shared by all asynchronous readers.
std::atomic<int> s_rdTotalReads{0};
// Counts ops from queueing until their result is folded in, dropped or cancelled.
std::atomic<int> s_rdCurrentReads{0};
// The highest value the current count has reached.
std::atomic<int> s_rdPeakReads{0};

} // namespace

CYokAsyncReader::CYokAsyncReader(const char* basePath, int threads)
    : m_basePath(basePath != nullptr ? basePath : "")
{
    m_status.reserve(193);
    // Each thread starts in ThreadMain at once; with zero threads, queued requests are never
    // performed.
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { ThreadMain(); });
}

CYokAsyncReader::~CYokAsyncReader()
{
    DbgCat_Debug.Print("[AsyncReader destructor]\n");
    {
        CCriticalSectionGuard guard(m_requestCS);
        // Clearing under the request lock means no thread can take a queued request after this
        // point. Those requests keep their pending status and release their count after the join.
        m_queues.clear();
        ++m_quit;
    }
    DbgCat_Debug.Print("[AsyncReader destructor] - waiting for the reader thread to finish\n");
    // After quit is set, TakeRequest no longer resets the event, so this one signal reaches every
    // thread.
    m_wake.Signal();
    for (std::thread& t : m_threads)
        t.join();
    {
        CCriticalSectionGuard guard(m_resultCS);
        // Pending here covers requests cleared from the queues and results posted but never
        // collected, because both still read pending in m_status.
        for (const auto& entry : m_status)
            if (entry.second == OpPending)
                --s_rdCurrentReads;
        m_status.clear();
        m_completed.clear();
    }
    DbgCat_Debug.Print("Total/current/peak reads: %d / %d / %d\n", s_rdTotalReads.load(),
                       s_rdCurrentReads.load(), s_rdPeakReads.load());
}

unsigned long CYokAsyncReader::Queue(TRequest request, int priority)
{
    // A negative priority is served as 0, the first queue.
    if (priority < 0)
        priority = 0;
    // The id with all bits set is never issued.
    uint64_t op = m_nextOp.fetch_add(1);
    while (op == UINT64_MAX)
        op = m_nextOp.fetch_add(1);
    request.op = op;
    {
        CCriticalSectionGuard guard(m_requestCS);
        // Statuses are entered before the request can be taken, so a fast thread cannot finish an unknown op.
        {
            CCriticalSectionGuard result(m_resultCS);
            // The lock order is request, then result. CancelOp takes the two locks one after the
            // other, never nested, so the order cannot cross.
            m_status[op] = OpPending;
        }
        if (size_t(priority) >= m_queues.size())
            m_queues.resize(size_t(priority) + 1);
        m_queues[size_t(priority)].push_back(std::move(request));
        ++s_rdTotalReads;
        const int current = ++s_rdCurrentReads;
        int peak = s_rdPeakReads.load();
        // On failure compare_exchange_weak reloads peak, so the loop ends once peak is at least
        // current.
        while (current > peak && !s_rdPeakReads.compare_exchange_weak(peak, current))
        {
        }
    }
    // Signalled after the locks are released; TakeRequest resets only under the request lock, so
    // this signal cannot be lost.
    m_wake.Signal();
    return op;
}

unsigned long CYokAsyncReader::ReadAsync(const char* path, unsigned long offset, unsigned long size,
                                         void* buffer, int priority)
{
    return ReadAsync(path, offset, size, buffer, nullptr, nullptr, priority);
}

unsigned long CYokAsyncReader::ReadAsync(const char* path, unsigned long offset, unsigned long size,
                                         void* buffer, Callback callback, void* userData, int priority)
{
    TRequest request;
    // A null path leaves the base path alone. With an empty base path this gives the empty path
    // that Perform treats as callback-only.
    request.path = m_basePath + (path != nullptr ? path : "");
    request.offset = offset;
    request.size = size;
    request.buffer = buffer;
    request.callback = callback;
    request.userData = userData;
    return Queue(std::move(request), priority);
}

unsigned long CYokAsyncReader::ReadAsync(const char* path, Buffer* buffer, int priority)
{
    TRequest request;
    request.path = m_basePath + (path != nullptr ? path : "");
    // A null buffer and size 0 are what make Perform read the whole file into a new array.
    request.record = buffer;
    return Queue(std::move(request), priority);
}

IAsyncReader::ReadOpStatus CYokAsyncReader::ReadSync(const char* path, unsigned long offset,
                                                     unsigned long size, void* buffer)
{
    // Done on the caller's thread, outside the queues, statuses and counters.
    const std::string full = m_basePath + (path != nullptr ? path : "");
    RCPtr<IBlock> block;
    if (FS::Open(block, full.c_str(), FS::OpenRead | FS::OpenShareRead) != nullptr)
        return OpFailed;
    return ReadBlockRange(*block, offset, size, buffer) ? OpDone : OpFailed;
}

bool CYokAsyncReader::TakeRequest(TRequest& request)
{
    CCriticalSectionGuard guard(m_requestCS);
    for (std::deque<TRequest>& queue : m_queues)
        if (!queue.empty())
        {
            request = std::move(queue.front());
            queue.pop_front();
            return true;
        }
    // Reset under the lock that queueing takes before it signals: a request queued after this point signals
    // again, so no wake-up is lost. The quit signal stays set, or threads still waiting would never see it.
    if (m_quit.load() == 0)
        m_wake.Reset();
    return false;
}

IAsyncReader::ReadOpStatus CYokAsyncReader::Perform(TRequest& request, bool& drop)
{
    drop = false;
    // A whole-file read without a record to hand the array to keeps it only for the callback.
    std::unique_ptr<unsigned char[]> scratch;
    if (!request.path.empty())
    {
        RCPtr<IBlock> block;
        if (FS::Open(block, request.path.c_str(), FS::OpenRead | FS::OpenShareRead) != nullptr)
            return OpFailed;
        // A request with no buffer, no record and a nonzero size skips this branch, and
        // ReadBlockRange then fails on the null buffer.
        if (request.buffer == nullptr && (request.record != nullptr || request.size == 0))
        {
            request.offset = 0;
            request.size = block->GetSize();
            // The whole file is read from offset 0, and its size comes from the block.
            unsigned char* data = new unsigned char[request.size];
            if (request.record != nullptr)
            {
                // The record owns the array from here, so the caller frees it even when the read
                // below fails.
                request.record->data = data;
                request.record->size = request.size;
            }
            else
                scratch.reset(data);
            // With no record, scratch frees the array when Perform returns, so the callback must
            // not keep the pointer.
            request.buffer = data;
        }
        if (!ReadBlockRange(*block, request.offset, request.size, request.buffer))
            return OpFailed;
    }
    // Reached only when the path is empty or the read succeeded. The callback receives the full
    // path, base included.
    if (request.callback != nullptr)
        drop = request.callback(request.path.c_str(), request.offset, request.size, request.buffer,
                                request.userData) == CallbackFinished;
    return OpDone;
}

void CYokAsyncReader::ThreadMain()
{
    SetThreadName("AsyncReader");
    for (;;)
    {
        m_wake.Wait(-1);
        if (m_quit.load() != 0)
            return;
        TRequest request;
        while (TakeRequest(request))
        {
            bool drop = false;
            const ReadOpStatus status = Perform(request, drop);
            // The result lock is taken only after Perform, so the I/O and the callback run with no
            // lock held.
            CCriticalSectionGuard guard(m_resultCS);
            if (drop)
            {
                // The count is released only if the status was still there to erase.
                if (m_status.erase(request.op) != 0)
                    --s_rdCurrentReads;
            }
            else
                m_completed.emplace_back(request.op, status);
        }
        // Checked again after draining, so a thread that emptied the queues during shutdown leaves
        // without waiting.
        if (m_quit.load() != 0)
            return;
    }
}

void CYokAsyncReader::CollectCompletions()
{
    // A completion whose status has already been erased is discarded without touching the count.
    for (const auto& [op, status] : m_completed)
    {
        auto it = m_status.find(op);
        if (it != m_status.end())
        {
            it->second = status;
            --s_rdCurrentReads;
        }
    }
    m_completed.clear();
}

IAsyncReader::ReadOpStatus CYokAsyncReader::GetOpStatus(unsigned long op)
{
    CCriticalSectionGuard guard(m_resultCS);
    CollectCompletions();
    auto it = m_status.find(op);
    if (it == m_status.end())
        return OpNone;
    const ReadOpStatus status = it->second;
    // A finished status is reported only once; the next query for that id answers OpNone.
    if (status != OpPending)
        m_status.erase(it);
    return status;
}

void CYokAsyncReader::CancelOp(unsigned long op)
{
    {
        CCriticalSectionGuard guard(m_resultCS);
        CollectCompletions();
        auto it = m_status.find(op);
        if (it == m_status.end())
            return;
        // A finished result that has not been collected is discarded here.
        if (it->second != OpPending)
        {
            m_status.erase(it);
            return;
        }
    }
    // The result lock is released before the queues are searched, so a thread may take the request
    // in between; the wait below covers that case.
    bool removed = false;
    {
        CCriticalSectionGuard guard(m_requestCS);
        for (std::deque<TRequest>& queue : m_queues)
            for (auto it = queue.begin(); it != queue.end() && !removed; ++it)
                if (it->op == op)
                {
                    queue.erase(it);
                    removed = true;
                    break;
                }
    }
    // Not queued: a thread has it in hand. Wait until its result is posted, so its buffer is free again.
    while (!removed)
    {
        {
            CCriticalSectionGuard guard(m_resultCS);
            CollectCompletions();
            auto it = m_status.find(op);
            if (it == m_status.end())
                return; // dropped by its callback
            // Done or failed: CollectCompletions has already released the count, and the status is
            // erased below.
            if (it->second != OpPending)
                break;
        }
        // Polls every millisecond, so CancelOp can block for as long as the read takes.
        Sleep(1);
    }
    CCriticalSectionGuard guard(m_resultCS);
    auto it = m_status.find(op);
    if (it != m_status.end())
    {
        // True only for a request removed from its queue, which never reaches CollectCompletions.
        if (it->second == OpPending)
            --s_rdCurrentReads;
        m_status.erase(it);
    }
}

int CYokAsyncReader::GetNumPendingOps()
{
    CCriticalSectionGuard guard(m_resultCS);
    // Completions are not folded in here, so results posted but not yet collected still count as
    // pending.
    int pending = 0;
    for (const auto& entry : m_status)
        if (entry.second == OpPending)
            ++pending;
    return pending;
}

IAsyncReader* CreateYokAsyncReader(const char* basePath, int threads)
{
    return new CYokAsyncReader(basePath, threads);
}

} // namespace YOK
