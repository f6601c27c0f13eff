#pragma once

#include "System/CHObject.h"

#include <windows.h>

// One installed hook procedure: its chain (the hook type) and the thread it watches (0: every thread).
class CHHook : public CHObject
{
  public:
    CHHook(int type, HOOKPROC procedure, DWORD threadID)
        : CHObject(kHandleTypeHook, NString()), mType(type), mProcedure(procedure), mThreadID(threadID)
    {
    }

    int GetHookType() const { return mType; }
    DWORD GetThreadID() const { return mThreadID; }
    LRESULT Execute(int code, WPARAM wParam, LPARAM lParam) const
    {
        return mProcedure != nullptr ? mProcedure(code, wParam, lParam) : 0;
    }

  private:
    const int mType;
    const HOOKPROC mProcedure;
    const DWORD mThreadID;
};
