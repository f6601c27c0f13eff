/*
 * The pointer position lives in a file-level variable under a spin lock, so the static accessors
 * work without the instance.
 */
#include "Input/CVodirMouse.h"

#include "Cursors/CVodirCursor.h"

#include "NSpinLock.h"

#include <mutex>

namespace
{
NSpinLock gMouseLock;
NPointT<float> gMousePosition;
} // namespace

CVodirMouse* CVodirMouse::Get()
{
    // Allocated once and never freed.
    static CVodirMouse* mouse = new CVodirMouse();
    return mouse;
}

void CVodirMouse::SetConnected(bool connected)
{
    if (connected == mConnected)
        return;
    mConnected = connected;
    UpdateConnection();
    CVodirCursor::Reset();
}

NPointT<float> CVodirMouse::GetPosition()
{
    // The lock keeps a reader from seeing half of a point while it is being written.
    std::lock_guard guard(gMouseLock);
    return gMousePosition;
}

void CVodirMouse::SetPosition(const NPointT<float>& position)
{
    std::lock_guard guard(gMouseLock);
    gMousePosition = position;
}
