/*
 * Checks what effects built from small XML snippets do, one behaviour type at a time: emission
 * rates and their scaling by rain, smoke and detail level, shader settings, forces, displacers,
 * resizing, rotation, texture frames, colours, fades, bin renaming, emanation, orientation and
 * ground heights. Most tests build an instance with the fixture's Instance and then either advance
 * it with Tick or call one behaviour's Birth and Update directly on a hand-made particle. Every
 * instance here lists its Emitter first, so behaviour 0 is the emitter and the behaviours under
 * test start at index 1. Tests that change global settings or hooks put them back before they end.
 */
#include "Particles/parColor.h"
#include "Particles/parDisplacers.h"
#include "Particles/parEmitter.h"
#include "Particles/parForces.h"
#include "Particles/parTerrain.h"
#include "Particles/parVisual.h"
#include "parTestFixture.h"

#include <cmath>
#include <vector>

namespace parBehaviorTests
{

using parTestFixture::Behavior;
using parTestFixture::Emitter;
using parTestFixture::Value;
using QV::Particles::Manager;
using QV::Particles::Particle;
using QV::Particles::RenderObj;

// Shared helpers that build particles and the namespaced XML elements that Behavior and Emitter
// snippets are made of.
class ParticleBehaviors : public parTestFixture::ParticleTest
{
  protected:
    // The particle is in every bin, so any behaviour's bin filter accepts it; its lifetime is 0
    // unless a test needs a life to measure stages against.
    static Particle Fresh(int lifetime = 0)
    {
        Particle p;
        p.bins = QV::Particles::AllBins;
        p.lifetime = lifetime;
        return p;
    }
    // Builds an element such as <my:direction my:x="0.000000" .../>; std::to_string writes floats
    // with six decimals.
    static std::string Vector(const char* tag, float x, float y, float z)
    {
        return "<my:" + std::string(tag) + " my:x=\"" + std::to_string(x) + "\" my:y=\"" + std::to_string(y) +
               "\" my:z=\"" + std::to_string(z) + "\"/>";
    }
    // Same form with integer r, g, b attributes; the HSB tests put hue, saturation and brightness
    // in these three slots.
    static std::string Color(const char* tag, int r, int g, int b)
    {
        return "<my:" + std::string(tag) + " my:r=\"" + std::to_string(r) + "\" my:g=\"" + std::to_string(g) +
               "\" my:b=\"" + std::to_string(b) + "\"/>";
    }
    // Births particle p through behaviour i of the system, then updates it at the given age.
    static void BirthAndUpdate(RenderObj* obj, int i, Particle& p, int age)
    {
        // The one-element vector is the particle list Birth receives, holding a copy of p taken
        // before birth; behaviour 0, the emitter, is passed as the third argument.
        std::vector<Particle> all{p};
        obj->GetBehavior(i)->Birth(p, all, obj->GetBehavior(0));
        // The age is set after Birth, so Update sees the stage the test asks for whatever Birth
        // did to the age.
        p.age = age;
        obj->GetBehavior(i)->Update(p, *obj);
    }
};

TEST_F(ParticleBehaviors, EmissionRateSpreadsFractionsOverSeconds)
{
    // Rate 2.5 per second (comma as decimal mark), room for 1000, life 100, so no particle dies
    // during the test.
    RenderObj* obj = Instance(Emitter("2,5", "1000", "100"));
    // Nineteen ticks first, so each later window of 20 ticks is one second at 20 ticks per second.
    Tick(obj, 19);
    std::vector<int> perSecond;
    for (int s = 0; s < 4; ++s)
    {
        const int before = obj->GetNumParticles();
        Tick(obj, 20);
        perSecond.push_back(obj->GetNumParticles() - before);
    }
    // 2.5 per second can't be emitted whole each second, so the fraction carries over: seconds
    // alternate 2 and 3, five every two seconds, and either phase is accepted.
    EXPECT_TRUE(perSecond == (std::vector<int>{2, 3, 2, 3}) || perSecond == (std::vector<int>{3, 2, 3, 2}));

    RenderObj* capped = Instance(Emitter("20", "0", "100"), "Particles/capped.par.xml");
    Tick(capped, 40);
    EXPECT_EQ(capped->GetNumParticles(), 0); // no max-live-count: nothing

    // At 20 per second, 40 ticks would give 40; the maximum of 5 alive stops emission at 5.
    RenderObj* few = Instance(Emitter("20", "5", "100"), "Particles/few.par.xml");
    Tick(few, 40);
    EXPECT_EQ(few->GetNumParticles(), 5);
}

TEST_F(ParticleBehaviors, RainAndSmokeScaleTheEmission)
{
    // Both rain settings are script variables looked up by id; the casts take them as integers.
    auto& offset = static_cast<ZEK::LuaInt&>(*ZEK::LuaVar::GetById("qv.RainOffset"));
    auto& intensity = static_cast<ZEK::LuaInt&>(*ZEK::LuaVar::GetById("qv.RainIntensity"));
    offset.m_Value = 50;
    intensity.m_Value = 50;
    // A value of 50 gives an intensity of 0.5.
    Manager::Update(0, 0); // the rain values follow the settings
    EXPECT_FLOAT_EQ(QV::Particles::RainIntensity, 0.5f);
    EXPECT_EQ(QV::Particles::RainParticleAngle, 90); // slanted along the view's x axis

    // The file names mark rain.par.xml as rain and Volcano as smoke (see the manager tests); plain
    // is neither, so one emitter gives three rates.
    RenderObj* rain = Instance(Emitter("40", "1000", "100"), "Particles/rain.par.xml");
    // Smoke emission is scaled by the density this hook returns.
    QV::Particles::SetSmokeDensityHook([] { return 0.25f; });
    RenderObj* smoke = Instance(Emitter("40", "1000", "100"), "Particles/Volcano.par.xml");
    RenderObj* plain = Instance(Emitter("40", "1000", "100"), "Particles/plain.par.xml");
    Tick(rain, 20);
    Tick(smoke, 20);
    Tick(plain, 20);
    EXPECT_EQ(plain->GetNumParticles(), 40); // ticks 1..20: one second
    // 40 × 0.5 rain intensity = 20.
    EXPECT_EQ(rain->GetNumParticles(), 20);
    // 40 × 0.25 smoke density = 10.
    EXPECT_EQ(smoke->GetNumParticles(), 10);
    EXPECT_EQ(rain->GetParticleVector()[0].angle, 90.0f);
    // Restoring the hook and both settings lets later tests emit at the full rate.
    QV::Particles::SetSmokeDensityHook(nullptr);
    offset.m_Value = 0;
    intensity.m_Value = 0;
}

TEST_F(ParticleBehaviors, DetailLevelHalvesBusyEmittersDownToTwelveAlive)
{
    RenderObj* busy = Instance(Emitter("10", "1000", "10")); // keeps 100 alive
    // The cast reaches emission counters that the behaviour interface doesn't offer.
    auto* emitter = static_cast<QV::Particles::PlainEmitter*>(busy->GetBehavior(0));
    Manager::SetDetailLevel(50);
    // Counts are recomputed only in UpdateEmitCountParams, so each change of setting is followed
    // by a call.
    emitter->UpdateEmitCountParams();
    EXPECT_FLOAT_EQ(emitter->GetEffectiveRate(), 5.0f);
    // A tenth of 100 alive would be 10, below the floor of twelve alive, so the floor decides the
    // rate.
    Manager::SetDetailLevel(10);
    emitter->UpdateEmitCountParams();
    EXPECT_FLOAT_EQ(emitter->GetEffectiveRate(), 1.0f); // 12 × 20 ÷ 200 ticks, integer division
    // A LOD change of 0.1 or less keeps the counts, unless the factor becomes 0.
    emitter->SetLodFactor(1.0f);
    emitter->UpdateEmitCountParams();
    // 0.95 is 0.05 away from 1.0, inside the 0.1 band that keeps the counts, so the whole count
    // stays 1.
    emitter->SetLodFactor(0.95f);
    emitter->UpdateEmitCountParams();
    EXPECT_EQ(emitter->GetWholePerSecond(), 1);
    emitter->SetLodFactor(0.0f);
    emitter->UpdateEmitCountParams();
    EXPECT_EQ(emitter->GetWholePerSecond(), 0);
}

TEST_F(ParticleBehaviors, ShaderNamesAreExactAndGridsHaveAtLeastOneCell)
{
    // "Add" with a capital and "overlay" test exact matching of shader names; a frame count of 0
    // is raised to one cell.
    RenderObj* obj = Instance(Emitter("1", "1", "1", Value("shader", "Add") + Value("tex-frames-x", "0")) +
                              Emitter("1", "1", "1", Value("shader", "overlay") + Value("tex-frames-y", "3")));
    const QV::Particles::ShaderInfo* a = obj->GetBehavior(0)->GetShaderInfo();
    const QV::Particles::ShaderInfo* b = obj->GetBehavior(1)->GetShaderInfo();
    // The capitalised name matches nothing, leaving blend mode 0; lower-case "add" gives 1 in the
    // reload test.
    EXPECT_EQ(a->blendMode, 0);
    EXPECT_EQ(a->framesX, 1);
    EXPECT_EQ(a->framesY, 1);
    EXPECT_EQ(b->blendMode, 3);
    EXPECT_EQ(b->framesY, 3);
    // A behaviour given no bins applies to all of them.
    EXPECT_EQ(obj->GetBehavior(0)->GetBins(), QV::Particles::AllBins);
}

TEST_F(ParticleBehaviors, GravityStopsAddingAtTheMaximumSpeed)
{
    // Rate 0 and life 0, so the only particle is the one pushed below.
    RenderObj* obj = Instance(Emitter("0", "1", "0") +
                              Behavior("gravity", Vector("direction", 0, 0, -1) + Value("acceleration", "9.8") +
                                                      Value("max-velocity", "5")));
    // Pushed straight into the list without Birth, so it starts at rest.
    obj->Particles().push_back(Fresh());
    Tick(obj, 40);
    const float speed = -obj->GetParticleVector()[0].velocity.z;
    EXPECT_GE(speed, 5.0f);
    // Each tick adds 9.8 / 20 = 0.49; the step that crosses 5 is kept whole, so the speed ends
    // less than one step above the maximum.
    EXPECT_LT(speed, 5.0f + 9.8f / 20.0f);
    Tick(obj, 10);
    // Once the speed is at or past the maximum, further ticks leave it unchanged.
    EXPECT_EQ(-obj->GetParticleVector()[0].velocity.z, speed);

    // A negative acceleration with a positive maximum adds nothing to a particle at rest.
    RenderObj* up = Instance(Emitter("0", "1", "0") +
                                 Behavior("gravity", Value("acceleration", "-9.8") + Value("max-velocity", "5")),
                             "Particles/up.par.xml");
    up->Particles().push_back(Fresh());
    Tick(up, 5);
    EXPECT_EQ(up->GetParticleVector()[0].velocity.z, 0.0f);
}

TEST_F(ParticleBehaviors, RegularRingWalksItsSegmentsInOrder)
{
    // 20 per second with room for 100; ring radii 2 and 9 split into 4 segments.
    RenderObj* obj = Instance(Emitter("20", "100", "0") +
                              Behavior("displacer-circle-regular", Value("radius-inner", "2") + Value("radius", "9") +
                                                                       Value("segments", "4")));
    Tick(obj, 19);
    // Fewer than five births would put the indices below out of range.
    ASSERT_GE(obj->GetNumParticles(), 5);
    // Each birth takes the next segment, a quarter turn on, at the inner radius of 2; the fifth
    // wraps to the first.
    const float expected[][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 0}};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(obj->GetParticleVector()[size_t(i)].position.x, expected[i][0], 1e-5f) << i;
        EXPECT_NEAR(obj->GetParticleVector()[size_t(i)].position.y, expected[i][1], 1e-5f) << i;
    }
}

