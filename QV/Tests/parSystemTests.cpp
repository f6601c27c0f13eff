/*
 * Tests the particle system's timing and particle management through a recording emitter. The
 * recorder is registered as "test-recorder" in SetUp; it records each tick it is asked to emit on
 * and reports a settable presimulation time. Its static tick list and presim value are reset
 * before every test. Number and Ages fill and read particles by age, so tests of Disperse and
 * Shutdown can see which particles were kept. At the 20 ticks per second these effects run at, a
 * tick is 50 ms.
 */
#include "parTestFixture.h"

#include <vector>

namespace parSystemTests
{

using parTestFixture::Behavior;
using parTestFixture::Emitter;
using parTestFixture::Value;
using QV::Particles::Manager;
using QV::Particles::Particle;
using QV::Particles::RenderObj;

// An emitter that records the ticks it was asked to emit on and emits nothing.
class TickRecorder : public QV::Particles::Behavior
{
  public:
    int GetType() const override { return TypeEmitter; }
    const char* GetName() const override { return "test-recorder"; }
    // CloneOf copies the recorder; the static tick list is shared, so clones record into the same
    // list.
    Behavior* Clone() const override { return CloneOf(this); }
    void Emit(std::vector<Particle>&, int tick) override { s_ticks.push_back(tick); }
    // Returning shader info keeps the recorder accepted as an emitter; the Bare subclass below
    // shows that null info is refused.
    const QV::Particles::ShaderInfo* GetShaderInfo() const override { return &m_info; }
    int GetPresimTime() override { return s_presim; }

    static std::vector<int> s_ticks;
    static int s_presim;

  private:
    QV::Particles::ShaderInfo m_info;
};
std::vector<int> TickRecorder::s_ticks;
int TickRecorder::s_presim = 0;

class ParticleSystem : public parTestFixture::ParticleTest
{
  protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        // Lets effect files name the recorder as a behaviour; every test re-registers it, and the
        // static state is cleared at the same time.
        Manager::RegisterCreateFunc("test-recorder", [] { return static_cast<QV::Particles::Behavior*>(new TickRecorder()); });
        TickRecorder::s_ticks.clear();
        TickRecorder::s_presim = 0;
    }

    // Particles numbered by their age, 1..n.
    static void Number(RenderObj* obj, int n)
    {
        obj->Particles().clear();
        for (int i = 1; i <= n; ++i)
        {
            Particle p;
            p.age = i;
            obj->Particles().push_back(p);
        }
    }
    static std::vector<int> Ages(RenderObj* obj)
    {
        std::vector<int> ages;
        for (const Particle& p : obj->GetParticleVector())
            ages.push_back(p.age);
        return ages;
    }
};

TEST_F(ParticleSystem, ABehaviourIsActiveFromItsStartToBeforeItsStop)
{
    RenderObj* obj = Instance(Behavior("test-recorder", Value("time-start", "1") + Value("time-stop", "2")));
    Tick(obj, 60);
    // Start 1 s and stop 2 s at 20 ticks per second give ticks 20 to 39, 20 ticks, with the stop
    // tick excluded.
    ASSERT_EQ(TickRecorder::s_ticks.size(), 20u);
    EXPECT_EQ(TickRecorder::s_ticks.front(), 20);
    EXPECT_EQ(TickRecorder::s_ticks.back(), 39);
}

TEST_F(ParticleSystem, PeriodsRepeatTheWindowWithJitter)
{
    // Period 2 s, active in its first second, 50 % jitter: the first cycle is exactly 40 ticks, the later
    // ones 40 to 60.
    RenderObj* obj = Instance(Behavior("test-recorder", Value("time-period", "2") + Value("time-stop", "1") +
                                                            Value("percent-period", "50")));
    Tick(obj, 400);
    std::vector<int> starts;
    for (size_t i = 0; i < TickRecorder::s_ticks.size(); ++i)
        if (i == 0 || TickRecorder::s_ticks[i] != TickRecorder::s_ticks[i - 1] + 1)
            starts.push_back(TickRecorder::s_ticks[i]);
    ASSERT_GE(starts.size(), 3u);
    EXPECT_EQ(starts[0], 1); // tick 0 is the instance's birth, not simulated
    // The first window starts at tick 1; the second starts 40 ticks (2 s) after tick 0, before
    // jitter applies.
    EXPECT_EQ(starts[1], 40);
    for (size_t i = 2; i < starts.size(); ++i)
    {
        EXPECT_GE(starts[i] - starts[i - 1], 40);
        EXPECT_LE(starts[i] - starts[i - 1], 60);
    }
}

