#include "System/CVodirClipboard.h"

#include <mutex>

namespace
{
std::mutex gLock;
NString gText;
} // namespace

CVodirClipboard& CVodirClipboard::Get()
{
    static CVodirClipboard clipboard;
    return clipboard;
}

NString CVodirClipboard::GetString() const
{
    std::lock_guard<std::mutex> hold(gLock);
    return gText;
}

void CVodirClipboard::SetString(const NString& text)
{
    std::lock_guard<std::mutex> hold(gLock);
    gText = text;
}
