#pragma once

class CVodirDebugger
{
  public:
    // Whether a debugger traces this process; asked on the main thread (the caller waits).
    static bool IsActive();
};
