#pragma once

#include <windows.h>

class CMessageQueue;

// Keeps the threads' message queues by thread id. Queues are made on first need, for the calling thread
// or for a thread id that a message is addressed to, and live until the process ends.
class CEventManager
{
  public:
    // The manager, made on first call (the hosted WinMain start-up makes it before WinMain runs).
    static CEventManager& Get();
    static bool Exists();

    // That thread's queue (0: the calling thread), made when missing. 1 with the queue.
    int GetQueue(CMessageQueue*& queue, DWORD threadID);

  private:
    CEventManager() = default;
};