TEST_F(ParticleSystem, PresimulationRunsUpToTheCap)
{
    struct Case
    {
        int presimMs;
        int bornAgoMs;
        size_t extraTicks;
    };
    // Each case gives presim in ms, time since birth in ms, and the expected extra ticks. Born now
    // runs no presim, and 3000 ms runs 60 ticks. 8000 ms would be 160 ticks but is capped at 100.
    const Case cases[] = {{3000, 0, 0}, {3000, 10000, 60}, {8000, 10000, 100}};
    for (const Case& c : cases)
    {
        TickRecorder::s_ticks.clear();
        TickRecorder::s_presim = c.presimMs;
        RenderObj* obj = Instance(Behavior("test-recorder", ""));
        obj->SetBirthTime(20000 - c.bornAgoMs);
        // The Update that catches up to 20000 ms also runs its own tick, hence the +1 expected
        // below.
        obj->Update(obj->GetBirthTick() + 1, 20000);
        EXPECT_EQ(TickRecorder::s_ticks.size(), c.extraTicks + 1) << c.presimMs << " " << c.bornAgoMs;
        EXPECT_EQ(obj->GetCurrentTick(), 1);
        obj->Delete();
    }
}

TEST_F(ParticleSystem, DisperseKeepsAnEvenShare)
{
    RenderObj* obj = Instance(Emitter("0", "100", "0"));
    Number(obj, 9);
    obj->Disperse(1, 3);
    // Keeping 1 of every 3 from ages 1..9 leaves the third of each group: 3, 6, 9.
    EXPECT_EQ(Ages(obj), (std::vector<int>{3, 6, 9}));
    Number(obj, 3);
    obj->Disperse(2, 3);
    // Keeping 2 of every 3 from ages 1..3 drops the first, and keeping 5 of 5 leaves all
    // particles.
    EXPECT_EQ(Ages(obj), (std::vector<int>{2, 3}));
    obj->Disperse(5, 5);
    EXPECT_EQ(Ages(obj), (std::vector<int>{2, 3}));
}

TEST_F(ParticleSystem, ShutdownLimitsWhatIsLeftToLive)
{
    RenderObj* obj = Instance(Emitter("0", "100", "0"));
    obj->Particles().resize(3);
    obj->Particles()[0].lifetime = 100;
    obj->Particles()[0].age = 10;
    obj->Particles()[1].lifetime = 20;
    obj->Particles()[1].age = 5;
    obj->Particles()[2].lifetime = 0;
    obj->Shutdown(true); // 1500 ms at fps 20: 30 ticks
    // Shutdown leaves at most 30 ticks to live: 90 were left, so age rises to 70; 15 were left, so
    // that particle is unchanged.
    EXPECT_EQ(obj->Particles()[0].age, 70);
    EXPECT_EQ(obj->Particles()[1].age, 5);
    // A particle with no lifetime is given lifetime 1 and age 1, so it dies on the next tick.
    EXPECT_EQ(obj->Particles()[2].lifetime, 1);
    EXPECT_EQ(obj->Particles()[2].age, 1);
    EXPECT_FALSE(obj->IsAlive());
}

TEST_F(ParticleSystem, StateFollowsTheEmittersAndTheParticlesLeft)
{
    RenderObj* endless = Instance(Emitter("20", "100", "0,5"));
    Tick(endless, 5);
    EXPECT_EQ(endless->GetState(), RenderObj::StateEndless);
    EXPECT_GT(endless->GetNumParticles(), 0);
    endless->Shutdown(false);
    Tick(endless, 30);
    EXPECT_EQ(endless->GetNumParticles(), 0);
    // Once a shut-down endless system has no particles left, it reports finished.
    EXPECT_EQ(endless->GetState(), RenderObj::StateFinished);

    RenderObj* finite = Instance(Emitter("20", "100", "0,5", Value("time-stop", "1")), "Particles/f.par.xml");
    Tick(finite, 10);
    EXPECT_EQ(finite->GetState(), RenderObj::StateRunning);
    Tick(finite, 40);
    // After its emitter stops at 1 s and the particles die out, the finite system finishes.
    EXPECT_EQ(finite->GetState(), RenderObj::StateFinished);
}

