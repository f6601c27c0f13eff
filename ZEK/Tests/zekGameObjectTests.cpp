/*
 * Exercises GameObject on the fixture's map: packing of fade distances, flags that spread through
 * attachment trees, the always-renderable list, render object swaps, entity binding, turning and
 * moving with interpolation, animation channels and phases, synced states, sounds and moments, Lua
 * twins, and the once-per-pair report of invalid states. Several tests replace a hook in the
 * global tables returned by GetGameObjectLinks or GetLuaGameLinks and put the old value back
 * before they end, because those tables outlive each test. TwinTest adds a Lua environment with a
 * script class table, so objects of a cfLuaObject class get Lua twins.
 */
#include "Sound/sndSoundSystem.h"
#include "luaBase.h"
#include "luaGameLinks.h"
#include "crDebug.h"
#include "crRotation.h"
#include "zekEntityManager.h"
#include "zekGameObjectFixture.h"

extern "C"
{
#include "lauxlib.h"
#include "lua.h"
}

namespace zekGameObjectTests
{

std::vector<std::string> g_errors;
// Console error hook for InvalidStateIsReportedOncePerClassAndState; each reported text is
// appended to g_errors.
void CaptureError(const char* text)
{
    g_errors.emplace_back(text);
}

using ZEK::GameObject;
using zektest::CountedObject;

// The fixture unchanged, named for the tests in this file.
class ObjectTest : public zektest::GameObjectTest
{
};

TEST(FadeWord, PacksLengthAndEnd)
{
    struct Case
    {
        int start, end, wantStart, wantEnd;
    } cases[] = {
        {900, 1000, 937, 1000}, // at most 63 long
        {900, 1500, 960, 1023}, // end capped
        {990, 1000, 990, 1000},
        {-1, -1, -1, -1}, // never fades
    };
    for (const Case& c : cases)
    {
        // The word keeps the band length in its low 6 bits and the end above them, so the end can
        // reach at most 1023 and the band at most 63. A word of 0 means the object never fades.
        // Example: 900..1500 has its end capped to 1023 and its band capped to 63, so it starts at
        // 960.
        const uint16_t w = ZEK::PackFadeWord(c.start, c.end);
        const int end = w ? w >> 6 : -1;
        const int start = w ? end - (w & 63) : -1;
        EXPECT_EQ(start, c.wantStart) << c.start << ".." << c.end;
        EXPECT_EQ(end, c.wantEnd) << c.start << ".." << c.end;
    }
}

TEST_F(ObjectTest, NewObjectsTakeTheClassFadeAndFlags)
{
    // The end is the class maximum plus the range, 1000 + 200 = 1200, capped to 1023. The band is
    // then capped to 63, giving a start of 960.
    cls.m_nFadeDistanceMin = cls.m_nFadeDistanceMax = 1000;
    cls.m_nFadeDistanceRange = 200;
    cls.m_nMinimapSize = 3;
    // The fade cull radius is lowered only for this object's creation and reset to 1023 at the
    // end, because the links table is shared by all tests.
    ZEK::GetGameObjectLinks().fadeCullRadius = 500;
    GameObject* o = Make(YOK::Point(100, 100, 0));
    int start = 0, end = 0;
    o->GetFadeDistances(start, end);
    EXPECT_EQ(end, 1023);
    EXPECT_EQ(start, 960);
    EXPECT_TRUE(o->GetEnumFlags() & ZEK::efVisibleAfterFCR);
    EXPECT_TRUE(o->GetEnumFlags() & ZEK::efVisibleOnMinimap);
    // A new object starts with every change bit set.
    EXPECT_EQ(o->GetGameFlags() & ZEK::kChangeBits, ZEK::kChangeBits);
    EXPECT_TRUE(o->IsDefaultEx() || o->Ex().m_pShapeshifterEntity == nullptr);
    ZEK::GetGameObjectLinks().fadeCullRadius = 1023;
}

// The fade distances scale with the object: 400 with a range of 100 ends at 450 at natural size, at 900 twice
// as large (the band at most 63 long) and at 225 half as large.
TEST_F(ObjectTest, FadeDistancesFollowTheWorldScale)
{
    cls.m_nFadeDistanceMin = cls.m_nFadeDistanceMax = 400;
    cls.m_nFadeDistanceRange = 100;
    GameObject* o = Make(YOK::Point(100, 100, 0));
    const struct
    {
        int scale, start, end;
    } cases[] = {{100, 387, 450}, {200, 837, 900}, {50, 175, 225}};
    for (const auto& c : cases)
    {
        o->SetScale(c.scale);
        int start = 0, end = 0;
        o->GetFadeDistances(start, end);
        EXPECT_EQ(start, c.start) << c.scale;
        EXPECT_EQ(end, c.end) << c.scale;
    }
    // An attached object takes its parent's scale too.
    GameObject* child = Make(YOK::Point(100, 100, 0));
    o->Attach(child);
    // The fade distances are regenerated after the attach. An end of 225 shows that the child uses
    // o's world scale of 50 from the last case.
    child->GenerateFadeDistances();
    int start = 0, end = 0;
    child->GetFadeDistances(start, end);
    EXPECT_EQ(end, 225);
}

TEST_F(ObjectTest, RealTimeAnimSpreadsThroughTheHierarchy)
{
    GameObject* a = Make(YOK::Point(100, 100, 0));
    GameObject* b = Make(YOK::Point(100, 100, 0));
    GameObject* c = Make(YOK::Point(100, 100, 0));
    a->Attach(b);
    b->Attach(c);
    // Setting the flag on the root reaches the grandchild through the attached child, and clearing
    // it spreads the same way.
    a->SetGameFlags(ZEK::gofRealTimeAnim);
    EXPECT_TRUE(c->GetGameFlags() & ZEK::gofRealTimeAnim);
    a->ClearGameFlags(ZEK::gofRealTimeAnim);
    EXPECT_FALSE(c->GetGameFlags() & ZEK::gofRealTimeAnim);
    // GetAttach returns null for -1 and for an index past the one attached child.
    EXPECT_EQ(a->GetAttach(-1), nullptr);
    EXPECT_EQ(a->GetAttach(1), nullptr);
    EXPECT_EQ(a->GetAttach(0), b);
}

TEST_F(ObjectTest, AlwaysRenderableListSwapsTheLastIn)
{
    // Bare records stay off the map, so the test may free them itself.
    GameObject* a = new GameObject;
    GameObject* b = new GameObject;
    GameObject* c = new GameObject;
    for (GameObject* o : {a, b, c})
        o->SetGameFlags(ZEK::gofAlwaysRenderable);
    // Removing a moves the last entry, c, into a's slot, so the list ends with c followed by b.
    a->ClearGameFlags(ZEK::gofAlwaysRenderable);
    std::vector<GameObject*> list = GameObject::GetAlwaysRenderables();
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[list.size() - 2], c);
    EXPECT_EQ(list.back(), b);
    delete b;
    delete c;
    // Deleting a record takes it off the list, which is two shorter afterwards.
    EXPECT_EQ(GameObject::GetAlwaysRenderables().size(), list.size() - 2);
    delete a;
}

