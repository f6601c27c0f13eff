#include "Windows/CWindowManager.h"

#include "Windows/CHWindow.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace
{
struct WindowList
{
    std::mutex lock;
    std::vector<CHWindow*> windows; // creation order
};

WindowList& GetWindowListStore()
{
    static WindowList* sList = new WindowList; // lives to process exit
    return *sList;
}

std::atomic<HWND> sDesktopWindow{nullptr};
} // namespace

void CWindowManager::AddWindow(CHWindow* window)
{
    WindowList& list = GetWindowListStore();
    std::lock_guard lock(list.lock);
    list.windows.push_back(window);
}

void CWindowManager::RemoveWindow(CHWindow* window)
{
    WindowList& list = GetWindowListStore();
    std::lock_guard lock(list.lock);
    std::erase(list.windows, window);
}

bool CWindowManager::IsWindow(HWND hwnd)
{
    if (hwnd == nullptr)
        return false;
    WindowList& list = GetWindowListStore();
    std::lock_guard lock(list.lock);
    return std::find(list.windows.begin(), list.windows.end(), reinterpret_cast<CHWindow*>(hwnd)) !=
           list.windows.end();
}

CHWindow* CWindowManager::RetainWindow(HWND hwnd)
{
    if (hwnd == nullptr)
        return nullptr;
    WindowList& list = GetWindowListStore();
    std::lock_guard lock(list.lock);
    for (CHWindow* window : list.windows)
        if (window->GetHandle() == hwnd)
            return window->TryRetain() ? window : nullptr;
    return nullptr;
}

std::vector<HWND> CWindowManager::GetWindowList()
{
    WindowList& list = GetWindowListStore();
    std::lock_guard lock(list.lock);
    std::vector<HWND> handles;
    handles.reserve(list.windows.size());
    for (CHWindow* window : list.windows)
        handles.push_back(window->GetHandle());
    return handles;
}

BrixFrame CWindowManager::ToWin32(const BrixFrame& frame)
{
    return frame;
}

BrixFrame CWindowManager::FromWin32(const BrixFrame& frame)
{
    return frame;
}

BrixPoint CWindowManager::ToWin32(const BrixPoint& point)
{
    return point;
}

void CWindowManager::SetDesktopWindow(HWND hwnd)
{
    sDesktopWindow = hwnd;
}

HWND CWindowManager::GetDesktopWindow()
{
    return sDesktopWindow.load();
}

namespace Brixwin
{
bool IsBrixDesktopWindow(HWND hwnd)
{
    return hwnd != nullptr && hwnd == CWindowManager::GetDesktopWindow();
}
} // namespace Brixwin