TEST_F(ParticleBehaviors, CircleSortsItsRadiiAndBuildsAxesAcrossTheNormal)
{
    // Radii given in reverse order with a normal along x; the second circle has only a negative
    // radius.
    RenderObj* obj = Instance(Emitter("0", "1", "0") +
                              Behavior("displacer-circle", Value("radius-inner", "2") + Value("radius", "1") +
                                                               Vector("normal", 1, 0, 0)) +
                              Behavior("displacer-circle", Value("radius", "-3")));
    auto* circle = static_cast<QV::Particles::DisplacerCircle*>(obj->GetBehavior(1));
    // Inner 2 and outer 1 are swapped into 1 and 2.
    EXPECT_EQ(circle->GetInner(), 1.0f);
    EXPECT_EQ(circle->GetRadius(), 2.0f);
    // Both in-plane axes are perpendicular to the normal (1,0,0), so their x parts are 0.
    EXPECT_NEAR(circle->GetAxis1().x, 0.0f, 1e-6f);
    EXPECT_NEAR(circle->GetAxis2().x, 0.0f, 1e-6f);
    for (int i = 0; i < 20; ++i)
    {
        Particle p = Fresh();
        std::vector<Particle> all{p};
        circle->Birth(p, all, nullptr);
        const float r = std::sqrt(p.position.y * p.position.y + p.position.z * p.position.z);
        // With no x in either axis, every birth lies in the y-z plane between the two radii.
        EXPECT_EQ(p.position.x, 0.0f);
        EXPECT_GE(r, 1.0f - 1e-5f);
        EXPECT_LE(r, 2.0f + 1e-5f);
    }
    auto* negative = static_cast<QV::Particles::DisplacerCircle*>(obj->GetBehavior(2));
    // A negative radius is clamped to 0, and the inner radius with it.
    EXPECT_EQ(negative->GetInner(), 0.0f);
    EXPECT_EQ(negative->GetRadius(), 0.0f);
}

