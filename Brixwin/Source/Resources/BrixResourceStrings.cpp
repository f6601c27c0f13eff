// String tables: LoadString over RT_STRING blocks of sixteen counted UTF-16 entries.

#include "Resources/BrixResourceStrings.h"

#include <algorithm>
#include <cstring>

namespace Brixwin
{
std::u16string CreateStringFromResource(HMODULE module, UINT id)
{
    // Sixteen entries per block, with block numbers starting at 1. id 37 is entry 5 of block 3.
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(uint16_t(id / 16 + 1)), MAKEINTRESOURCEA(6));
    if (found == nullptr)
        return {};
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    const size_t size = SizeofResource(module, found);
    if (data == nullptr)
        return {};
    // Each entry is a 16-bit count followed by that many UTF-16 units. An unused entry is just a
    // zero count, and entries before the wanted one are skipped in order.
    size_t at = 0;
    for (UINT entry = 0;; ++entry)
    {
        if (size - at < 2 || at > size)
            return {};
        uint16_t length = 0;
        // memcpy reads the count even when the resource bytes are not aligned for a 16-bit load.
        std::memcpy(&length, data + at, 2);
        at += 2;
        if (size_t(length) * 2 > size - at)
            return {}; // an entry reaching past the block
        if (entry == id % 16)
        {
            // A zero-length entry gives an empty string, which callers treat as missing.
            std::u16string text(length, u'\0');
            std::memcpy(text.data(), data + at, size_t(length) * 2);
            return text;
        }
        at += size_t(length) * 2;
    }
}
} // namespace Brixwin

extern "C"
{
    int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax)
    {
        const std::u16string text = Brixwin::CreateStringFromResource(hInstance, uID);
        if (text.empty() || lpBuffer == nullptr || cchBufferMax < 2)
            return 0;
        // Two units are kept back. With a buffer of 10 and a 20-unit string, 8 units are copied,
        // the rest stays zero, and 8 is returned.
        const size_t length = std::min(text.size(), size_t(cchBufferMax - 2));
        std::fill(lpBuffer, lpBuffer + cchBufferMax, WCHAR(0));
        std::copy(text.begin(), text.begin() + ptrdiff_t(length), lpBuffer);
        return int(length);
    }

    int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax)
    {
        const std::u16string text = Brixwin::CreateStringFromResource(hInstance, uID);
        if (text.empty() || lpBuffer == nullptr || cchBufferMax < 2)
            return 0;
        // The UTF-16 text is cut first, then cut again in UTF-8 below so that both limits hold.
        const std::u16string cut = text.substr(0, std::min(text.size(), size_t(cchBufferMax - 2)));
        // UTF-8, cut on a character boundary so that the copy and its terminator fit.
        std::string utf8 = NString(cut).GetUTF8();
        size_t bytes = std::min(utf8.size(), size_t(cchBufferMax - 1));
        // Backs off continuation bytes. With a buffer of 5, "aé€" is 6 UTF-8 bytes. The cut at 4
        // falls inside the euro sign, so it moves back to 3, leaving "aé".
        while (bytes > 0 && bytes < utf8.size() && (uint8_t(utf8[bytes]) & 0xC0) == 0x80)
            --bytes;
        std::memcpy(lpBuffer, utf8.data(), bytes);
        lpBuffer[bytes] = 0;
        // The return value counts UTF-16 units of what was copied, not bytes. The example above
        // returns 2.
        return int(NString(std::string(utf8, 0, bytes)).GetUTF16().size());
    }
}

// Accelerator tables are not kept: loading or making one answers null.
extern "C"
{
    HACCEL WINAPI LoadAcceleratorsA(HINSTANCE, LPCSTR)
    {
        return nullptr;
    }

    HACCEL WINAPI CreateAcceleratorTableA(LPACCEL, int)
    {
        return nullptr;
    }

    HACCEL WINAPI CreateAcceleratorTableW(LPACCEL, int)
    {
        return nullptr;
    }

    BOOL WINAPI DestroyAcceleratorTable(HACCEL)
    {
        return FALSE;
    }
}
