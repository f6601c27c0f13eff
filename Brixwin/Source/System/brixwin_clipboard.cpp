// The clipboard functions over the framework's pasteboard text.

#include <windows.h>

#include "System/CVodirClipboard.h"
#include "Text/BrixNarrowText.h"

#include <NString.h>

#include <cstring>
#include <string>

namespace Brixwin
{
// The block the clipboard last handed out or took over; one thread at a time uses the clipboard.
HANDLE gDataHandle = nullptr;
} // namespace Brixwin

namespace
{
// Open, Empty, Set and Get all call this first, so at most one block is held at a time and the
// previous one is freed on the next call.
void FreeDataHandle()
{
    if (Brixwin::gDataHandle != nullptr)
        GlobalFree(Brixwin::gDataHandle);
    Brixwin::gDataHandle = nullptr;
}

// Only these two formats are backed by the framework's pasteboard; every other format reads as
// absent.
bool IsTextFormat(UINT format)
{
    return format == CF_TEXT || format == CF_UNICODETEXT;
}

// The block's text up to its terminator, or all of it when there is none.
NString ReadBlockText(UINT format, HANDLE block)
{
    // The block's size bounds the search for a terminator. An odd-sized UTF-16 block loses its
    // last byte, for example 7 bytes give 3 units.
    const SIZE_T size = GlobalSize(block);
    const void* data = GlobalLock(block);
    NString text;
    if (data != nullptr && format == CF_UNICODETEXT)
    {
        const std::u16string_view units(static_cast<const char16_t*>(data), size / sizeof(char16_t));
        text = NString(units.substr(0, units.find(u'\0')));
    }
    else if (data != nullptr)
    {
        const std::string_view bytes(static_cast<const char*>(data), size);
        const std::string_view narrow = bytes.substr(0, bytes.find('\0'));
        text = Brixwin::NarrowToString(narrow.data(), narrow.size());
    }
    GlobalUnlock(block);
    return text;
}
} // namespace

extern "C"
{
    // Opening only frees the block left from the previous use; the window is ignored and the call
    // always succeeds.
    BOOL WINAPI OpenClipboard(HWND)
    {
        FreeDataHandle();
        return TRUE;
    }

    BOOL WINAPI CloseClipboard(void)
    {
        return TRUE;
    }

    BOOL WINAPI EmptyClipboard(void)
    {
        FreeDataHandle();
        CVodirClipboard::Get().SetString(NString());
        return TRUE;
    }

    HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem)
    {
        if (hMem == Brixwin::gDataHandle)
            Brixwin::gDataHandle = nullptr; // a block given back is not freed before it is read
        FreeDataHandle();
        if (hMem == nullptr || !IsTextFormat(uFormat))
            return nullptr; // other formats leave the block with the caller
        // The text is copied into the pasteboard at once. The block is then kept as the
        // clipboard's, so the next clipboard call frees it.
        CVodirClipboard::Get().SetString(ReadBlockText(uFormat, hMem));
        Brixwin::gDataHandle = hMem;
        return hMem;
    }

    HANDLE WINAPI GetClipboardData(UINT uFormat)
    {
        FreeDataHandle();
        if (!IsTextFormat(uFormat))
            return nullptr;
        // An empty pasteboard gives null rather than a block that holds only a terminator.
        const NString text = CVodirClipboard::Get().GetString();
        if (text.IsEmpty())
            return nullptr;
        // The narrow text is the default and ends in one zero byte. CF_UNICODETEXT switches to
        // UTF-16 with a two-byte terminator, so "hi" becomes 4 bytes plus 2, a 6-byte block.
        std::u16string units;
        const std::string narrow = Brixwin::StringToNarrow(text);
        const void* source = narrow.data();
        size_t bytes = narrow.size();
        size_t terminator = 1;
        if (uFormat == CF_UNICODETEXT)
        {
            units = text.GetUTF16();
            source = units.data();
            bytes = units.size() * sizeof(char16_t);
            terminator = sizeof(char16_t);
        }
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes + terminator);
        if (block == nullptr)
            return nullptr;
        auto* data = static_cast<uint8_t*>(GlobalLock(block));
        std::memcpy(data, source, bytes);
        std::memset(data + bytes, 0, terminator);
        GlobalUnlock(block);
        // The block stays the clipboard's and is freed by the next clipboard call, so a caller
        // must copy the text out before calling again.
        Brixwin::gDataHandle = block;
        return block;
    }

    BOOL WINAPI IsClipboardFormatAvailable(UINT format)
    {
        return IsTextFormat(format) && CVodirClipboard::Get().GetString().IsNotEmpty();
    }

    // Enumeration, format names and registration, viewers and the sequence number are not
    // modelled. Each of these gives zero, null or FALSE.
    UINT WINAPI EnumClipboardFormats(UINT)
    {
        return 0;
    }

    int WINAPI GetClipboardFormatNameA(UINT, LPSTR, int)
    {
        return 0;
    }

    int WINAPI GetClipboardFormatNameW(UINT, LPWSTR, int)
    {
        return 0;
    }

    DWORD WINAPI GetClipboardSequenceNumber(void)
    {
        return 0;
    }

    UINT WINAPI RegisterClipboardFormatA(LPCSTR)
    {
        return 0;
    }

    UINT WINAPI RegisterClipboardFormatW(LPCWSTR)
    {
        return 0;
    }

    HWND WINAPI SetClipboardViewer(HWND)
    {
        return nullptr;
    }

    BOOL WINAPI ChangeClipboardChain(HWND, HWND)
    {
        return FALSE;
    }
}