TEST_F(ObjectTest, SmallContracts)
{
    GameObject* o = Make(YOK::Point(100, 100, 0));
    auto* r1 = reinterpret_cast<QV::IRenderObj*>(0x10);
    auto* r2 = reinterpret_cast<QV::IRenderObj*>(0x20);
    // SetRenderObj stores the new value only when the current one equals the second argument, and
    // it returns the value it found either way.
    EXPECT_EQ(o->SetRenderObj(r1, nullptr), nullptr);
    EXPECT_EQ(o->SetRenderObj(r2, nullptr), r1); // expected value stale: unchanged
    EXPECT_EQ(o->GetRenderObj(), r1);
    // Naming r1 as the current value puts the render object back to null.
    o->SetRenderObj(nullptr, r1);

    // An unknown entity name binds the error entity as the shapeshifter. A known name clears it,
    // binds the fixture entity and sets m_unit to the 1 given in Build.
    o->InitEntity(YOK::StrID("NoSuchEntity"), false);
    EXPECT_EQ(o->Ex().m_pShapeshifterEntity, ZEK::EntityManager::GetErrorEntity());
    o->InitEntity(YOK::StrID("TestEntity"), false);
    EXPECT_EQ(o->Ex().m_pShapeshifterEntity, nullptr);
    EXPECT_EQ(o->GetEntity(), &entity);
    EXPECT_EQ(o->m_unit, 1);

    // An axis of length 4096 is kept as given; other lengths come back normalised.
    o->SetAxis(YOK::Point(0, 0, 4096), 0, 0);
    EXPECT_EQ(o->GetAxis(), YOK::Point(0, 0, 4096));
    o->SetAxis(YOK::Point(0, 300, 400), 0, 0);
    EXPECT_EQ(o->GetAxis(), YOK::Normalize(YOK::Point(0, 300, 400)));

    // While the realm reports shutdown, DestroyObject(true) leaves gofWaitingGC unset.
    realm->shuttingDown = true;
    o->DestroyObject(true);
    EXPECT_FALSE(o->GetGameFlags() & ZEK::gofWaitingGC);
    realm->shuttingDown = false;
    EXPECT_FALSE(ZEK::GameObjectEx::DbgCheckDefault());
}

