#pragma once

// Named depth-bias sets for drawing into the shadow map, read from the script table "ShadowBias": set 0 is the
// default set, set 1 the terrain's. Entity classes name their set; its index is stored on the class's entity.

#include "crStrID.h"
#include "luaClassManager.h"

#include <d3d9.h>

#include <atomic>
#include <string>
#include <vector>

namespace QV
{

class ShaderEnv;

// A face-culling choice the frame-building thread sets each frame while the render thread draws with it.
class RelaxedCull
{
  public:
    explicit RelaxedCull(D3DCULL cull = D3DCULL_NONE) : m_cull(cull) {}
    RelaxedCull(const RelaxedCull& other) : m_cull(D3DCULL(other)) {}
    RelaxedCull& operator=(const RelaxedCull& other) { return *this = D3DCULL(other); }
    RelaxedCull& operator=(D3DCULL cull)
    {
        m_cull.store(cull, std::memory_order_relaxed);
        return *this;
    }
    operator D3DCULL() const { return m_cull.load(std::memory_order_relaxed); }

  private:
    std::atomic<D3DCULL> m_cull;
};

class IShadowBias
{
  public:
    struct Bias
    {
        std::string name;
        float ssSlopeBias = 0.0f;
        float ssDepthBias = 0.0f;
        float ssReceiverBias = 0.0f;
        float tsSlopeBias = 0.0f;
        float tsDepthBias = 0.0f;
        float tsReceiverBias = 0.0f;
        RelaxedCull faces{D3DCULL_NONE};
    };

    static IShadowBias* Create();

    virtual ~IShadowBias() = default;
    virtual void Init() = 0;
    virtual void UpdateFromLua() = 0;
    // Mirrors the configured face culling when the light view flips the winding.
    virtual void OnFrameUpdate(ShaderEnv* env) = 0;
    // Set 0 for an index out of range.
    virtual const Bias* Get(int index) const = 0;
};

class ShadowBias : public IShadowBias
{
  public:
    void Init() override;
    void UpdateFromLua() override;
    void OnFrameUpdate(ShaderEnv* env) override;
    const Bias* Get(int index) const override;

    void Init_OnClass(const YOK::StrID& classId);
    size_t GetNumSets() const { return m_sets.size(); }

  private:
    void InitDefault();

    std::vector<Bias> m_sets;
    std::vector<D3DCULL> m_configured;
};

class SB_ClassEnum : public ZEK::IClassEnum
{
  public:
    explicit SB_ClassEnum(ShadowBias& owner) : m_owner(owner) {}
    void Enum(const YOK::StrID& classId) override { m_owner.Init_OnClass(classId); }

  private:
    ShadowBias& m_owner;
};

} // namespace QV
