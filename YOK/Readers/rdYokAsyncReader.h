#pragma once

// A pool of reader threads ("AsyncReader") serving one FIFO queue per priority, lowest number first.
// The request lock guards the queues, the result lock the status table and the completion list; a reader
// thread never holds both.

#include "Readers/rdAsyncReader.h"
#include "crSync.h"

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace YOK
{

class CYokAsyncReader : public IAsyncReader
{
  public:
    CYokAsyncReader(const char* basePath, int threads);
    ~CYokAsyncReader() override;
    CYokAsyncReader(const CYokAsyncReader&) = delete;
    CYokAsyncReader& operator=(const CYokAsyncReader&) = delete;

    ReadOpStatus GetOpStatus(unsigned long op) override;
    void CancelOp(unsigned long op) override;
    unsigned long ReadAsync(const char* path, unsigned long offset, unsigned long size, void* buffer,
                            int priority) override;
    unsigned long ReadAsync(const char* path, unsigned long offset, unsigned long size, void* buffer,
                            Callback callback, void* userData, int priority) override;
    unsigned long ReadAsync(const char* path, Buffer* buffer, int priority) override;
    ReadOpStatus ReadSync(const char* path, unsigned long offset, unsigned long size, void* buffer) override;
    int GetNumPendingOps() override;

    struct TRequest
    {
        std::string path;
        unsigned long offset = 0;
        unsigned long size = 0;
        void* buffer = nullptr;
        Buffer* record = nullptr;
        Callback callback = nullptr;
        void* userData = nullptr;
        unsigned long op = 0;
    };

  private:
    unsigned long Queue(TRequest request, int priority);
    void ThreadMain();
    // Takes the first request of the lowest-numbered non-empty queue, under the request lock.
    bool TakeRequest(TRequest& request);
    ReadOpStatus Perform(TRequest& request, bool& drop);
    // Under the result lock.
    void CollectCompletions();

    std::string m_basePath;
    CCriticalSection m_requestCS{"async reader request"};
    CCriticalSection m_resultCS{"async reader result"};
    std::atomic<uint64_t> m_nextOp{1};
    std::unordered_map<unsigned long, ReadOpStatus> m_status;
    std::vector<std::deque<TRequest>> m_queues;
    std::deque<std::pair<unsigned long, ReadOpStatus>> m_completed;
    CSyncEvent m_wake{false};
    std::atomic<int> m_quit{0};
    std::vector<std::thread> m_threads;
};

} // namespace YOK