// A freed object leaves the texture manager's high-resolution objects, which would read it each frame.
TEST_F(ObjectTest, FreedObjectsLeaveTheHighResolutionObjects)
{
    // Static so that the lambda installed as the hook can reach it without capturing anything.
    static std::vector<GameObject*> forgotten;
    forgotten.clear();
    auto& links = ZEK::GetGameObjectLinks();
    auto saved = links.forgetHiResObject;
    links.forgetHiResObject = [](GameObject* o) { forgotten.push_back(o); };
    auto* o = new GameObject; // a bare record stays off the map
    delete o;
    links.forgetHiResObject = saved;
    // The freed pointer is only compared as an address.
    EXPECT_EQ(forgotten, std::vector<GameObject*>{o});
}

// Binding an entity asks the game's thinning whether the object is drawn, by the entity's path.
TEST_F(ObjectTest, BindingAnEntityAsksTheThinning)
{
    static std::vector<std::string> asked;
    asked.clear();
    GameObject* o = Make(YOK::Point(100, 100, 0));
    // The hook receives the entity's path, and returning false leaves m_render at 0.
    ZEK::GetGameObjectLinks().shouldRenderObject = [](const char* path)
    {
        asked.emplace_back(path);
        return false;
    };
    o->InitEntity(YOK::StrID("TestEntity"), false);
    EXPECT_EQ(o->m_render.load(), 0);
    EXPECT_EQ(asked, std::vector<std::string>{"Units/Test"});
    ZEK::GetGameObjectLinks().shouldRenderObject = nullptr;
    o->InitEntity(YOK::StrID("TestEntity"), false);
    EXPECT_EQ(o->m_render.load(), 1); // without the game every object is drawn
}

TEST_F(ObjectTest, TurnsTheShortWayRound)
{
    GameObject* o = Make(YOK::Point(100, 100, 0));
    // Angles are in sixtieths of a degree (90 degrees is 5400). The turn from 21000 (350 degrees)
    // to 600 (10 degrees) goes the short way, +1200 over 1000 ms. At 250 ms that gives 21300; at
    // 500 ms 21600 wraps to 0.
    o->SetAnglePrecise(21000, 0, 0);
    o->SetAnglePrecise(600, 0, 1000);
    EXPECT_EQ(o->GetVisualAnglePreciseLocal(250), 21300);
    EXPECT_EQ(o->GetVisualAnglePreciseLocal(500), 0);
    EXPECT_EQ(o->GetVisualAnglePreciseLocal(2000), 600);
    EXPECT_TRUE(o->GetGameFlags() & ZEK::gofOrientInterpolation);
    SetTime(400);
    // At game time 400 the 1000 ms turn has 600 ms left.
    EXPECT_EQ(o->GetTimeToAngleInterpolationEnd(), 600);
}

