#pragma once

#include <windows.h>

// A thread's message queue. Only what the kernel's waits need exists so far: serving sent messages and
// dropping them. Until the window layer fills the queue in, no thread has pending sent messages.
class CMessageQueue
{
public:
    // Runs every message other threads have sent to this queue's thread and are waiting for; returns when
    // none is pending, without blocking.
    void ProcessSends();

    // Completes every pending sent message for its sender with result 0, without running it.
    void ClearSends();

    unsigned GetMessageCount() const { return 0; }
};
