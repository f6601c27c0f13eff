// FormatMessage without a message table: every system, module or application message reads as its source
// word and number, "System (5)".

#include "System/BrixLocalBlocks.h"
#include "Text/BrixCodePage.h"
#include "Text/BrixNarrowText.h"
#include "Visual Studio/msvc_wchar.h"

#include <windows.h>

#include <NString.h>

#include <cstring>

namespace Brixwin
{
// The message text. Inserts are left as they stand: every caller passes FORMAT_MESSAGE_IGNORE_INSERTS or
// no arguments.
NString _FormatMessageCore(DWORD flags, const NString& source, DWORD messageID)
{
    NString base;
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) != 0)
        base = "System";
    else if ((flags & FORMAT_MESSAGE_FROM_HMODULE) != 0)
        base = "Module";
    else if ((flags & FORMAT_MESSAGE_FROM_STRING) != 0)
        base = source;
    else
        base = "App";
    if ((flags & FORMAT_MESSAGE_FROM_STRING) != 0)
        return base;
    return NString::Format("%@ (%d)", base, int32_t(messageID));
}
} // namespace Brixwin

namespace
{
// Copies the message with its terminator into the caller's or a new block. A message that does not fit
// the caller's buffer gives 0 with ERROR_INSUFFICIENT_BUFFER and writes nothing.
template <class C> DWORD DeliverMessage(DWORD flags, const std::basic_string<C>& message, C* buffer, DWORD size)
{
    if (buffer == nullptr)
        return 0;
    const DWORD length = DWORD(message.size());
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0)
    {
        const size_t units = std::max<size_t>(size, size_t(length) + 1);
        auto* block = static_cast<C*>(BrixAllocateLocalBlock(units * sizeof(C), true));
        *reinterpret_cast<C**>(buffer) = block;
        if (block == nullptr)
            return length;
        std::memcpy(block, message.c_str(), (size_t(length) + 1) * sizeof(C));
        return length;
    }
    if (size_t(size) < size_t(length) + 1)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, message.c_str(), (size_t(length) + 1) * sizeof(C));
    return length;
}
} // namespace

extern "C" {
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                            va_list*)
{
    NString source;
    if ((dwFlags & FORMAT_MESSAGE_FROM_STRING) != 0 && lpSource != nullptr)
        source = Brixwin::NarrowToString(static_cast<const char*>(lpSource));
    // The text goes out in the narrow code page, counted in bytes.
    const std::string message = Brixwin::StringToNarrow(Brixwin::_FormatMessageCore(dwFlags, source, dwMessageId));
    return DeliverMessage<char>(dwFlags, message, lpBuffer, nSize);
}

DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD, LPWSTR lpBuffer,
                            DWORD nSize, va_list*)
{
    NString source;
    if ((dwFlags & FORMAT_MESSAGE_FROM_STRING) != 0 && lpSource != nullptr)
        source = NString(static_cast<const WCHAR*>(lpSource));
    const std::u16string message = Brixwin::_FormatMessageCore(dwFlags, source, dwMessageId).GetUTF16();
    return DeliverMessage<WCHAR>(dwFlags, message, lpBuffer, nSize);
}
}
