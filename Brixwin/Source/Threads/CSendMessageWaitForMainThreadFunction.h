#pragma once

// The main run loop's wait hook: a thread waiting for a synchronous call on the main thread serves, while it
// waits, the messages other threads (the main thread included) have sent to it, so neither side blocks the
// other.
class CSendMessageWaitForMainThreadFunction
{
  public:
    static void OnIdle();
};
