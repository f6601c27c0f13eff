/*
 * Keeps a process-wide registry of the layouts that exist. Each layout adds itself when
 * constructed and removes itself when destroyed, and every access goes through one mutex.
 * GetLayoutList returns a copy taken under that lock.
 */
#include "UserInterface/CVodirImGUILayout.h"

#include <algorithm>
#include <mutex>

namespace
{
struct LayoutList
{
    std::mutex lock;
    std::vector<CVodirImGUILayout*> layouts;
};

LayoutList& Layouts()
{
    // Created on first use, so a layout constructed during static initialisation still finds the
    // registry ready.
    static LayoutList sList;
    return sList;
}
} // namespace

CVodirImGUILayout::CVodirImGUILayout()
{
    LayoutList& list = Layouts();
    std::lock_guard<std::mutex> lock(list.lock);
    list.layouts.push_back(this);
}

CVodirImGUILayout::~CVodirImGUILayout()
{
    LayoutList& list = Layouts();
    std::lock_guard<std::mutex> lock(list.lock);
    std::erase(list.layouts, this);
}

bool CVodirImGUILayout::IsAvailable(const Vodir3DDevice&) const
{
    return true;
}

void CVodirImGUILayout::ProcessGamepadState(const CVodirControllerState&) {}

std::vector<CVodirImGUILayout*> CVodirImGUILayout::GetLayoutList()
{
    LayoutList& list = Layouts();
    std::lock_guard<std::mutex> lock(list.lock);
    // Returns a copy, so callers can walk it without holding the lock, though a listed layout may
    // be destroyed in the meantime.
    return list.layouts;
}
