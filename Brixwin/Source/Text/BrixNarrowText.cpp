/*
 * Converts between NString and NUL-terminated narrow or UTF-16 text. Every narrow step goes
 * through the encoding that GetBrixMultiByteEncoding reports at the time of the call. NarrowToWide
 * and WideToNarrow pass through NString rather than converting directly. CopyNarrow fills fixed
 * buffers.
 */
#include "Text/BrixNarrowText.h"

#include "Text/BrixCodePage.h"

#include <algorithm>
#include <cstring>

namespace Brixwin
{
NString NarrowToString(const char* text)
{
    return text != nullptr ? NarrowToString(text, std::strlen(text)) : NString();
}

NString NarrowToString(const char* text, size_t length)
{
    if (text == nullptr || length == 0)
        return NString();
    return NString(text, length, GetBrixMultiByteEncoding());
}

NString WideToString(const WCHAR* text)
{
    if (text == nullptr)
        return NString();
    return NString(std::u16string_view(text, WideLength(text)));
}

std::string StringToNarrow(const NString& text)
{
    const NData data = text.GetData(GetBrixMultiByteEncoding());
    return std::string(reinterpret_cast<const char*>(data.begin()), data.GetSize());
}

std::u16string NarrowToWide(const char* text)
{
    return NarrowToString(text).GetUTF16();
}

std::string WideToNarrow(const WCHAR* text)
{
    return StringToNarrow(WideToString(text));
}

size_t CopyNarrow(const NString& text, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    const std::string narrow = StringToNarrow(text);
    size_t count = std::min(narrow.size(), size - 1);
    // Only UTF-8 among the narrow code pages has characters of more than one byte.
    if (count < narrow.size() && GetBrixMultiByteEncoding() == NStringEncoding::UTF8)
        while (count > 0 && (static_cast<unsigned char>(narrow[count]) & 0xC0) == 0x80)
            --count;
    std::memcpy(buffer, narrow.data(), count);
    buffer[count] = 0;
    return count;
}

size_t WideLength(const WCHAR* text)
{
    size_t length = 0;
    if (text != nullptr)
        while (text[length] != 0)
            ++length;
    return length;
}
} // namespace Brixwin
