#include "Messages/CEventManager.h"

#include "Messages/CMessageQueue.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace
{
std::atomic<CEventManager*> sManager{nullptr};

struct QueueRegistry
{
    std::mutex lock;
    std::vector<CMessageQueue*> queues; // never removed
};

QueueRegistry& GetRegistry()
{
    static QueueRegistry* sRegistry = new QueueRegistry; // lives to process exit
    return *sRegistry;
}

// The calling thread's own queue, so its lookups skip the registry.
thread_local CMessageQueue* tCurrentThreadQueue = nullptr;
} // namespace

CEventManager& CEventManager::Get()
{
    static CEventManager* sInstance = []
    {
        auto* manager = new CEventManager; // lives to process exit
        sManager = manager;
        return manager;
    }();
    return *sInstance;
}

bool CEventManager::Exists()
{
    return sManager.load() != nullptr;
}

int CEventManager::GetQueue(CMessageQueue*& queue, DWORD threadID)
{
    if (threadID == 0)
    {
        if (tCurrentThreadQueue != nullptr)
        {
            queue = tCurrentThreadQueue;
            return 1;
        }
        threadID = GetCurrentThreadId();
    }
    const bool own = threadID == GetCurrentThreadId();
    QueueRegistry& registry = GetRegistry();
    std::lock_guard lock(registry.lock);
    for (CMessageQueue* candidate : registry.queues)
    {
        if (candidate->GetThreadID() == threadID)
        {
            queue = candidate;
            if (own)
                tCurrentThreadQueue = candidate;
            return 1;
        }
    }
    queue = new CMessageQueue(threadID);
    registry.queues.push_back(queue);
    if (own)
        tCurrentThreadQueue = queue;
    return 1;
}
