/*
 * Keeps one global list of frame hooks and calls each hook's pre- or post-enumeration callback in
 * registration order. Register ignores null but appends duplicates, and Unregister removes every
 * copy.
 */
#include "reFrameHooks.h"

#include <algorithm>
#include <vector>

namespace QV
{
namespace
{
std::vector<IFrameHooks*>& FrameHookList()
{
    // Heap-allocated and never freed, so the list stays usable during static destruction.
    static std::vector<IFrameHooks*>* s_pHooks = new std::vector<IFrameHooks*>();
    return *s_pHooks;
}
} // namespace

void IFrameHooks::Register(IFrameHooks* hooks)
{
    if (hooks != nullptr)
        FrameHookList().push_back(hooks);
}

void IFrameHooks::Unregister(IFrameHooks* hooks)
{
    auto& list = FrameHookList();
    list.erase(std::remove(list.begin(), list.end(), hooks), list.end());
}

void IFrameHooks::PreSceneEnum()
{
    for (IFrameHooks* hooks : FrameHookList())
        hooks->OnPreSceneEnum();
}

void IFrameHooks::PostSceneEnum()
{
    for (IFrameHooks* hooks : FrameHookList())
        hooks->OnPostSceneEnum();
}

} // namespace QV
