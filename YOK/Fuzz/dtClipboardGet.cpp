// Clipboard contents come from other programs: the input becomes an 8-bit or 16-bit text block of its own size
// (not necessarily terminated) and is read back through Get.

#include "dtClipboard.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const UINT format = (data[0] & 1) != 0 ? CF_UNICODETEXT : CF_TEXT;
    ++data;
    --size;
    if (!OpenClipboard(nullptr))
        return 0;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size != 0 ? size : 1);
    if (block != nullptr)
    {
        if (void* p = GlobalLock(block))
        {
            std::memcpy(p, data, size);
            GlobalUnlock(block);
        }
        if (SetClipboardData(format, block) == nullptr)
            GlobalFree(block);
    }
    CloseClipboard();
    YOK::Clipboard::Get();
    return 0;
}