// SetOrientation turns the up axis onto the direction: upright it only spins; a huge direction turns like a
// small one along the same line.
TEST_F(ObjectTest, OrientationFollowsTheDirection)
{
    GameObject* o = Make(YOK::Point(100, 100, 0));
    const YOK::Point up(0, 0, 5);
    // An upright direction keeps the axis straight up and only applies the spin of 90 degrees.
    o->SetOrientation(&up, 90, 0);
    EXPECT_EQ(o->GetAxis(), YOK::Point(0, 0, 4096));
    EXPECT_EQ(o->GetAnglePrecise(), 90 * 60);

    const YOK::Point small(1, 0, 1), huge(1 << 30, 0, 1 << 30);
    o->SetOrientation(&small, 0, 0);
    const YOK::Point axis = o->GetAxis();
    const int angle = o->GetAnglePrecise();
    EXPECT_NE(axis, YOK::Point(0, 0, 4096));
    // The huge vector has the small one's direction, so axis and angle must match. That means the
    // length causes no overflow on the way.
    o->SetOrientation(&huge, 0, 0);
    EXPECT_EQ(o->GetAxis(), axis);
    EXPECT_EQ(o->GetAnglePrecise(), angle);
}

TEST_F(ObjectTest, MovesInterpolateAndExtrapolate)
{
    GameObject* o = Make(YOK::Point(0, 0, 0));
    // The move starts 100 ms in and lasts 1000 ms. At 600 ms it is halfway: (500, 1000, 50). Past
    // the end it holds at the target unless extrapolating, when 2000 ms of motion gives twice the
    // offset. The velocity is the offset per 1000 ms.
    o->SetPos(YOK::Point(1000, 2000, 100), 100, 1000);
    EXPECT_EQ(o->GetVisualPos(600, false), YOK::Point(500, 1000, 50));
    EXPECT_EQ(o->GetVisualPos(2100, false), YOK::Point(1000, 2000, 100));
    EXPECT_EQ(o->GetVisualPos(2100, true), YOK::Point(2000, 4000, 200));
    EXPECT_EQ(o->GetVelocityVector(), YOK::Point(1000, 2000, 100));
    SetTime(300);
    // At time 300 the move ends at 100 + 1000 = 1100, which is 800 ms away.
    EXPECT_EQ(o->GetEndAnimTime(), 1100);
    EXPECT_EQ(o->GetTimeToPosInterpolationEnd(), 800);

    // Long moves keep their products in 64 bits.
    GameObject* far = Make(YOK::Point(0, 0, 0));
    // 2000000000 * 500 exceeds 32 bits, so a halfway point of 1000000000 shows the product is kept
    // in 64 bits. Extrapolating to 1050 ms gives 2100000000, which still fits an int.
    far->SetPos(YOK::Point(2000000000, 0, 0), 0, 1000);
    EXPECT_EQ(far->GetVisualPos(500, false).x, 1000000000);
    EXPECT_EQ(far->GetVisualPos(1050, true).x, 2100000000);
}

