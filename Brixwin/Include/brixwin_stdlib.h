#pragma once

// The emulated C runtime's threads, process exit, string and number conversions, random numbers,
// floating-point control and bit-scan intrinsics, with the Microsoft C runtime's behaviour. "long" in these
// signatures is the Windows 32-bit long (LONG, ULONG).

#include "windef.h"

#include <cstddef>

extern "C" {
// Threads and process. _beginthread answers the thread's handle, which lives as long as the thread runs
// (the caller gets no reference of its own), or -1 with errno set.
uintptr_t _beginthread(void (*routine)(void*), unsigned stackSize, void* argument);
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*routine)(void*), void* argument,
                         unsigned flags, unsigned* threadId);
int _getpid(void);
// fast: end at once, without static destructors and exit handlers.
[[noreturn]] void brixwin_exit(int status, bool fast);

// A variable of the emulation's environment block, in the current multibyte encoding and owned by the block
// (valid until the variable is set again); null when it is not set.
const char* brixwin_getenv(const char* name);

// Strings and numbers.
char* strupr(char* text);
char* strlwr(char* text);
char* _itoa(int value, char* buffer, int radix);
char* _ltoa(LONG value, char* buffer, int radix);
char* _ultoa(ULONG value, char* buffer, int radix);
char* _gcvt(double value, int digits, char* buffer);
// Upper-cases in place without changing the length; ß stays ß.
WCHAR* wcsupr(WCHAR* text);
char* brixwin_strdup(const char* text);
size_t brixwin_strnlen(const char* text, size_t maximum);
int memcpy_s(void* destination, size_t destinationSize, const void* source, size_t count);
// Range errors give ERANGE: strtoul answers 0xFFFFFFFF for values outside 32 bits, strtol clamps to 32 bits.
ULONG brixwin_strtoul(const char* text, char** end, int base);
LONG brixwin_strtol(const char* text, char** end, int base);
char* brixwin_strncat(char* destination, const char* source, size_t count);

// The Microsoft random sequence, one per thread: 41, 18467, 6334, ... from seed 1, each thread's own.
void brixwin_srand(unsigned seed);
int brixwin_rand(void);
// Runs nothing: -1 with errno EPERM.
int brixwin_system(const char* command);

// Floating-point control: nothing changes; the answers are the default control word.
int __control87_2(unsigned newValue, unsigned mask, unsigned* x87, unsigned* sse);
unsigned _controlfp(unsigned newValue, unsigned mask);

int _set_new_mode(int mode);
int _callnewh(size_t size);
}

// Bit scans over 32-bit masks; the index may be a Windows DWORD or a host unsigned long.
unsigned char _BitScanForward(DWORD* index, DWORD mask);
unsigned char _BitScanForward(unsigned long* index, DWORD mask);
unsigned char _BitScanReverse(DWORD* index, DWORD mask);
unsigned char _BitScanReverse(unsigned long* index, DWORD mask);
