/*
 * Converts between narrow text in the multi-byte encoding from GetBrixMultiByteEncoding, UTF-16
 * and NString. The mixed conversions pass through NString, and a null pointer reads as empty text.
 */
#include "Windows/BrixText.h"

#include "Text/BrixCodePage.h"

#include <cstring>

namespace Brixwin
{
NString NarrowToString(const char* text)
{
    if (text == nullptr)
        return NString();
    return NString(text, std::strlen(text), GetBrixMultiByteEncoding());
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
    // The string is built from the data's size, so it holds exactly the encoded bytes.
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

size_t WideLength(const WCHAR* text)
{
    size_t length = 0;
    if (text != nullptr)
        while (text[length] != 0)
            ++length;
    return length;
}
} // namespace Brixwin
