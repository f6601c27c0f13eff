#pragma once

#include "System/CHObject.h"

// An anonymous pipe's two ends, each a 1 MiB page-file mapping of its own made on first request: what is
// written through one never reaches the other.
class CHPipe : public CHObject
{
  public:
    static CHPipe* Create() { return new CHPipe; }
    ~CHPipe() override;

    HANDLE GetReadHandle();
    HANDLE GetWriteHandle();

  private:
    CHPipe() : CHObject(kHandleTypePipe, NString()) {}
    HANDLE MakeHandle(const char* prefix);

    HANDLE mReadHandle = nullptr;
    HANDLE mWriteHandle = nullptr;
};
