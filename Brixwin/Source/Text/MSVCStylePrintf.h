#pragma once

// The formatting engine behind every printf-style function of the emulation, with the Microsoft C runtime's
// rules: "l" is 32 bits, "I", "I32" and "I64" are size prefixes, "w" selects wide text, %S and %C take the other
// width, %Z prints a counted string, %p prints 16 upper-case hexadecimal digits and %n is refused.
//
// The results count every unit of the output, stored or not, without the terminator; a terminator is stored
// only when the output left room for it. -1 means the format failed.

#include <NStringEncoding.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Brixwin
{
// The argument cursor. On this 64-bit host every variadic argument takes one 64-bit slot; a 32-bit fetch
// ("%d", "%ld", "%I32x", "%c", "*") takes the low half of the slot, so a Windows LONG or DWORD and a host
// long both print as their low 32 bits. 64-bit fetches ("%lld", "%I64d", "%Id", "%zd") need a 64-bit argument.
class VAListMSWrapper
{
  public:
    explicit VAListMSWrapper(va_list args);
    // Arguments from an array of slots (a double as its bit pattern); arguments past the end read as 0.
    VAListMSWrapper(const uint64_t* slots, size_t count);
    ~VAListMSWrapper();
    VAListMSWrapper(const VAListMSWrapper&) = delete;
    VAListMSWrapper& operator=(const VAListMSWrapper&) = delete;

    uint32_t GetInt32();
    uint64_t GetInt64();
    double GetDouble();
    const void* GetPointer();

  private:
    uint64_t NextSlot();

    va_list mList;
    bool mHasList = false;
    const uint64_t* mSlots = nullptr;
    size_t mCount = 0;
    size_t mNext = 0;
};

// Narrow instance: bytes, wide arguments converted to `encoding`. A null buffer only measures.
int64_t MSVCStylePrintfHelper(char* buffer, uint64_t size, const char* format, VAListMSWrapper& args,
                              NStringEncoding encoding);
// The same engine, the entry the framework logger uses as its formatter.
int64_t MSVCStylePrintfHelperNative(char* buffer, uint64_t size, const char* format, VAListMSWrapper& args,
                                    NStringEncoding encoding);
// Wide instance: 16-bit units; its output is UTF-16 whatever `encoding` says.
int64_t MSVCStylePrintfHelperW(char16_t* buffer, uint64_t size, const char16_t* format, VAListMSWrapper& args,
                               NStringEncoding encoding);
} // namespace Brixwin