TEST_F(ParticleBehaviors, TornadoRowsFollowTheLifeStage)
{
    // RowFor(age, life) maps the share of life lived onto rows 0 to 20: age 20 of 40 is row 10,
    // ages past the life stay at 20, and a life of 0 gives row 0.
    EXPECT_EQ(QV::Particles::Tornado::RowFor(0, 40), 0);
    EXPECT_EQ(QV::Particles::Tornado::RowFor(20, 40), 10);
    EXPECT_EQ(QV::Particles::Tornado::RowFor(40, 40), 20);
    EXPECT_EQ(QV::Particles::Tornado::RowFor(90, 40), 20);
    EXPECT_EQ(QV::Particles::Tornado::RowFor(7, 0), 0);
}

TEST_F(ParticleBehaviors, ResizeThroughAMidPoint)
{
    using QV::Particles::Resize;
    struct Case
    {
        int life, age;
        float mid, midPos, expected;
    };
    // SizeAt(life, age, start 1, mid, end 0, midPos): with life 40 and midPos 0.5 the mid size
    // falls at age 20, so age 10 is halfway from 1 to 4 (2.5) and age 30 halfway from 4 to 0 (2).
    // A negative midPos drops the mid point: age 20 of 40 is halfway from 1 to 0 (0.5). A life of
    // 0 gives the start size at age 0, and past it the mid size only when a mid point is set.
    const Case cases[] = {
        {40, 10, 4, 0.5f, 2.5f}, {40, 20, 4, 0.5f, 4.0f}, {40, 30, 4, 0.5f, 2.0f},
        {40, 20, 9, -1.0f, 0.5f}, {40, 40, 9, -1.0f, 0.0f}, {0, 0, 4, 0.5f, 1.0f}, {0, 3, 4, 0.5f, 4.0f},
        {0, 3, 4, -1.0f, 1.0f},   {1, 0, 4, 0.5f, 4.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Resize::SizeAt(c.life, c.age, 1.0f, c.mid, 0.0f, c.midPos), c.expected)
            << c.life << " " << c.age << " " << c.midPos;

    // Through a file: a mid position of 0 becomes 0.01, so the mid size comes after at least one tick.
    RenderObj* obj = Instance(Emitter("0", "1", "0") +
                              Behavior("resize", "<my:start-size my:min=\"1\" my:max=\"1\"/>" + Value("mid-size", "4") +
                                                     Value("end-size", "0") + Value("mid-spos", "0")));
    // A 40-tick life updated at age 1 is already at the mid size of 4 on both axes; behaviour 1 is
    // the resize.
    Particle p = Fresh(40);
    BirthAndUpdate(obj, 1, p, 1);
    EXPECT_FLOAT_EQ(p.sizeX, 4.0f);
    EXPECT_FLOAT_EQ(p.sizeY, 4.0f);
}

TEST_F(ParticleBehaviors, RotateDriftsFromStartToTwiceTheStartSpeed)
{
    RenderObj* obj = Instance(Emitter("0", "1", "0") +
                              Behavior("rotate", "<my:start-rpm my:min=\"10\" my:max=\"10\"/>"
                                                 "<my:end-rpm my:min=\"0\" my:max=\"0\"/>"));
    Particle p = Fresh(40);
    std::vector<Particle> all{p};
    obj->GetBehavior(1)->Birth(p, all, nullptr);
    // Ten revolutions per minute are 60 degrees per second.
    EXPECT_FLOAT_EQ(p.angSpeed, 60.0f);
    // The age stays 0, so the forty calls alone carry the speed to 120, twice the start, despite
    // an end rpm of 0.
    for (int i = 0; i < 40; ++i)
        obj->GetBehavior(1)->Update(p, *obj);
    EXPECT_NEAR(p.angSpeed, 120.0f, 1e-3f);
}

TEST_F(ParticleBehaviors, TextureFramesStayInsideTheGrid)
{
    // A 4×2 grid on the emitter; behaviours 1 and 2 pick a frame at birth, and behaviour 3
    // animates by age.
    RenderObj* obj = Instance(Emitter("0", "1", "0", Value("tex-frames-x", "4") + Value("tex-frames-y", "2")) +
                              Behavior("texture-pick-frame", Value("texture-anim", "cycle")) +
                              Behavior("texture-pick-frame", Value("texture-anim", "pingpong")) +
                              Behavior("texture-animation", Value("texture-anim", "cycle") + Value("texture-fps", "10")));
    std::vector<Particle> all;
    std::vector<int> cycle, pingpong;
    // Each pass births one particle through both pickers, so each picker's own sequence moves on
    // once per pass; cells are read as frameY × 4 + frameX.
    for (int i = 0; i < 18; ++i)
    {
        Particle p = Fresh();
        obj->GetBehavior(1)->Birth(p, all, obj->GetBehavior(0));
        cycle.push_back(p.frameY * 4 + p.frameX);
        obj->GetBehavior(2)->Birth(p, all, obj->GetBehavior(0));
        pingpong.push_back(p.frameY * 4 + p.frameX);
    }
    // Eight cells, so after 7 the cycle wraps to 0.
    EXPECT_EQ(cycle, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1}));
    // The turn shows the last cell instead of a cell past the grid.
    EXPECT_EQ(pingpong, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 6, 5, 4, 3, 2, 1, 0, 1}));

    // The animation at 10 frames per second under 20 ticks per second changes every second tick.
    Particle p = Fresh();
    std::vector<int> frames;
    for (int age = 1; age <= 6; ++age)
    {
        p.age = age;
        obj->GetBehavior(3)->Update(p, *obj);
        frames.push_back(p.frameX);
    }
    // The frame is age / 2 in whole numbers: ages 1 to 6 give 0, 1, 1, 2, 2, 3.
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 1, 2, 2, 3}));
}

