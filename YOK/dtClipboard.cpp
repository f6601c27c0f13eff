/*
 * Moves UTF-8 text to and from the system clipboard. Paste empties the clipboard and offers the
 * text twice through Give, as 8-bit text and as UTF-16. Get prefers UTF-16 and otherwise converts
 * 8-bit text with the keyboard layout's ANSI code page. It keeps the UTF-8 result in a file-level
 * string and returns that string's buffer.
 */
#include "dtClipboard.h"

#include "dtUTF8.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace YOK
{
namespace Clipboard
{

namespace
{
std::string s_text;

// Hands a copy of the bytes to the clipboard as format; the block is freed when that fails.
void Give(UINT format, const void* data, size_t size)
{
    // SetClipboardData requires memory allocated with GMEM_MOVEABLE.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size);
    if (block == nullptr)
        return;
    void* p = GlobalLock(block);
    if (p == nullptr)
    {
        GlobalFree(block);
        return;
    }
    std::memcpy(p, data, size);
    GlobalUnlock(block);
    // On success the system owns the block; it is freed here only when the handover fails.
    if (SetClipboardData(format, block) == nullptr)
        GlobalFree(block);
}
} // namespace

bool Paste(const char* text)
{
    if (!OpenClipboard(nullptr))
        return false;
    EmptyClipboard();
    CloseClipboard();
    if (!OpenClipboard(nullptr))
        return false;
    if (text != nullptr && *text != 0)
    {
        const size_t bytes = std::strlen(text);
        // The 8-bit format receives the UTF-8 bytes unchanged, terminator included.
        Give(CF_TEXT, text, bytes + 1);
        // One 16-bit unit per UTF-8 byte always suffices, surrogate pairs included.
        std::vector<char16_t> wide(bytes + 1);
        UTF8::ToWchar(text, wide.data(), wide.data() + wide.size(), UTF8::AllChars);
        wide.back() = 0;
        size_t units = 0;
        // The units are counted up to the terminator because the conversion's result is not used.
        while (wide[units] != 0)
            ++units;
        // The size includes the terminating unit.
        Give(CF_UNICODETEXT, wide.data(), (units + 1) * sizeof(char16_t));
    }
    return CloseClipboard() != 0;
}

const char* Get()
{
    if (!OpenClipboard(nullptr))
        return nullptr;
    if (!IsClipboardFormatAvailable(CF_TEXT) && !IsClipboardFormatAvailable(CF_UNICODETEXT))
    {
        CloseClipboard();
        return nullptr;
    }
    CloseClipboard();
    if (!OpenClipboard(nullptr))
        return nullptr;
    // The blocks' contents come from outside: read no further than each block's size.
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT))
    {
        if (const auto* p = static_cast<const char16_t*>(GlobalLock(block)))
        {
            // The copy ends at the block's size, and the appended zero terminates it even when the
            // block has no terminator.
            const size_t units = GlobalSize(block) / sizeof(char16_t);
            std::vector<char16_t> wide(p, p + units);
            wide.push_back(0);
            GlobalUnlock(block);
            s_text = UTF8::FromWchar(wide.data(), nullptr);
        }
    }
    else if (HANDLE narrow = GetClipboardData(CF_TEXT))
    {
        if (const auto* p = static_cast<const char*>(GlobalLock(narrow)))
        {
            // strnlen keeps the scan inside the block.
            const size_t size = strnlen(p, GlobalSize(narrow));
            char page[6] = {};
            // The low word of the keyboard layout is its language identifier, used here as the
            // locale. The answer is a decimal code page.
            GetLocaleInfoA(LCID(LOWORD(uintptr_t(GetKeyboardLayout(0)))),
                           LOCALE_IDEFAULTANSICODEPAGE, page, sizeof(page));
            // A reply that does not parse gives 0, which is CP_ACP, the system ANSI code page.
            const UINT codePage = UINT(std::strtoul(page, nullptr, 10));
            std::vector<char16_t> wide(size + 1);
            const int n = size != 0 ? MultiByteToWideChar(codePage, 0, p, int(size),
                                                          reinterpret_cast<LPWSTR>(wide.data()), int(size))
                                    : 0;
            // A failed conversion returns 0, and the text becomes empty.
            wide[size_t(n > 0 ? n : 0)] = 0;
            GlobalUnlock(narrow);
            s_text = UTF8::FromWchar(wide.data(), nullptr);
        }
    }
    CloseClipboard();
    // The pointer stays valid until the next Get replaces s_text.
    return s_text.c_str();
}

} // namespace Clipboard
} // namespace YOK
