/*
 * Owns the process-wide particle buffers and the renderer that fills them. The constructor builds
 * the vertex declaration, two staging vectors, two dynamic vertex stacks, a shared index buffer
 * already filled with quads, and the 32 shader variants, all sized by the clamped budget, and then
 * publishes itself through an atomic pointer. The destructor frees the same resources and clears
 * that pointer only if it still names this instance. ProcessParticles forwards to Process, which
 * ticks the particle manager once for each new clock value. That clock is either game time or
 * animation time, chosen by a config value, and either can be replaced through SetClock.
 */
#include "parRenderer.h"

#include "parManager.h"
#include "parRenderObj.h"
#include "parSystem.h"
#include "reDynVBStack.h"
#include "reEngineLink.h"
#include "reRenderConfig.h"
#include "reShaderCache.h"
#include "zekGameSession.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace QV
{

ZEK::LuaFloat ParticleBoundsModifier("qv.ParticleBoundsModifier", 0.5f);
ZEK::LuaInt ParticleTexCoordsShrink("qv.ParticleTexCoordsShrink", 1);

namespace
{
// Set once the renderer is whole, on the render thread; the particle thread reads it.
std::atomic<ParRenderer*> s_pRenderer{nullptr};
// Optional clock overrides installed by SetClock. When a hook is null, the current game session
// supplies the time, or 0 if there is no session.
int (*s_gameClock)() = nullptr;
int (*s_animClock)() = nullptr;

int GameTimeNow()
{
    if (s_gameClock != nullptr)
        return s_gameClock();
    return ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetGameTime() : 0;
}

int AnimTimeNow()
{
    if (s_animClock != nullptr)
        return s_animClock();
    return ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetAnimTime() : 0;
}

int ParticleClock()
{
    // A non-zero ParticlesGameTime makes particles follow game time; otherwise they follow
    // animation time.
    return int(RenderConfig::ParticlesGameTime) != 0 ? GameTimeNow() : AnimTimeNow();
}
} // namespace

ParticleBuffers& GetParticleBuffers()
{
    static ParticleBuffers buffers;
    return buffers;
}

// Quad i writes out[6i .. 6i+5] as two triangles that share the diagonal 4i to 4i+2; for example,
// i = 2 gives 8, 9, 10, 8, 10, 11. out must hold 6 * quads entries. At MaxParticleBudget quads the
// largest index is 4 * 16383 + 3 = 65535, which still fits in 16 bits.
void FillParticleIndices(uint16_t* out, int quads)
{
    for (int i = 0; i < quads; ++i)
    {
        const uint16_t v = uint16_t(4 * i);
        uint16_t* q = out + 6 * i;
        q[0] = v;
        q[1] = uint16_t(v + 1);
        q[2] = uint16_t(v + 2);
        q[3] = v;
        q[4] = uint16_t(v + 2);
        q[5] = uint16_t(v + 3);
    }
}

const char* ShaderMiniCache::FileOf(int v)
{
    // Only bit 0 matters here; DefOf turns the remaining bits into defines and feature flags.
    return (v & 1) != 0 ? "shaders/QV/ParticleFN.fx" : "shaders/QV/ParticleFC.fx";
}

TShaderDef ShaderMiniCache::DefOf(int v)
{
    TShaderDef def;
    // Bits 8 and 16 become preprocessor defines, while bits 2 and 4 become feature flags. For
    // example, v = 24 yields "|SOFT|ADDITIVE" and v = 8 yields "|SOFT".
    const bool soft = (v & 8) != 0;
    const bool additive = (v & 16) != 0;
    def.defines = YOK::StrID(soft && additive ? "|SOFT|ADDITIVE" : soft ? "|SOFT" : additive ? "|ADDITIVE" : "");
    if ((v & 2) != 0)
        def.features |= 0x2; // NORMALMAP
    if ((v & 4) != 0)
        def.features |= 0x8000; // VIEWDEPENDENTOPACITY
    return def;
}

void ShaderMiniCache::Build()
{
    IShaderCache* cache = GetEngineShaderCache();
    // Every slot is requested up front. With no engine shader cache, each slot holds an empty
    // pointer, so Get returns null for it.
    for (int v = 0; v < Count; ++v)
        m_shaders[v] = cache != nullptr ? cache->GetShader(YOK::StrID(FileOf(v)), DefOf(v), true) : YOK::RCPtr<Shader>();
}

void ShaderMiniCache::Clear()
{
    for (YOK::RCPtr<Shader>& shader : m_shaders)
        shader.Reset();
}

ParRenderer::ParRenderer(IDirect3DDevice9* device) : YOK::StatsSender(900)
{
    ParticleBuffers& b = GetParticleBuffers();
    // The buffers are a function-local static that outlives renderer instances, so the declaration
    // is created once and a later renderer reuses it. The layout matches the 16-byte vertex: four
    // shorts of position at offset 0, a colour at 8, and four bytes of texture data at 12. A
    // failed creation leaves decl null.
    if (device != nullptr && b.decl == nullptr)
    {
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 8, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
            {0, 12, D3DDECLTYPE_UBYTE4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        if (device->CreateVertexDeclaration(elements, &b.decl) < 0)
            b.decl = nullptr;
    }
    // Indices are 16-bit: a larger budget would need vertex numbers past 65535.
    b.budget = std::clamp(int(RenderConfig::MaxParticles), 0, MaxParticleBudget);
    // Resetting the selector makes every renderer start on staging vector 0 and stack 0.
    b.selector = 0;
    // A zero budget skips every allocation, leaving the staging vectors, stacks, sort array and
    // index buffer empty.
    if (b.budget > 0)
    {
        for (int i = 0; i < 2; ++i)
        {
            // Each of the two halves chosen by selector holds four vertices for every particle in
            // the budget.
            b.staging[i].assign(size_t(b.budget) * 4, ParVertex{});
            if (device != nullptr)
                b.stacks[i] = CreateDynVBStack(unsigned(b.budget) * 4, sizeof(ParVertex));
        }
        b.sort.resize(size_t(b.budget));
        // Six indices per particle are written once here, because their content depends only on
        // the budget. If creation fails or Lock returns null, the buffer stays unfilled.
        if (device != nullptr &&
            GetEngineLink().CreateIndexBuffer(b.indexBuffer, unsigned(b.budget) * 6, D3DUSAGE_WRITEONLY,
                                              D3DPOOL_MANAGED, __FILE__, __LINE__))
        {
            if (auto* indices = static_cast<uint16_t*>(b.indexBuffer.Lock(0, unsigned(b.budget) * 6, LockDiscard)))
            {
                FillParticleIndices(indices, b.budget);
                b.indexBuffer.Unlock();
            }
        }
    }
    b.shaders.Build();
    // Registers CanPackEmitters with the particle render objects; the destructor unregisters it
    // with null.
    Particles::IRenderObj::SetRopCallback(&CanPackEmitters);
    PartQueue::s_queue.reserve(3000);
    s_pRenderer = this;
}

ParRenderer::~ParRenderer()
{
    ParticleBuffers& b = GetParticleBuffers();
    b.shaders.Clear();
    for (IDynVbStack*& stack : b.stacks)
    {
        delete stack;
        stack = nullptr;
    }
    // Swapping with an empty vector releases the storage, whereas clear would keep the capacity.
    for (std::vector<ParVertex>& staging : b.staging)
        std::vector<ParVertex>().swap(staging);
    std::vector<PartSort>().swap(b.sort);
    b.indexBuffer.Free();
    if (b.decl != nullptr)
    {
        b.decl->Release();
        b.decl = nullptr;
    }
    b.budget = 0;
    Particles::IRenderObj::SetRopCallback(nullptr);
    ParRenderer* self = this;
    // The pointer is cleared only if it still names this renderer, so destroying an older instance
    // cannot unpublish a newer one.
    s_pRenderer.compare_exchange_strong(self, nullptr);
}

void ProcessParticles()
{
    // The pointer is loaded once, so Process runs on the same instance that was tested.
    if (ParRenderer* renderer = s_pRenderer.load())
        renderer->Process();
}

ParRenderer* ParRenderer::Get()
{
    return s_pRenderer;
}

void ParRenderer::SetClock(int (*gameTime)(), int (*animTime)())
{
    s_gameClock = gameTime;
    s_animClock = animTime;
}

void ParRenderer::Process()
{
    const int t = ParticleClock();
    // When the clock goes backwards, the mark is reset from a fresh read. For example, with a mark
    // of 5000 and t = 100, the mark becomes 100, and nothing is simulated until the clock moves
    // past it.
    if (t < m_lastProcessed)
        m_lastProcessed = ParticleClock();
    // The manager advances at most once per distinct clock value. The mark moves even while
    // SimulateParticles is off.
    if (t != m_lastProcessed)
    {
        m_lastProcessed = t;
        if (int(RenderConfig::SimulateParticles) != 0)
            Particles::Manager::Update(t, GameTimeNow());
    }
}

void ParRenderer::OnGetStatistics(float, int, int flag, char* text, unsigned long size)
{
    // Nothing is written unless flag is non-zero and a non-empty buffer is supplied.
    if (flag == 0 || text == nullptr || size == 0)
        return;
    int objects = 0;
    int particles = 0;
    ParRenderObj::TakeVisibleCounters(objects, particles);
    const int simulated = int(RenderConfig::SimulateParticles) != 0 ? Particles::Manager::GetNumSimObjects() : 0;
    std::snprintf(text, size, "ParSys( sim: %d, vis: %d )  Particles( sim: %d, vis: %d )\n", simulated, objects, -1,
                  particles);
}

} // namespace QV