TEST_F(ParticleBehaviors, ColoursBlendWithTruncatedChannels)
{
    // Behaviour 1 fades red to blue; behaviours 2 and 3 are HSB colours, one at full saturation
    // and brightness near the top of the hue range, one grey at zero saturation and half
    // brightness.
    RenderObj* obj = Instance(Emitter("0", "1", "0") +
                              Behavior("colorize", Color("start-color-min", 255, 0, 0) + Color("start-color-max", 255, 0, 0) +
                                                       Color("end-color", 0, 0, 255) + Value("color-type", "1")) +
                              Behavior("colorize-hsb", Color("start-color-min", 358, 100, 100) +
                                                           Color("start-color-max", 358, 100, 100)) +
                              Behavior("colorize-hsb", Color("start-color-min", 0, 0, 50) + Color("start-color-max", 0, 0, 50)));
    Particle p = Fresh(40);
    // Alpha 0x80 is set before birth to show that the colour behaviours leave it alone.
    p.color = 0x80FFFFFFu;
    // Age 20 of 40 is halfway, so each channel moves by 127.5 and the fraction is dropped: red
    // falls to 128 and blue rises to 127.
    BirthAndUpdate(obj, 1, p, 20);
    EXPECT_EQ(p.color, 0x8080007Fu); // (128, 0, 127), alpha kept

    EXPECT_GE(QV::Particles::ColorizeHsb::PackHsb(358, 100, 100) >> 20, 1020u);
    Particle black = Fresh(40);
    BirthAndUpdate(obj, 2, black, 5);
    // Only the low 24 bits, the RGB part, are checked.
    EXPECT_EQ(black.color & 0xFFFFFFu, 0u);

    Particle grey = Fresh(40);
    BirthAndUpdate(obj, 3, grey, 5);
    const uint32_t rgb = grey.color & 0xFFFFFFu;
    // Zero saturation gives equal red, green and blue, and brightness 50 keeps them above 0.
    EXPECT_EQ(rgb >> 16, (rgb >> 8) & 0xFFu);
    EXPECT_EQ(rgb >> 16, rgb & 0xFFu);
    EXPECT_GT(rgb & 0xFFu, 0u);
}

