#pragma once

// One process-wide "a message arrived" flag that a polling thread can block on.

// Sets the flag and wakes one waiter.
void Vodir_ReceivedMessage();
// True at once when the flag is set (clearing it); otherwise waits until it is set or the timeout passes.
bool Vodir_WaitForMessage(long long timeoutMicroseconds);