TEST_F(ObjectTest, OnGroundHeightsComeFromTheTerrain)
{
    realm->terrain = std::make_unique<ZEK::Terrain>();
    realm->terrain->Reset(65, 65);
    // A raised circle around the centre of a 65 by 65 height map, so the ground there is above 0.
    realm->terrain->SetHeightCircle(YOK::Point(6400, 6400, 0), 3000, 4000, 700);
    const int ground = realm->terrain->GetGroundHeight(YOK::Point(6400, 6400, 0));
    ASSERT_NE(ground, 0);
    // An unset z puts the object on the terrain's ground height at its position.
    GameObject* o = Make(YOK::Point(6400, 6400, YOK::kUnsetZ));
    EXPECT_EQ(o->GetVisualPos(0, false), YOK::Point(6400, 6400, ground));
    o->SetPos(YOK::Point(0, 0, 0), 0, 1000);
    // Moving from the ground height to z 0 over 1000 ms gives a z velocity of minus the ground
    // height.
    EXPECT_EQ(o->GetVelocityVector().z, int((0 - int64_t(ground)) * 1000 / 1000));
    o->SetPos(YOK::Point(6400, 6400, YOK::kUnsetZ), 0, 0);
    o->SetPos(YOK::Point(6000, 6400, YOK::kUnsetZ), 0, 1000);
    // When both ends have an unset z, the z velocity is kYOK::kUnsetZ rather than a difference of
    // heights.
    EXPECT_EQ(o->GetVelocityVector().z, YOK::kUnsetZ); // both ends on the ground
}

TEST_F(ObjectTest, ChildrenFollowTheirParent)
{
    GameObject* parent = Make(YOK::Point(1000, 1000, 0));
    GameObject* child = Make(YOK::Point(1000, 1000, 0));
    parent->Attach(child);
    // Moving the parent moves the attached child's position and visual position with it, and marks
    // the child changed.
    parent->SetPos(YOK::Point(5000, 1000, 0), 0, 0);
    EXPECT_EQ(child->GetPos(), YOK::Point(5000, 1000, 0));
    EXPECT_EQ(child->GetVisualPos(0, false), YOK::Point(5000, 1000, 0));
    EXPECT_TRUE(child->HasChanged());
}

TEST_F(ObjectTest, SpeedChangesKeepThePhase)
{
    GameObject* o = Make(YOK::Point(100, 100, 0));
    // Channel 1 plays animation 1 at speed 100. At time 400 the phase is 400.
    o->SetAnim(1, 1, 0, 100, 100, nullptr);
    SetTime(400);
    EXPECT_EQ(o->GetAnimPhase(1), 400);
    // Changing the speed keeps the phase at 400. The next 200 ms at half speed add only 100,
    // giving 500.
    o->SetAnimSpeed(1, 50, 0);
    EXPECT_EQ(o->GetAnimPhase(1), 400);
    SetTime(600);
    EXPECT_EQ(o->GetAnimPhase(1), 500);
    // Without speed scaling the duration stays 1000 and 500 ms remain. Scaled by half speed, those
    // 500 ms of phase take 1000 ms.
    EXPECT_EQ(o->GetAnimDuration(1, false), 1000);
    EXPECT_EQ(o->GetTimeToAnimEnd(1, false), 500);
    EXPECT_EQ(o->GetTimeToAnimEnd(1, true), 1000);
}

TEST_F(ObjectTest, PhaseAfterHoursIsExact)
{
    GameObject* o = Make(YOK::Point(100, 100, 0));
    // 255 is the largest modifier (see ChannelsBlendAndEnd).
    o->SetAnimSpeedModifier(255);
    o->SetAnim(1, 1, 0, 100, 100, nullptr);
    const int e = 28800123; // 8 hours
    SetTime(e);
    // 255 * 28800123 is about 7.3e9, beyond 32 bits. The expected phase is worked out in 64 bits
    // and then reduced modulo the 1000 ms duration.
    EXPECT_EQ(o->GetAnimPhase(1), int(int64_t(255) * e / 100 % 1000));
}