TEST_F(ParticleBehaviors, FadeCountsTicksOfTheConfiguredRate)
{
    RenderObj* obj = Instance(Emitter("0", "1", "0") +
                              Behavior("fade-in-out", Value("fade-in-time", "1") + Value("fade-out-time", "2") +
                                                          Value("fade-in-alpha", "200") + Value("fade-out-alpha", "100")));
    auto* fade = static_cast<QV::Particles::FadeInOut*>(obj->GetBehavior(1));
    // Fade times here count 8 ticks per unit: 1 gives 8 ticks in, 2 gives 16 out.
    EXPECT_EQ(fade->GetFadeInTicks(), 8);
    EXPECT_EQ(fade->GetFadeOutTicks(), 16);
    struct Case
    {
        int life, age;
        uint32_t alpha;
    };
    // With life 100, alpha rises from 0 to 200 over ticks 0 to 8 (age 4: 100), moves from 200 to
    // 100 between ticks 8 and 84 (age 46 is the midpoint: 150), then falls from 100 to 0 over the
    // last 16 ticks (age 92: 50). A life of 0 holds the fade-in alpha.
    const Case cases[] = {{0, 5, 200}, {100, 4, 100}, {100, 8, 200}, {100, 46, 150}, {100, 92, 50}, {10, 9, 6}};
    for (const Case& c : cases)
    {
        Particle p = Fresh(c.life);
        // Alpha starts at 0 and only the top byte may change; the RGB 0x123456 must pass through.
        p.color = 0x00123456u;
        p.age = c.age;
        fade->Update(p, *obj);
        EXPECT_EQ(p.color >> 24, c.alpha) << c.life << " " << c.age;
        EXPECT_EQ(p.color & 0xFFFFFFu, 0x123456u);
    }
}

