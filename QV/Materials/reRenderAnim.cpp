/*
 * Caches animations by name, loading through the subclass's LoadObject on a miss and releasing
 * through its UnloadObject. GetAnimation looks up, loads through ReallyLoad, then looks up again.
 */
#include "reRenderAnim.h"

#include "crDebug.h"

namespace QV
{

RenderAnimCache::~RenderAnimCache()
{
    // Derived unload overrides are gone by now: the base drops the references.
    for (auto& [key, value] : m_Map)
        value.Reset();
    m_Map.clear();
}

// LoadObject may rewrite name, so the entry is keyed by the name it leaves.
bool RenderAnimCache::ReallyLoad(const char*& name, bool force, void* context)
{
    YOK::RCPtr<IRenderAnim> value;
    if (!LoadObject(name, value, force, context))
        return false;
    m_Map.emplace(name, value); // an existing key is never replaced
    return true;
}

YOK::RCPtr<IRenderAnim> RenderAnimCache::GetAnimation(const char* name) { return GetAnimation(name, nullptr); }

YOK::RCPtr<IRenderAnim> RenderAnimCache::Find(const char* name) const
{
    if (name == nullptr)
        return YOK::RCPtr<IRenderAnim>();
    auto it = m_Map.find(name);
    return it != m_Map.end() ? it->second : YOK::RCPtr<IRenderAnim>();
}

// The default UnloadObject resets the caller's reference, so the map's is then the last unless
// another holder remains.
void RenderAnimCache::Uncache(YOK::RCPtr<IRenderAnim>& reference)
{
    if (!reference)
        return;
    for (auto it = m_Map.begin(); it != m_Map.end(); ++it)
    {
        if (it->second.Get() != reference.Get())
            continue;
        UnloadObject(reference);
        if (it->second->GetRC() == 1)
            m_Map.erase(it);
        return;
    }
    reference.Reset();
}

YOK::RCPtr<IRenderAnim> RenderAnimCache::GetAnimation(const char* name, void* context)
{
    if (name == nullptr)
        return YOK::RCPtr<IRenderAnim>();
    auto it = m_Map.find(name);
    if (it != m_Map.end())
        return it->second;
    if (!ReallyLoad(name, false, context))
        return YOK::RCPtr<IRenderAnim>();
    // Looked up again because ReallyLoad may have rewritten name or kept an older entry.
    it = m_Map.find(name);
    return it != m_Map.end() ? it->second : YOK::RCPtr<IRenderAnim>();
}

void RenderAnimCache::Free()
{
    for (auto& [key, value] : m_Map)
    {
        // This warning needs a GetRefCount override, since the default returns 0.
        if (GetRefCount(value) >= 2 && DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print("%s(%d): ResCache: object with ref count > 1\n", "QV/crResCache", __LINE__);
        UnloadObject(value);
    }
    m_Map.clear();
}

} // namespace QV