TEST_F(ObjectTest, ChannelsBlendAndEnd)
{
    GameObject* o = Make(YOK::Point(100, 100, 0));
    o->SetAnim(2, 2, 0, 100, 100, nullptr); // not looping
    // The weight starts at 100 and falls to 0 over 500 ms, so it is 50 at 250 ms.
    o->SetAnimWeight(2, 0, 500);
    SetTime(250);
    EXPECT_EQ(o->GetAnimWeight(2), 50);
    SetTime(1500);
    EXPECT_EQ(o->GetAnimWeight(2), 0);
    // The animation in state 2 does not loop, so after its end its phase holds at the last
    // millisecond, 999.
    EXPECT_EQ(o->GetAnimPhase(2), 999);
    o->SetAnim(3, 1, ZEK::eReverse, 100, 100, nullptr);
    // A reversed animation starts at its full duration.
    EXPECT_EQ(o->GetAnimPhase(3), 1000);
    // Channel 3 is the only channel playing animation 1 at this point.
    EXPECT_EQ(o->FindAnimChannel(1), 3);
    // Clearing channel 0 leaves it on animation 0, while a cleared channel 3 reports -1.
    o->ClearAnim(0);
    EXPECT_EQ(o->GetAnim(0), 0);
    o->ClearAnim(3);
    EXPECT_EQ(o->GetAnim(3), -1);
    // The modifier is clamped to 255. A negative modifier makes durations kNever.
    o->SetAnimSpeedModifier(300);
    EXPECT_EQ(o->GetAnimSpeedModifier(), 255);
    o->SetAnimSpeedModifier(-4);
    EXPECT_EQ(o->GetAnimDuration(true), ZEK::kNever);
}

TEST_F(ObjectTest, SyncedChildrenFollowTheState)
{
    GameObject* parent = Make(YOK::Point(100, 100, 0));
    GameObject* child = Make(YOK::Point(100, 100, 0));
    GameObject* loose = Make(YOK::Point(100, 100, 0));
    parent->Attach(child);
    parent->Attach(loose);
    parent->SetGameFlags(ZEK::gofSyncState);
    child->SetGameFlags(ZEK::gofSyncState);
    // Only the child that also has gofSyncState follows the parent's state; the loose child stays
    // in state 0.
    parent->SetState(1, 0, 100, nullptr);
    EXPECT_EQ(parent->GetState(), 1);
    EXPECT_EQ(child->GetState(), 1);
    EXPECT_EQ(loose->GetState(), 0);
    // Asking for a state the entity lacks falls back to the first valid state, 0.
    parent->SetState(7, 0, 100, nullptr); // invalid: the first valid state
    EXPECT_EQ(parent->GetState(), 0);
}

TEST_F(ObjectTest, PlayingASoundTwiceKeepsOneRecord)
{
    GameObject* o = Make(YOK::Point(100, 100, 0));
    int ls = 0, le = 0;
    // With no sound played, the loop points read -1.
    o->GetSoundLoopPoints(ls, le);
    EXPECT_EQ(ls, -1);
    SetTime(10);
    o->PlaySoundA(YOK::StrID("Bell"), true);
    const ZEK::ObjectSoundState* first = o->Ex().m_pSoundState;
    o->SetSoundLoopPoints(5, 50);
    SetTime(20);
    // Replaying the same sound reuses the existing sound record. It restarts that record at time
    // 20, resets the loop points set in between to -1, and sets gofSoundOnce and efAudible.
    o->PlaySoundA(YOK::StrID("Bell"), true);
    EXPECT_EQ(o->Ex().m_pSoundState, first);
    EXPECT_EQ(first->startTime, 20);
    o->GetSoundLoopPoints(ls, le);
    EXPECT_EQ(ls, -1);
    EXPECT_EQ(le, -1);
    EXPECT_TRUE(o->GetGameFlags() & ZEK::gofSoundOnce);
    EXPECT_TRUE(o->GetEnumFlags() & ZEK::efAudible);
    YOK::StrID snd, type, msnd, mtype;
    int st = 0, mt = 0, mi = 0;
    o->GetSoundState(snd, type, st, msnd, mtype, mt, mi);
    EXPECT_EQ(snd, YOK::StrID("Bell"));
    EXPECT_EQ(st, 20);
    // DestroyObject(false) leaves the object reporting silence.
    o->DestroyObject(false);
    o->GetSoundState(snd, type, st, msnd, mtype, mt, mi);
    EXPECT_EQ(snd, YOK::Sound::SILENCE);
}

