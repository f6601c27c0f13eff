#include "Messages/CEventManager.h"

#include "Messages/CMessageQueue.h"

#include <memory>

namespace
{
thread_local std::unique_ptr<CMessageQueue> tQueue;
}

CEventManager& CEventManager::Get()
{
    static CEventManager* sManager = new CEventManager; // lives to process exit
    return *sManager;
}

bool CEventManager::GetQueue(CMessageQueue*& queue, DWORD threadID)
{
    if (threadID != 0 && threadID != GetCurrentThreadId())
    {
        queue = nullptr;
        return false;
    }
    if (!tQueue)
        tQueue = std::make_unique<CMessageQueue>();
    queue = tQueue.get();
    return true;
}
