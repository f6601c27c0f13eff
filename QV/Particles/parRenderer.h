#pragma once

// The particle renderer: the shared dynamic buffers within the particle budget, the 32 shader variants, the
// vertex declaration and the per-frame particle tick.

#include "crStatsSender.h"
#include "crStrID.h"
#include "luaVars.h"
#include "parVertex.h"
#include "reIndexBuffer.h"
#include "reShader.h"

#include <d3d9.h>

#include <vector>

namespace QV
{

class IDynVbStack;
class VertexBuffer;

// "qv.ParticleBoundsModifier" (0.5) and "qv.ParticleTexCoordsShrink" (1, thousandths).
extern ZEK::LuaFloat ParticleBoundsModifier;
extern ZEK::LuaInt ParticleTexCoordsShrink;

// The largest budget the 16-bit shared index buffer can address (4 vertices per particle).
inline constexpr int MaxParticleBudget = 16384;

// The 32 particle shader variants: bit 0 oriented, 1 normal map, 2 view-dependent opacity, 4 soft, 16 additive.
class ShaderMiniCache
{
  public:
    static constexpr int Count = 32;
    // The request of variant v: effect file and definition.
    static const char* FileOf(int v);
    static TShaderDef DefOf(int v);
    void Build();
    void Clear();
    Shader* Get(int v) const { return v >= 0 && v < Count ? m_shaders[v].Get() : nullptr; }

  private:
    YOK::RCPtr<Shader> m_shaders[Count];
};

// What every particle render object draws from.
struct ParticleBuffers
{
    int budget = 0;
    IDynVbStack* stacks[2] = {nullptr, nullptr};
    std::vector<ParVertex> staging[2];
    int selector = 0;
    std::vector<PartSort> sort;
    IndexBuffer indexBuffer;
    IDirect3DVertexDeclaration9* decl = nullptr;
    ShaderMiniCache shaders;
    // The frame counter: operations retired at a frame go two frames later.
    unsigned frame = 0;

    IDynVbStack* Stack() const { return stacks[selector]; }
    std::vector<ParVertex>& Staging() { return staging[selector]; }
};
ParticleBuffers& GetParticleBuffers();

// The shared index buffer's content: quad i uses vertices 4i .. 4i + 3 as (0, 1, 2) and (0, 2, 3).
void FillParticleIndices(uint16_t* out, int quads);

class ParRenderer : public YOK::StatsSender
{
  public:
    // Creates the shared resources on the device (null: only the budget, the staging buffers and the callback).
    explicit ParRenderer(IDirect3DDevice9* device);
    ~ParRenderer() override;

    // The particle tick, once per engine frame on the particle thread.
    void Process();
    void OnNextFrame() override {}
    void OnGetStatistics(float time, int x, int y, char* text, unsigned long size) override;

    int GetLastProcessedTime() const { return m_lastProcessed; }
    // The clocks Process reads (game time, animation time); null restores the current game session's.
    static void SetClock(int (*gameTime)(), int (*animTime)());
    static ParRenderer* Get();

  private:
    int m_lastProcessed = 0;
};

// The particle thread's step: the renderer's Process when there is a renderer (ZEK's processParticles link).
void ProcessParticles();

} // namespace QV
