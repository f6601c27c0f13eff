/*
 * Keeps the clipboard text in one process-wide string guarded by a mutex; the singleton holds no
 * state of its own, so every caller reads and writes the same text.
 */
#include "System/CVodirClipboard.h"

#include <mutex>

namespace
{
std::mutex gClipboardLock;
NString gText;
} // namespace

CVodirClipboard& CVodirClipboard::Get()
{
    static CVodirClipboard clipboard;
    return clipboard;
}

NString CVodirClipboard::GetString() const
{
    std::lock_guard<std::mutex> hold(gClipboardLock);
    return gText;
}

void CVodirClipboard::SetString(const NString& text)
{
    std::lock_guard<std::mutex> hold(gClipboardLock);
    gText = text;
}