TEST_F(ObjectTest, MomentSoundsFollowTheBaseChannel)
{
    std::vector<ZEK::Entity::State> states;
    states.push_back(zektest::MakeState(1000, true));
    states.push_back(zektest::MakeState(1000, true));
    // Of the two moments only Step carries a sound, so one sound moment is counted. It lies 300 ms
    // after the state starts at 1000.
    states[1].moments.push_back({YOK::StrID("Hit"), 100, YOK::StrID()});
    states[1].moments.push_back({YOK::StrID("Step"), 300, YOK::StrID("Foot")});
    entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
    GameObject* o = Make(YOK::Point(100, 100, 0));
    SetTime(1000);
    o->SetState(1, 0, 100, "");
    EXPECT_TRUE(o->GetEnumFlags() & ZEK::efAudible);
    EXPECT_EQ(o->Ex().m_nSoundMoments, 1);
    EXPECT_EQ(o->GetTimeToMoment(0, YOK::StrID("Step"), 0, false), 300);
    SetTime(1350); // 50 ms past the step
    YOK::StrID snd, type, msnd, mtype;
    int st = 0, mt = 0, mi = 0;
    // At 1350 the last sound moment passed is Step, index 1, which began at 1300. No plain sound
    // plays.
    o->GetSoundState(snd, type, st, msnd, mtype, mt, mi);
    EXPECT_EQ(snd, YOK::Sound::SILENCE);
    EXPECT_EQ(msnd, YOK::StrID("Foot"));
    EXPECT_EQ(mi, 1);
    EXPECT_EQ(mt, 1300);
    // With the speed modifier at 0 the moment never comes. A moment name the state does not have
    // gives -1.
    o->SetAnimSpeedModifier(0);
    EXPECT_EQ(o->GetTimeToMoment(0, YOK::StrID("Step"), 0, true), ZEK::kNever);
    EXPECT_EQ(o->GetTimeToMoment(0, YOK::StrID("None"), 0, true), -1);
}

TEST_F(ObjectTest, StopSoundMutesEvenWithoutASound)
{
    static int muted = 0;
    muted = 0;
    // The mute hook is called and efAudible cleared even though no sound was ever played.
    ZEK::GetGameObjectLinks().muteGameObject = [](GameObject*) { ++muted; };
    GameObject* o = Make(YOK::Point(100, 100, 0));
    o->SetEnumFlags(ZEK::efAudible);
    o->StopSound();
    EXPECT_EQ(muted, 1);
    EXPECT_FALSE(o->GetEnumFlags() & ZEK::efAudible);
    ZEK::GetGameObjectLinks().muteGameObject = nullptr;
}

