#pragma once

// Animation resources of render objects and their name-keyed cache, which the model factories specialise.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "crRefCounted.h"

namespace QV
{

class IRenderAnim : public virtual YOK::CRefCounted
{
  public:
    ~IRenderAnim() override = default;

  protected:
    uint32_t m_Value = 0;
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
    void Free();
    size_t GetCount() const { return m_Map.size(); }

  private:
    std::unordered_map<std::string, YOK::RCPtr<IRenderAnim>> m_Map;
};

} // namespace QV