TEST_F(ParticleBehaviors, RenameActsOnceAtItsShareOfTheLife)
{
    // Lifetime "0,5" is half the life; bin a is bit 0 and bin c bit 2, as the expected masks show.
    RenderObj* obj = Instance(Emitter("0", "1", "0") +
                              Behavior("rename", Value("lifetime", "0,5") + Value("remove-bins", "a") +
                                                     Value("add-bins", "c") + Value("reset-new-flag", "1")));
    // Ages on either side of 20, half of 40, show that the rename acts on that tick only.
    for (int age = 19; age <= 21; ++age)
    {
        Particle p = Fresh(40);
        p.bins = 0b11;
        p.age = age;
        obj->GetBehavior(1)->Update(p, *obj);
        // At age 20, removing a from 0b11 and adding c gives 0b110, and reset-new-flag puts the
        // age back to 0.
        EXPECT_EQ(p.bins, age == 20 ? 0b110u : 0b11u) << age;
        EXPECT_EQ(p.age, age == 20 ? 0 : age);
    }
}

TEST_F(ParticleBehaviors, EmanateWithoutTargetsEndsTheParticle)
{
    // Behaviour 1 has no target bins; behaviour 2 draws from bin b and copies the size.
    RenderObj* obj = Instance(Emitter("0", "1", "0") + Behavior("emanate", Value("target-bins", "")) +
                              Behavior("emanate", Value("target-bins", "b") + Value("emanate-copy-size", "1")));
    std::vector<Particle> all(3, Fresh(9));
    Particle p = Fresh(10);
    // With no bin to draw from, the age becomes life + 1 = 11, past the end of its life.
    obj->GetBehavior(1)->Birth(p, all, nullptr);
    EXPECT_EQ(p.age, 11);

    // After this only all[0] is in bin b (bit 1); the rest are only in bin a.
    for (Particle& other : all)
        other.bins = 0b1;
    all[0].bins = 0b10;
    all[0].position = D3DXVECTOR3(1, 2, 3);
    all[0].sizeX = 7.0f;
    // The last entry is the particle being born, so it is passed over although it is in every bin,
    // leaving all[0] as the only source.
    all.push_back(Fresh(5)); // the new particle, never drawn as the source
    Particle q = Fresh(10);
    obj->GetBehavior(2)->Birth(q, all, nullptr);
    // Position and, through emanate-copy-size, size come from the source, and the age starts at 0.
    EXPECT_EQ(q.position, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(q.sizeX, 7.0f);
    EXPECT_EQ(q.age, 0);
}

TEST_F(ParticleBehaviors, OrientationOfAZeroVectorKeepsTheDefaultNormal)
{
    // Behaviours 1 to 3 get nothing to orient by: a particle at rest, a centre at the particle's
    // own position, and the terrain as the fixture leaves it.
    RenderObj* obj = Instance(Emitter("0", "1", "0") + Behavior("face-movement", "") +
                              Behavior("face-point", Vector("center", 0, 0, 0)) + Behavior("face-terrain", "") +
                              Behavior("face-along-const-dir", Vector("direction", 0, 2, 0)));
    // Each of the three keeps the default normal (0,0,1) and sets orientFlags to 1.
    for (int i = 1; i <= 3; ++i)
    {
        Particle p = Fresh();
        obj->GetBehavior(i)->Update(p, *obj);
        EXPECT_EQ(p.normal, D3DXVECTOR3(0, 0, 1)) << i;
        EXPECT_EQ(p.orientFlags, 1) << i;
    }
    const QV::Particles::ShaderInfo* info = obj->GetBehavior(0)->GetShaderInfo();
    // The constant direction (0,2,0) goes into the emitter's shader info at unit length.
    EXPECT_TRUE(info->fixedDirection);
    EXPECT_EQ(info->direction, D3DXVECTOR3(0, 1, 0));
}

TEST_F(ParticleBehaviors, PolylineSpreadsParticlesAlongItsPoints)
{
    RenderObj* obj = Instance(Emitter("0", "1", "0") + Behavior("displacer-poly-line", ""));
    auto* poly = static_cast<QV::Particles::DisplacerPolyLine*>(obj->GetBehavior(1));
    std::vector<Particle> all;
    Particle p = Fresh(10);
    // With no points staged, Birth gives a life of 1 and an age of 1.
    poly->Birth(p, all, nullptr);
    EXPECT_EQ(p.lifetime, 1); // no points yet: the particle dies at once
    EXPECT_EQ(p.age, 1);

    // Each staging is followed by UpdateTransforms before births use it; under identity transforms
    // the point (100,200,300) comes out as (1,2,3), a hundredth.
    poly->StagePoints({D3DXVECTOR3(100, 200, 300)});
    obj->UpdateTransforms(Identity(), Identity());
    Particle one = Fresh();
    poly->Birth(one, all, nullptr);
    EXPECT_EQ(one.position, D3DXVECTOR3(1, 2, 3));

    poly->StagePoints({D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1000, 0, 0), D3DXVECTOR3(1000, 1000, 0)});
    obj->UpdateTransforms(Identity(), Identity());
    // Scaled the same way, the path runs (0,0) to (10,0) to (10,10), so each birth lies on one of
    // its two legs.
    for (int i = 0; i < 20; ++i)
    {
        Particle q = Fresh();
        poly->Birth(q, all, nullptr);
        EXPECT_TRUE((q.position.y == 0.0f && q.position.x >= 0.0f && q.position.x <= 10.0f) ||
                    (q.position.x == 10.0f && q.position.y >= 0.0f && q.position.y <= 10.0f));
    }
}

