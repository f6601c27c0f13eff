// A particle effect file over arbitrary bytes: loaded, cloned, placed, ticked, thinned and shut down.
#include "Particles/parManager.h"
#include "Particles/parRenderOp.h"
#include "Particles/parSystem.h"
#include "crRandom.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // This runs once, on the first input. It initialises the random generator, registers
    // behaviours and opens the manager's load phase.
    static bool started = [] {
        YOK::RandomGenerator::Init();
        QV::Particles::RegisterBehaviors();
        QV::Particles::Manager::BeginLoad();
        return true;
    }();
    (void)started;
    using QV::Particles::Manager;
    Manager::LoadFromMemory("Particles/f.par.xml", data, size);
    QV::Particles::IRenderObj* obj = Manager::CreateRenderObj(YOK::StrID("particles/f"));
    // Whatever the bytes hold, the manager must still return a render object.
    if (obj == nullptr)
        abort();
    // The world matrix is an identity rotation with translation (3, 4, 5).
    D3DXMATRIX world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1);
    obj->UpdateTransforms(world, world);
    obj->GatherRenderData();
    obj->SetBirthTime(-3000);
    const unsigned fps = obj->GetFps();
    // This runs 60 ticks, with times of tick*1000/fps. For example, fps 30 gives 33, 66, up to
    // 2000. An fps of 0 skips updating.
    for (int tick = 1; fps != 0 && tick <= 60; ++tick)
        obj->Update(obj->GetBirthTick() + tick, int(tick * 1000 / fps));
    // The cap bounds the vertex allocation below.
    if (obj->GetNumParticles() > 65536)
        abort();
    // The quads of every render operation, whatever the particles hold.
    std::vector<QV::ParVertex> vertices(size_t(obj->GetNumParticles()) * 4 + 4);
    // At most 8 render operations are run, each both unoriented and oriented. Writing more than
    // the particle count aborts.
    for (int rop = 0; rop < obj->GetNumRops() && rop < 8; ++rop)
        for (bool oriented : {false, true})
        {
            QV::ParRenderObj::ParRenderOp op;
            op.Init(nullptr, *obj, rop, oriented);
            if (op.Measure(*obj, world) &&
                op.WriteVertices(*obj, world, nullptr, vertices.data(), obj->GetNumParticles()) > obj->GetNumParticles())
                abort();
        }
    obj->Disperse(1, 3);
    obj->Shutdown(true);
    obj->Delete();
    Manager::Update(0, 0); // frees the instance
    return 0;
}