TEST_F(ParticleSystem, ParticlesMoveAgeAndDieInPlace)
{
    RenderObj* obj = Instance(Emitter("0", "100", "0"));
    obj->Particles().resize(2);
    obj->Particles()[0].lifetime = 1;
    obj->Particles()[1].velocity = D3DXVECTOR3(20.0f, 0.0f, 0.0f);
    obj->Particles()[1].angSpeed = 40.0f;
    obj->Particles()[1].orientFlags = 3;
    Tick(obj, 1);
    // Dead particles are removed by moving the last one into their slot, so the survivor ends up
    // first.
    Tick(obj, 1); // the first one dies on its second tick; the last one takes its slot
    ASSERT_EQ(obj->GetNumParticles(), 1);
    const Particle& p = obj->GetParticleVector()[0];
    EXPECT_EQ(p.age, 2);
    // Velocity 20 over two 50 ms ticks moves 2 units, and 40 degrees per second turns 4 degrees.
    EXPECT_FLOAT_EQ(p.position.x, 2.0f);
    EXPECT_FLOAT_EQ(p.angle, 4.0f);
    EXPECT_EQ(p.orientFlags, 0);
}

TEST_F(ParticleSystem, AnUnplacedInstanceDoesNotTick)
{
    const YOK::StrID key = Load("Particles/u.par.xml", Emitter("20", "100", "1"));
    QV::Particles::IRenderObj* obj = Manager::CreateRenderObj(key);
    // No transforms were set, so Update refuses to tick and returns false.
    EXPECT_FALSE(obj->Update(1, 50));
    obj->Delete();
}

TEST_F(ParticleSystem, EmittersWithoutADrawingDescriptionAreNotKept)
{
    RenderObj proto;
    class Bare : public TickRecorder
    {
      public:
        const QV::Particles::ShaderInfo* GetShaderInfo() const override { return nullptr; }
    };
    // An emitter without shader info is rejected and not kept; the prototype keeps no behaviour
    // and no frame rate.
    EXPECT_FALSE(proto.AddBehavior(new Bare()));
    EXPECT_EQ(proto.GetNumBehaviors(), 0);
    EXPECT_EQ(proto.GetFps(), 0u);
}

TEST_F(ParticleSystem, RenderOperationsGroupPackableEmitters)
{
    // Emitters share a render operation when the callback reports them compatible, here when their
    // blend modes match.
    QV::Particles::IRenderObj::SetRopCallback([](const QV::Particles::Behavior* a, const QV::Particles::Behavior* b) {
        return a->GetShaderInfo()->blendMode == b->GetShaderInfo()->blendMode;
    });
    Load("Particles/r.par.xml", Emitter("1", "1", "1") + Behavior("friction", "") + Emitter("1", "1", "1", Value("shader", "add")) +
                                    Emitter("1", "1", "1"));
    // The callback is cleared straight after loading so later loads use the default grouping.
    QV::Particles::IRenderObj::SetRopCallback(nullptr);
    const RenderObj* proto = Manager::GetPrototype(YOK::StrID("particles/r"));
    EXPECT_EQ(proto->GetNumRops(), 2);
    EXPECT_EQ(proto->GetRopForBehavior(0), 0);
    // The friction behaviour draws nothing, so it has no render operation (−1). Emitters 0 and 3
    // share the default blend and operation 0, and the additive emitter gets operation 1.
    EXPECT_EQ(proto->GetRopForBehavior(1), -1);
    EXPECT_EQ(proto->GetRopForBehavior(2), 1);
    EXPECT_EQ(proto->GetRopForBehavior(3), 0);
}

} // namespace parSystemTests