TEST_F(ParticleBehaviors, GroundDisplacersSetTheHeightRelativeToTheSystem)
{
    // Heights come back scaled by a hundredth: terrain 5, water 7, walkable 9 where x > 0 and 0
    // elsewhere.
    QV::Particles::TerrainQueries queries;
    queries.terrain = [](int, int) { return 500; };
    queries.water = [](int, int) { return 700; };
    queries.walkable = [](int x, int) { return x > 0 ? 900 : 0; };
    QV::Particles::SetTerrainQueries(&queries);
    RenderObj* obj = Instance(Emitter("0", "1", "0") +
                              Behavior("displacer-terrain", "<my:distance my:min=\"1\" my:max=\"1\"/>") +
                              Behavior("displacer-surface-birth", ""));
    // The system sits at world x 2 and z 3.
    D3DXMATRIX world = Identity();
    world._43 = 3.0f;
    world._41 = 2.0f;
    obj->UpdateTransforms(world, Identity());
    Particle local = Fresh();
    BirthAndUpdate(obj, 1, local, 1);
    // Distance 1 above terrain 5, less the system's height of 3, as local particles are relative
    // to the system.
    EXPECT_FLOAT_EQ(local.position.z, 1.0f + 5.0f - 3.0f);
    Particle global = Fresh();
    global.world = true;
    global.position.x = -1.0f;
    std::vector<Particle> all;
    obj->GetBehavior(2)->Birth(global, all, nullptr);
    // A world particle at x -1 takes the highest of terrain 5, water 7 and walkable 0, with no
    // system offset.
    EXPECT_FLOAT_EQ(global.position.z, 7.0f); // water is higher; no walkable surface here
    Particle walk = Fresh();
    obj->GetBehavior(2)->Birth(walk, all, nullptr); // local x 0 is world x 2: on the walkable surface
    EXPECT_FLOAT_EQ(walk.position.z, 9.0f - 3.0f);
    // queries is a local, so the pointer has to be cleared before it goes out of scope.
    QV::Particles::SetTerrainQueries(nullptr);
}

} // namespace parBehaviorTests
