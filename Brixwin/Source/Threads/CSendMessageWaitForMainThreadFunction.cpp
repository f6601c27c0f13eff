/*
 * Finds the calling thread's message queue once, then handles the sends waiting on it each time
 * the hook runs.
 */
#include "Threads/CSendMessageWaitForMainThreadFunction.h"

#include "Messages/CEventManager.h"
#include "Messages/CMessageQueue.h"

namespace
{
thread_local CMessageQueue* tQueue = nullptr; // found once per thread
}

void CSendMessageWaitForMainThreadFunction::OnIdle()
{
    if (tQueue == nullptr)
        CEventManager::Get().GetQueue(tQueue, 0);
    if (tQueue != nullptr)
        tQueue->ProcessSends();
}
