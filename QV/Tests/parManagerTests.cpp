/*
 * Tests the particle manager: turning effect files into prototypes keyed by their lower-cased path
 * without extension, either step by step or all at boot; the registry of 35 behaviour types; what
 * survives broken or oversized files; the rain and smoke flags taken from file names; and how
 * instances tick on the manager's clocks, are freed after Delete, take their birth tick and
 * respond to Reload. files->AddFile puts effect text where the loader looks.
 */
#include "Particles/parEmitter.h"
#include "parTestFixture.h"

#include <iterator>
#include <memory>

namespace parManagerTests
{

using parTestFixture::Behavior;
using parTestFixture::Emitter;
using parTestFixture::Value;
using QV::Particles::Manager;
using QV::Particles::RenderObj;

// No helpers of its own; the shared fixture supplies files, Load, Instance and Identity.
class ParticleManager : public parTestFixture::ParticleTest
{
};

TEST_F(ParticleManager, LoadsOneFilePerStepUnderLowerCasedKeys)
{
    // The two paths differ only in case and so give one key; the .txt file is not an effect and is
    // skipped.
    files->AddFile("Particles/Fx/Smoke.par.xml", parTestFixture::Effect(Emitter("1", "5", "1")));
    files->AddFile("Particles/fx/smoke.par.xml", parTestFixture::Effect(Emitter("1", "5", "1") + Emitter("1", "5", "1")));
    files->AddFile("Particles/Other.txt", "not an effect");
    // The caller owns the returned loader.
    std::unique_ptr<QV::Particles::ParticleProgressiveLoad> load(Manager::PrecacheProgressiveLoad("Particles"));
    load->BeginLoad();
    int steps = 0;
    // The cap of 10 steps keeps a loader that never completes from hanging the test.
    while (!load->IsLoadComplete() && steps < 10)
    {
        EXPECT_TRUE(load->LoadQuant());
        ++steps;
    }
    load->EndLoad();
    // Two effect files, so three steps.
    EXPECT_EQ(steps, 3); // the listing, then one file per step
    // One prototype for both paths, and the expectation below shows that the lower-case path sorts
    // later, so its two-emitter effect is kept.
    EXPECT_EQ(Manager::GetNumPrototypes(), 1);
    EXPECT_TRUE(Manager::DoExist(YOK::StrID("particles/fx/smoke")));
    // Keys are stored lower-cased, so the capitalised spelling is not found.
    EXPECT_FALSE(Manager::DoExist(YOK::StrID("Particles/Fx/Smoke")));
    // Both paths give one key: the one sorted later wins.
    EXPECT_EQ(Manager::GetPrototype(YOK::StrID("particles/fx/smoke"))->GetNumBehaviors(), 2);
    // An unknown key gives no instance rather than an empty one.
    EXPECT_EQ(Manager::CreateRenderObj(YOK::StrID("particles/none")), nullptr);
}

TEST_F(ParticleManager, TheBootOperationLoadsTheWholeFolder)
{
    // A file in a subfolder is found too and keyed with its folder.
    files->AddFile("Particles/a.par.xml", parTestFixture::Effect(Emitter("1", "5", "1")));
    files->AddFile("Particles/b/c.par.xml", parTestFixture::Effect(Emitter("1", "5", "1")));
    QV::Particles::BootLoadParticles();
    EXPECT_TRUE(Manager::DoExist(YOK::StrID("particles/a")));
    EXPECT_TRUE(Manager::DoExist(YOK::StrID("particles/b/c")));
}

TEST_F(ParticleManager, AllThirtyFiveTypesAreRegisteredUnderTheirOwnNames)
{
    const char* const names[] = {
        "displacer-circle", "displacer-circle-regular", "displacer-sphere", "displacer-line", "displacer-poly-line",
        "emanate", "displacer-terrain-birth", "displacer-water-birth", "displacer-surface-birth", "displacer-terrain",
        "displacer-water", "displacer-surface", "terrain-gradient-velocity", "emitter", "rename", "gravity",
        "random-speed", "gravity-well", "friction", "tornado", "random-speed-spray", "wind", "face-movement",
        "face-point", "face-terrain", "face-direction", "face-along-const-dir", "face-along-movement", "resize",
        "colorize", "fade-in-out", "rotate", "texture-pick-frame", "texture-animation", "colorize-hsb"};
    // The compile-time count keeps the list at the 35 the test's name claims.
    static_assert(std::size(names) == 35);
    for (const char* name : names)
    {
        QV::Particles::CreateBehaviorFunc create = Manager::FindCreateFunc(name);
        ASSERT_NE(create, nullptr) << name;
        // Each creation function returns a new behaviour that the test then owns.
        std::unique_ptr<QV::Particles::Behavior> b(create());
        EXPECT_STREQ(b->GetName(), name);
        std::unique_ptr<QV::Particles::Behavior> copy(b->Clone());
        EXPECT_STREQ(copy->GetName(), name);
        // A clone of a freshly made behaviour applies to all bins.
        EXPECT_EQ(copy->GetBins(), QV::Particles::AllBins);
    }
    // Lookup is by the whole name, so a shared prefix matches nothing.
    EXPECT_EQ(Manager::FindCreateFunc("displacer"), nullptr);
}

TEST_F(ParticleManager, AnEmptyFolderCompletesOnTheSecondStep)
{
    std::unique_ptr<QV::Particles::ParticleProgressiveLoad> load(Manager::PrecacheProgressiveLoad("Particles"));
    load->BeginLoad();
    // The first step only lists the folder, so even an empty folder is not complete yet.
    load->LoadQuant();
    EXPECT_FALSE(load->IsLoadComplete());
    load->LoadQuant();
    EXPECT_TRUE(load->IsLoadComplete());
    EXPECT_EQ(Manager::GetNumPrototypes(), 0);
}

TEST_F(ParticleManager, BadFilesKeepWhatWasBuiltBeforeTheError)
{
    // The unknown type ends parsing: the first emitter stays and the one after it is lost.
    Load("Particles/a.par.xml", Emitter("1", "5", "1") + Behavior("no-such-type", "") + Emitter("1", "5", "1"));
    EXPECT_EQ(Manager::GetPrototype(YOK::StrID("particles/a"))->GetNumBehaviors(), 1);
    // An unterminated tag after the first emitter keeps the emitter already built.
    Load("Particles/b.par.xml", Emitter("1", "5", "1") + "<broken");
    EXPECT_EQ(Manager::GetPrototype(YOK::StrID("particles/b"))->GetNumBehaviors(), 1);
    Manager::LoadFile("Particles/missing.par.xml"); // unreadable: an empty prototype is stored
    ASSERT_NE(Manager::GetPrototype(YOK::StrID("particles/missing")), nullptr);
    EXPECT_EQ(Manager::GetPrototype(YOK::StrID("particles/missing"))->GetNumBehaviors(), 0);
    // A missing type attribute is an unknown type; parameters outside a behaviour are ignored.
    Load("Particles/c.par.xml", Value("parts-per-sec", "9") + "<my:behavior/>" + Emitter("1", "5", "1"));
    EXPECT_EQ(Manager::GetPrototype(YOK::StrID("particles/c"))->GetNumBehaviors(), 0);
}

TEST_F(ParticleManager, BehavioursPastEightyAreRefused)
{
    std::string many = Emitter("1", "5", "1");
    // One emitter plus 85 friction behaviours asks for 86 in all.
    for (int i = 0; i < 85; ++i)
        many += Behavior("friction", Value("acceleration", "0.5"));
    Load("Particles/many.par.xml", many);
    // The count is held at MaxBehaviors; the rest are dropped and the file still loads.
    EXPECT_EQ(Manager::GetPrototype(YOK::StrID("particles/many"))->GetNumBehaviors(), QV::Particles::MaxBehaviors);
}

TEST_F(ParticleManager, FileNamesMarkRainAndSmoke)
{
    // Matching ignores case, so Rainstorm and VOLCANO_big are flagged, while myrain, which only
    // contains rain, is not.
    Load("Particles/Rainstorm.par.xml", Emitter("1", "5", "1"));
    Load("Particles/x/VOLCANO_big.par.xml", Emitter("1", "5", "1"));
    Load("Particles/x/myrain.par.xml", Emitter("1", "5", "1"));
    EXPECT_TRUE(Manager::GetPrototype(YOK::StrID("particles/rainstorm"))->GetRainFlag());
    EXPECT_TRUE(Manager::GetPrototype(YOK::StrID("particles/x/volcano_big"))->GetIsSmokeTypeParticle());
    EXPECT_FALSE(Manager::GetPrototype(YOK::StrID("particles/x/myrain"))->GetRainFlag());
}

TEST_F(ParticleManager, InstancesTickInWholeStepsAndRebaseAfterAClockJump)
{
    // fps 20: 160 ms give three ticks of 50 ms and leave 10 ms.
    auto* obj = static_cast<RenderObj*>(Manager::CreateRenderObj(Load("Particles/t.par.xml", Emitter("1", "5", "9"))));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(Manager::GetNumSimObjects(), 1);
    Manager::Update(160, 160);
    // Placing means calling UpdateTransforms; until then Update runs no ticks.
    EXPECT_EQ(obj->GetCurrentTick(), 0); // not placed yet: no tick
    obj->UpdateTransforms(Identity(), Identity());
    Manager::Update(160, 160);
    EXPECT_EQ(obj->GetCurrentTick(), 3);
    // Update time advances in whole ticks of 50 ms: 150, not 160.
    EXPECT_EQ(obj->GetCurrUpdateTime(), 150);
    // 199 ms is still short of the fourth tick at 200 ms.
    Manager::Update(199, 199);
    EXPECT_EQ(obj->GetCurrentTick(), 3);
    Manager::Update(200, 200);
    EXPECT_EQ(obj->GetCurrentTick(), 4);

    // The clock goes back by more than 5 s: the instance re-bases so that its next tick is one step ahead,
    // however old it is, instead of waiting (or re-basing for ever).
    Manager::Update(60000, 60000);
    const int before = obj->GetCurrentTick();
    // 60000 ms / 50 = 1200 ticks.
    EXPECT_EQ(before, 1200);
    Manager::ResetTime();
    // ResetTime sends the clock back to 100 ms, far more than 5 s before 60000.
    Manager::Update(100, 100);
    EXPECT_EQ(obj->GetCurrentTick(), before);
    // The re-base keeps the tick: 100 / 50 − (2 − 1200) = 1200.
    EXPECT_EQ(obj->GetBirthTick(), 2 - before);
    Manager::Update(150, 150);
    // 50 ms later comes exactly one more tick.
    EXPECT_EQ(obj->GetCurrentTick(), before + 1);
    EXPECT_EQ(obj->GetCurrUpdateTime(), 150);
    // Instances are released through Delete, not destroyed directly.
    obj->Delete();
}

TEST_F(ParticleManager, LongPlayDoesNotOverflowTheTickTime)
{
    auto* obj = static_cast<RenderObj*>(Manager::CreateRenderObj(Load("Particles/t.par.xml", Emitter("1", "5", "9"))));
    obj->UpdateTransforms(Identity(), Identity());
    // Birth tick 100,000,000 at fps 20 is 5,000,000 s: tick × 1000 is past the int range.
    obj->SetBirthTick(100000000);
    // 2,000,000,000 ms is 40,000,000 ticks, fewer than the birth tick, so this first update
    // re-bases; the next 100 ms then add two ticks.
    Manager::Update(2000000000, 2000000000);
    Manager::Update(2000000100, 2000000100);
    EXPECT_EQ(obj->GetCurrentTick(), 2);
    // The update time is the clock value itself, carried without overflow.
    EXPECT_EQ(obj->GetCurrUpdateTime(), 2000000100);
    obj->Delete();
}

TEST_F(ParticleManager, ReleasedInstancesAreFreedByTheNextTickEvenAfterReset)
{
    const YOK::StrID key = Load("Particles/t.par.xml", Emitter("1", "5", "9"));
    QV::Particles::IRenderObj* a = Manager::CreateRenderObj(key);
    QV::Particles::IRenderObj* b = Manager::CreateRenderObj(key);
    // Delete only marks the instance; it is still counted until the next Update frees it.
    a->Delete();
    EXPECT_EQ(Manager::GetNumSimObjects(), 2);
    Manager::Update(50, 50);
    EXPECT_EQ(Manager::GetNumSimObjects(), 1);
    // Reset empties the list, so b is no longer counted although it has not been deleted yet.
    Manager::Reset();
    EXPECT_EQ(Manager::GetNumSimObjects(), 0);
    b->Delete();
    Manager::Update(100, 100); // frees b (the sanitizer sees any leak or double free)
}

TEST_F(ParticleManager, BirthTickFollowsTheClockOfTheEmitter)
{
    const YOK::StrID anim = Load("Particles/anim.par.xml", Emitter("1", "5", "9"));
    const YOK::StrID game = Load("Particles/game.par.xml", Emitter("1", "5", "9", Value("game-time-animated", "1")));
    // The first clock reads 3000 ms, the second 1000 ms.
    Manager::Update(3000, 1000);
    QV::Particles::IRenderObj* a = Manager::CreateRenderObj(anim);
    QV::Particles::IRenderObj* g = Manager::CreateRenderObj(game);
    // A default emitter follows the first clock: 3000 / 50 = 60.
    EXPECT_EQ(a->GetBirthTick(), 60);
    // With game-time-animated it follows the second clock: 1000 / 50 = 20.
    EXPECT_EQ(g->GetBirthTick(), 20);
    a->Delete();
    g->Delete();
}

TEST_F(ParticleManager, ReloadRefreshesCompatibleInstancesAndRebuildsTheRest)
{
    const YOK::StrID key = Load("Particles/r.par.xml", Emitter("1", "5", "9"));
    auto* obj = static_cast<RenderObj*>(Manager::CreateRenderObj(key));
    obj->UpdateTransforms(Identity(), Identity());
    // Three default particles show whether Reload keeps or clears an instance's particles.
    obj->Particles().resize(3);

    files->AddFile("Particles/r.par.xml", parTestFixture::Effect(Emitter("7", "5", "9")));
    // Only the rate changed, so the instance keeps its particles and takes the new behaviour
    // values.
    Manager::Reload();
    EXPECT_EQ(obj->GetBehaviorState(), RenderObj::BehaviorsRefreshed);
    EXPECT_EQ(obj->GetNumParticles(), 3);

    files->AddFile("Particles/r.par.xml", parTestFixture::Effect(Emitter("7", "5", "9", Value("shader", "add"))));
    Manager::Reload();
    // A new shader is not compatible: the behaviours are rebuilt from the prototype and the
    // particles cleared.
    EXPECT_EQ(obj->GetBehaviorState(), RenderObj::BehaviorsRebuilt);
    EXPECT_EQ(obj->GetNumParticles(), 0);
    // Lower-case "add" is blend mode 1.
    EXPECT_EQ(obj->GetBehavior(0)->GetShaderInfo()->blendMode, 1);

    // A file that no longer parses leaves the prototype as it was.
    files->AddFile("Particles/r.par.xml", "<broken");
    Manager::Reload();
    EXPECT_EQ(Manager::GetPrototype(key)->GetNumBehaviors(), 1);
    obj->Delete();
}

} // namespace parManagerTests
