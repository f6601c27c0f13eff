// Addresses the overlay's page asks to open, against allow lists, and shared items' preview paths: any text must
// be judged without reading outside it.
#include "User Interface/CVodirNetUIManager.h"
#include "User Interface/VodirNetUI/VodirNetSharedItemsHandler.h"

#include "NFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find('\n');
    const NString url(text.substr(0, split));
    const NString list(split == std::string::npos ? std::string("trusted.com,docs.example.org/guide")
                                                  : text.substr(split + 1));
    CVodirNetUIManager::IsURLInList(url, list);
    const NString preview = VodirNetSharedItemsHandler::PreviewPath(NFile("/tmp"), url);
    // A preview path never leaves the root.
    if (!preview.IsEmpty() && (preview.Find("/../").GetSize() != 0 || !preview.StartsWith("/tmp/")))
        __builtin_trap();
    return 0;
}
