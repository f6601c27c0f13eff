#include "Windows/CWindowProcedure.h"

#include <mutex>
#include <unordered_set>

namespace
{
// Every wrapper ever made. A pointer is recognised as a wrapper by membership here rather than by reading
// memory at an arbitrary address.
struct WrapperRegistry
{
    std::mutex lock;
    std::unordered_set<const CWindowProcedure*> wrappers;
};

WrapperRegistry& GetWrapperRegistry()
{
    static WrapperRegistry* sRegistry = new WrapperRegistry; // lives to process exit, as the wrappers do
    return *sRegistry;
}
} // namespace

CWindowProcedure::CWindowProcedure(int kind, const void* pointer, bool unicode)
    : mMagic(kMagic), mUnicode(unicode), mDialog(kind == DWLP_DLGPROC),
      mProcedure(reinterpret_cast<WNDPROC>(const_cast<void*>(pointer)))
{
    if (const CWindowProcedure* wrapped = FromPointer(pointer))
    {
        mUnicode = wrapped->mUnicode;
        mDialog = wrapped->mDialog;
        mProcedure = wrapped->mProcedure;
    }
}

CWindowProcedure* CWindowProcedure::Make(int kind, const void* pointer, bool unicode)
{
    auto* wrapper = new CWindowProcedure(kind, pointer, unicode);
    WrapperRegistry& registry = GetWrapperRegistry();
    std::lock_guard lock(registry.lock);
    registry.wrappers.insert(wrapper);
    return wrapper;
}

const CWindowProcedure* CWindowProcedure::FromPointer(const void* pointer)
{
    if (pointer == nullptr)
        return nullptr;
    auto* candidate = static_cast<const CWindowProcedure*>(pointer);
    WrapperRegistry& registry = GetWrapperRegistry();
    std::lock_guard lock(registry.lock);
    return registry.wrappers.contains(candidate) ? candidate : nullptr;
}

LRESULT CWindowProcedure::Execute(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) const
{
    return mProcedure != nullptr ? mProcedure(hwnd, message, wParam, lParam) : 0;
}
