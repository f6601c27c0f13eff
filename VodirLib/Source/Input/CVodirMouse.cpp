#include "Input/CVodirMouse.h"

#include <mutex>

namespace
{
std::mutex gMouseLock;
NPointT<float> gMousePosition;
} // namespace

NPointT<float> CVodirMouse::GetPosition()
{
    std::lock_guard guard(gMouseLock);
    return gMousePosition;
}

void CVodirMouse::SetPosition(const NPointT<float>& position)
{
    std::lock_guard guard(gMouseLock);
    gMousePosition = position;
}
