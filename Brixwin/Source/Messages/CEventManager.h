#pragma once

#include <windows.h>

class CMessageQueue;

// Owns the threads' message queues.
class CEventManager
{
public:
    static CEventManager& Get();

    // That thread's queue (0: the calling thread, whose queue is made on first use); false when the thread
    // has no queue to give.
    bool GetQueue(CMessageQueue*& queue, DWORD threadID);
};
