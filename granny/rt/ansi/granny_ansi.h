// The runtime's C-library layer: memory, threads and files.
#pragma once

#include <stdio.h>

#include "granny_file_writer.h"
#include "granny_types.h"

namespace granny
{

void* PlatformAllocate(uint64 size);
void PlatformDeallocate(void* memory);

void ThreadYieldToAny();
bool AtomicCAS32(volatile uint32* target, uint32* expected, uint32 desired);
void AtomicStoreRelease32(uint32* target, uint32 value);

// Logs errno (when set) as the failure of a C library call.
void ANSILogLastError(bool isError, const char* sourceFile, int32 line, const char* functionName);
int32 ANSISeek(FILE* file, int32 offset, int32 origin);

struct ansi_file_writer
{
    file_writer Base;
    FILE* File;
};

file_writer* CreatePlatformFileWriterInternal(const char* sourceFile, int32 line, const char* path,
                                              bool eraseExisting);

} // namespace granny
