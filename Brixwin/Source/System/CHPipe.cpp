/*
 * Each end of the pipe is created on its first request as a 1 MiB page-file mapping, and the
 * destructor closes only the ends that were made.
 */
#include "System/CHPipe.h"

#include <windows.h>

#include <cstdio>

CHPipe::~CHPipe()
{
    if (mReadHandle != nullptr)
        CloseHandle(mReadHandle);
    if (mWriteHandle != nullptr)
        CloseHandle(mWriteHandle);
}

HANDLE CHPipe::GetReadHandle()
{
    // Later calls return the stored handle, so each end is created at most once.
    if (mReadHandle == nullptr)
        mReadHandle = MakeHandle("CHPipe_ReadHandle_%llX");
    return mReadHandle;
}

HANDLE CHPipe::GetWriteHandle()
{
    if (mWriteHandle == nullptr)
        mWriteHandle = MakeHandle("CHPipe_WriteHandle_%llX");
    return mWriteHandle;
}

HANDLE CHPipe::MakeHandle(const char* format)
{
    // Named after the pipe's address, so that each pipe's mappings are registered apart.
    char name[64];
    // For example, an address of 0x1F40 gives the name CHPipe_ReadHandle_1F40.
    std::snprintf(name, sizeof(name), format, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x100000, name);
}