class TwinTest : public ObjectTest
{
  protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        L = ZEK::LuaCreateEnvironment();
        ZEK::g_pLua = L;
        // The script gives each twin a sequential id in made and records the object-to-twin link
        // in __cobjectToCObject. Its delete function appends the id to deleted, which Deleted
        // joins with commas.
        ASSERT_EQ(luaL_dostring(L, R"(
            __cobjectToCObject = {}
            deleted = {}
            made = 0
            g_Classes = { TestClass = {
                new = function(cls, _, obj)
                    made = made + 1
                    local t = setmetatable({ id = made }, { __index = cls })
                    __cobjectToCObject[obj] = t
                    return t
                end,
                delete = function(self) deleted[#deleted + 1] = self.id end } }
        )"),
                  0)
            << lua_tostring(L, -1);
        // Lua objects are switched on for the fixture class. The current Lua links are saved
        // before InstallGameObjectLinks replaces them, and TearDown restores them.
        cls.m_nClassFlags = ZEK::cfLuaObject;
        m_oldLinks = ZEK::GetLuaGameLinks();
        ZEK::InstallGameObjectLinks();
    }
    void TearDown() override
    {
        // The base TearDown destroys the session and its objects while L is still open. The saved
        // links are restored afterwards and the state is closed last.
        ObjectTest::TearDown();
        ZEK::GetLuaGameLinks() = m_oldLinks;
        ZEK::g_pLua = nullptr;
        lua_close(L);
    }
    std::string Deleted()
    {
        luaL_dostring(L, "return table.concat(deleted, ',')");
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }
    lua_State* L = nullptr;
    ZEK::LuaGameLinks m_oldLinks;
};

TEST_F(TwinTest, ObjectsGetTwinsAndLoseThemOnce)
{
    GameObject* parent = ZEK::CreateGameObject(YOK::StrID("TestClass"), YOK::Point(100, 100, 0));
    ASSERT_EQ(parent, nullptr); // not registered with the class manager
    parent = new GameObject(&cls, true, YOK::Point(100, 100, 0));
    GameObject* child = new GameObject(&cls, true, YOK::Point(100, 100, 0));
    parent->Attach(child);
    // The parent was made first, so its twin has id 1.
    ZEK::GetLuaGameLinks().pushLuaObject(L, parent);
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "id");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 2);
    EXPECT_EQ(ZEK::GetLuaGameLinks().getObjectEntity(parent), &entity);

    // Destroying the parent without the flag deletes only the child's twin, id 2, and marks the
    // child for collection. The parent moves to ptInvalidPos and loses enum bit 1.
    parent->DestroyObject(false);
    EXPECT_EQ(Deleted(), "2");
    EXPECT_TRUE(child->GetGameFlags() & ZEK::gofWaitingGC);
    EXPECT_EQ(parent->GetPos(), ZEK::ptInvalidPos);
    EXPECT_EQ(parent->GetEnumFlags() & 1u, 0u);
    // A second destroy deletes no further twin. Both objects end up marked on the map.
    parent->DestroyObject(true);
    EXPECT_EQ(Deleted(), "2");
    EXPECT_EQ(map()->GetMarkedCount(), 2u);
}

// An invalid state is reported once per class and state: ("Name1", 2) and ("Name", 12) are two pairs.
TEST_F(ObjectTest, InvalidStateIsReportedOncePerClassAndState)
{
    YOK::Debug::Category* category = YOK::Debug::GetFirstCategory();
    // The report is only made while the SetStateDbg debug category is on, so the test finds that
    // category, enables it, and restores its old setting afterwards.
    while (category != nullptr && std::string(category->GetName()) != "SetStateDbg")
        category = category->GetNext();
    ASSERT_NE(category, nullptr);
    const bool wasEnabled = category->IsEnabled();
    category->SetEnabled(true);
    g_errors.clear();
    YOK::Debug::SetConsoleHooks(nullptr, CaptureError);
    // The set lives for the whole run: names of their own for each run of this test.
    static int run = 0;
    const std::string name = "InvalidStateTree" + std::to_string(run++) + "x";
    GameObject* o = Make();
    // Four calls with two distinct class and state pairs must produce exactly two errors, one for
    // each pair in first-seen order.
    for (const auto& [suffix, state] : {std::pair{"1", 2}, std::pair{"", 12}, std::pair{"1", 2}, std::pair{"", 12}})
    {
        cls.m_ClassName = YOK::StrID((name + suffix).c_str());
        ZEK::LogInvalidState(state, o);
    }
    YOK::Debug::SetConsoleHooks(nullptr, nullptr);
    category->SetEnabled(wasEnabled);
    ASSERT_EQ(g_errors.size(), 2u);
    EXPECT_NE(g_errors[0].find("[" + name + "1@"), std::string::npos) << g_errors[0];
    EXPECT_NE(g_errors[1].find("[" + name + "@"), std::string::npos) << g_errors[1];
}

} // namespace zekGameObjectTests
