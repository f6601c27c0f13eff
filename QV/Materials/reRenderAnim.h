#pragma once

// Animation resources of render objects and their name-keyed cache, which the model factories specialise.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "crRefCounted.h"

namespace QV
{

class IMesh;

class IRenderAnim : public virtual YOK::CRefCounted
{
  public:
    ~IRenderAnim() override = default;

    // Animation classes share the mesh class numbers (2 vertex-animated, 3 skinned, 50 runtime files).
    virtual int GetAnimClass() const { return 0; }
    virtual bool CheckForMesh(IMesh*) { return false; }
    // Milliseconds.
    int GetDuration() const { return int(m_Value); }

  protected:
    uint32_t m_Value = 0; // the duration in milliseconds
};

class RenderAnimCache
{
  public:
    RenderAnimCache() = default;
    RenderAnimCache(const RenderAnimCache&) = delete;
    RenderAnimCache& operator=(const RenderAnimCache&) = delete;

    virtual bool LoadObject(const char*& name, YOK::RCPtr<IRenderAnim>& out, bool force, void* context) = 0;
    virtual void UnloadObject(YOK::RCPtr<IRenderAnim>& value) { value.Reset(); }
    virtual bool ReallyLoad(const char*& name, bool force, void* context);
    virtual uint32_t GetRefCount(const YOK::RCPtr<IRenderAnim>&) const { return 0; }
    virtual ~RenderAnimCache();

    // Null when the animation cannot be loaded; failures are not remembered.
    YOK::RCPtr<IRenderAnim> GetAnimation(const char* name);
    // As GetAnimation; context reaches LoadObject on a miss.
    YOK::RCPtr<IRenderAnim> GetAnimation(const char* name, void* context);
    // The cached animation with a new reference, or null; never loads.
    YOK::RCPtr<IRenderAnim> Find(const char* name) const;
    // Releases the caller's reference; the entry goes only when the cache holds the last reference.
    void Uncache(YOK::RCPtr<IRenderAnim>& reference);
    void Free();
    size_t GetCount() const { return m_Map.size(); }

  private:
    std::unordered_map<std::string, YOK::RCPtr<IRenderAnim>> m_Map;
};

} // namespace QV
