/*
 * Tests how game objects attach to an entity's attach spots and how they clone. AttachTest gives
 * the entity two offset spots and one bone spot, then reads children in list order. This shows how
 * detaching reorders them, how the parent places and turns a child, and which attaches are
 * refused. ParticleTest adds script classes, a scratch sound folder and a game session, so
 * particle objects can be made, take a sound name from their file, and be cloned along the three
 * paths shown.
 */
#include "zekFileFixture.h"
#include "zekGameObjectFixture.h"

#include "zekClassManager.h"

#include <memory>
#include <vector>

namespace zekGameObjectAttachTests
{
using ZEK::GameObject;

// Builds an attach spot at x, y on the ground plane, tied to a bone only when one is named.
ZEK::Entity::Attach Spot(int x, int y, const char* bone = "")
{
    ZEK::Entity::Attach a;
    a.pos[0] = x;
    a.pos[1] = y;
    a.pos[2] = 0;
    a.bone = YOK::StrID(bone);
    return a;
}

class AttachTest : public zektest::GameObjectTest
{
  protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        // Spot 0 is (100, 0), spot 1 is (0, 100) and spot 2 sits on the bone "hand".
        entity.SetAttaches({Spot(100, 0), Spot(0, 100), Spot(0, 0, "hand")});
    }
    std::vector<GameObject*> Children(const GameObject* o) const
    {
        std::vector<GameObject*> list;
        for (int i = 0; i < o->GetAttachCount(); ++i)
            list.push_back(o->GetAttach(i));
        return list;
    }
};

TEST_F(AttachTest, DetachByIDSwapsTheLastChildIn)
{
    GameObject* p = Make(YOK::Point(1000, 1000, 0));
    GameObject* a = Make(YOK::Point(1000, 1000, 0));
    GameObject* b = Make(YOK::Point(1000, 1000, 0));
    GameObject* c = Make(YOK::Point(1000, 1000, 0));
    for (GameObject* o : {a, b, c})
        p->Attach(o, 0);
    // With three children, IDs 3 and -1 are out of range and give nullptr.
    EXPECT_EQ(p->DetachByID(3), nullptr);
    EXPECT_EQ(p->DetachByID(-1), nullptr);
    // Removing index 0 moves the last child into its place, so [a, b, c] becomes [c, b]; the
    // detached child loses its parent and its spot index.
    EXPECT_EQ(p->DetachByID(0), a);
    EXPECT_EQ(Children(p), (std::vector<GameObject*>{c, b}));
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(a->Ex().m_idxAttachSpot, -1);
    // Detaching a non-child, or detaching by ID from an object with no children, changes nothing.
    p->Detach(a); // not in the list: nothing changes
    EXPECT_EQ(Children(p), (std::vector<GameObject*>{c, b}));
    GameObject* empty = Make(YOK::Point(1000, 1000, 0));
    EXPECT_EQ(empty->DetachByID(0), nullptr);
}

TEST_F(AttachTest, ChildrenArePlacedOnTheSpotAndKeepTheirWorldTurnWhenDetached)
{
    GameObject* p = Make(YOK::Point(1000, 1000, 0));
    p->SetAngle(90, 0, 0);
    GameObject* c = Make(YOK::Point(5000, 5000, 0));
    c->SetAngle(30, 0, 0);
    p->Attach(c, 0);
    // Spot 0 (100, 0), turned by the parent's 90, becomes (0, 100), which is added to (1000,
    // 1000).
    EXPECT_EQ(c->GetPos(), YOK::Point(1000, 1100, 0));
    EXPECT_EQ(c->GetVisualAngle(0), 90); // own angle reset, the parent's turn remains
    EXPECT_FALSE(c->GetGameFlags() & ZEK::gofAttachedToBone);
    EXPECT_EQ(p->DetachByID(0), c);
    // On detach the child keeps the world angle 90 and stays where the spot put it.
    EXPECT_EQ(c->GetAngle(), 90);
    EXPECT_EQ(c->GetPos(), YOK::Point(1000, 1100, 0));

    // Spot 2 carries a bone name, which sets gofAttachedToBone.
    p->Attach(c, 2);
    EXPECT_TRUE(c->GetGameFlags() & ZEK::gofAttachedToBone);

    // Without a position the parent leaves the child where it is.
    GameObject* loose = Make();
    GameObject* d = Make(YOK::Point(3000, 3000, 0));
    loose->Attach(d, 0);
    EXPECT_EQ(d->GetPos(), YOK::Point(3000, 3000, 0));
}

TEST_F(AttachTest, AttachingMovesFromTheOldParentAndRefusesLoops)
{
    GameObject* p = Make(YOK::Point(1000, 1000, 0));
    GameObject* q = Make(YOK::Point(2000, 1000, 0));
    GameObject* c = Make(YOK::Point(1000, 1000, 0));
    p->Attach(c, 0);
    // Attaching c to q first removes it from p.
    q->Attach(c, 1);
    EXPECT_TRUE(Children(p).empty());
    EXPECT_EQ(Children(q), (std::vector<GameObject*>{c}));
    EXPECT_EQ(c->GetParent(), q);
    c->Attach(q, 0); // q would hang below its own child
    EXPECT_EQ(q->GetParent(), nullptr);
    // Attaching an object to itself is refused too, which leaves c under q.
    c->Attach(c, 0);
    EXPECT_EQ(c->GetParent(), q);
}

TEST_F(AttachTest, ReplaceRemovesEveryChildOfTheSpot)
{
    GameObject* p = Make(YOK::Point(1000, 1000, 0));
    GameObject* a = Make(YOK::Point(1000, 1000, 0));
    GameObject* b = Make(YOK::Point(1000, 1000, 0));
    GameObject* other = Make(YOK::Point(1000, 1000, 0));
    GameObject* n = Make(YOK::Point(1000, 1000, 0));
    p->Attach(a, 1);
    p->Attach(other, 0);
    p->Attach(b, 1);
    // With replace set, every child on spot 1 (a and b) is detached and marked gofWaitingGC, while
    // other, on spot 0, stays, leaving [other, n].
    p->Attach(n, 1, true);
    EXPECT_EQ(Children(p), (std::vector<GameObject*>{other, n}));
    for (GameObject* gone : {a, b})
    {
        EXPECT_EQ(gone->GetParent(), nullptr);
        EXPECT_TRUE(gone->GetGameFlags() & ZEK::gofWaitingGC);
    }
    EXPECT_FALSE(other->GetGameFlags() & ZEK::gofWaitingGC);
    EXPECT_FALSE(n->GetGameFlags() & ZEK::gofWaitingGC);
}

TEST_F(AttachTest, ACloneWithoutClassCopiesTheStateButNotThePosition)
{
    GameObject* o = Make(YOK::Point(1000, 1000, 0));
    o->SetScale(150);
    o->SetAngle(45, 0, 0);
    o->SetState(1, 0, 100, nullptr);
    o->SetGameFlags(ZEK::gofNoShadowCast);
    // Starts position and opacity blends of 1000 so the clone's blend fields can be compared.
    o->SetPos(YOK::Point(2000, 1000, 0), 0, 1000);
    o->SetOpacity(0, 0, 1000);
    // An empty class name clones without a class: the position stays invalid, while scale, angle,
    // state, flags and the blend starts and durations match the source.
    GameObject* c = o->Clone(YOK::StrID());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetPos(), ZEK::ptInvalidPos); // the script's CopyObj places it
    EXPECT_EQ(c->GetScale(), 150);
    EXPECT_EQ(c->GetAngle(), 45);
    EXPECT_EQ(c->GetState(), 1);
    EXPECT_TRUE(c->GetGameFlags() & ZEK::gofNoShadowCast);
    EXPECT_EQ(c->Ex().m_ptPrevPos, o->Ex().m_ptPrevPos); // the blends go on in step
    EXPECT_EQ(c->Ex().m_timePosDelta, 1000);
    EXPECT_EQ(c->Ex().m_prevColor, o->Ex().m_prevColor);
    EXPECT_EQ(c->Ex().m_timeOpacityDelta, 1000);
}

// A clone shows its state as a state change does, with the state's own sound.
TEST_F(AttachTest, ACloneSoundsLikeItsState)
{
    std::vector<ZEK::Entity::State> states;
    states.push_back(zektest::MakeState(1000, true));
    states.push_back(zektest::MakeState(1000, true));
    states[1].sound = YOK::StrID("hum");
    entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
    GameObject* o = Make(YOK::Point(1000, 1000, 0));
    // Only state 1 has a sound, so the clone's sound state carrying "hum" shows the clone took it
    // from that state.
    o->SetState(1, 0, 100, nullptr);
    GameObject* c = o->Clone(YOK::StrID());
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->Ex().m_pSoundState, nullptr);
    EXPECT_EQ(c->Ex().m_pSoundState->sound, YOK::StrID("hum"));
}

// Particle objects need a registered "ParSystem" class and the engine file system for their sound files.
class ParticleTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        // Defines ParSystem below CObject, with ClassDescendants naming it, before the class
        // manager reloads its static classes.
        ASSERT_EQ(Run(R"(
            g_Classes = { CObject = { __parents = {}, __ancestors = {} },
                          ParSystem = { __parents = { 'CObject' }, __ancestors = { CObject = true } } }
            function ClassDescendants(base) return { ParSystem = true } end
        )"),
                  "");
        ZEK::ClassManager::ReloadStaticClasses();
        // Put writes the sound files into these folders.
        for (const char* folder : {"Temp/Data", "Temp/Data/Sounds", "Temp/Data/Sounds/fx"})
            ASSERT_EQ(NFile(m_root.GetChild(folder)).CreateDirectory(), kNoErr);
        // The realm's map owns the objects and frees them with the session.
        session = std::make_unique<ZEK::GameSession>();
        session->InitRealm(new zektest::MapRealm(102400));
        ZEK::g_pGameSession = session.get();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the session goes before its global is cleared, and the class
        // manager goes before the script state and file system are torn down.
        session.reset();
        ZEK::g_pGameSession = nullptr;
        ZEK::ClassManager::Done();
        ScriptFileTest::TearDown();
    }
    // A null class name creates the particle without naming a class.
    GameObject* Particle(const char* name) { return ZEK::CreateParticleObject(YOK::StrID(name), nullptr); }
    static YOK::StrID SoundOf(const GameObject* o)
    {
        const ZEK::ObjectSoundState* s = o->Ex().m_pSoundState;
        return s ? s->sound : YOK::StrID();
    }
    std::unique_ptr<ZEK::GameSession> session;
};

TEST_F(ParticleTest, TheSoundIsNamedAfterTheSlashWhenItsFileExists)
{
    Put("Data/Sounds/fx/Blaze.xml", "<sound/>");
    Put("Data/Sounds/Smoke.xml", "<sound/>");
    GameObject* blaze = Particle("fx/Blaze");
    ASSERT_NE(blaze, nullptr);
    EXPECT_EQ(blaze->GetParSystem(), YOK::StrID("fx/Blaze"));
    EXPECT_EQ(blaze->GetVisualClass(), 1);
    // The sound name is the part after the slash, given that Data/Sounds/fx/Blaze.xml exists;
    // Smoke has its file but no slash.
    EXPECT_EQ(SoundOf(blaze), YOK::StrID("Blaze"));
    EXPECT_EQ(SoundOf(Particle("Smoke")), YOK::StrID()); // no slash, no sound
    EXPECT_EQ(SoundOf(Particle("fx/Drizzle")), YOK::StrID());
    Put("Data/Sounds/fx/Drizzle.xml", "<sound/>");
    EXPECT_EQ(SoundOf(Particle("fx/Drizzle")), YOK::StrID()); // the first answer is kept
    // An unknown class name makes creation fail.
    EXPECT_EQ(ZEK::CreateParticleObject(YOK::StrID("fx/Blaze"), "NoSuchClass"), nullptr);
}

TEST_F(ParticleTest, ClonesComeInThreeKinds)
{
    // CopyObj counts script copies so each clone path can be told apart.
    ASSERT_EQ(Run("copies = 0 function CopyObj(dst, src) copies = copies + 1 end"), "");
    Put("Data/Sounds/fx/Ember.xml", "<sound/>");
    GameObject* ember = Particle("fx/Ember");
    ASSERT_NE(ember, nullptr);
    ember->SetScale(130);
    // A particle clone keeps its particle system, scale and sound and runs CopyObj once.
    GameObject* c = ember->Clone(YOK::StrID());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetParSystem(), YOK::StrID("fx/Ember"));
    EXPECT_EQ(c->GetScale(), 130);
    EXPECT_EQ(SoundOf(c), YOK::StrID("Ember"));
    EXPECT_EQ(Run("return copies"), "1");

    GameObject* plain = ZEK::CreateGameObject(YOK::StrID("ParSystem"), YOK::Point(500, 600, 0));
    ASSERT_NE(plain, nullptr);
    GameObject* same = plain->Clone(YOK::StrID());
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->GetPos(), ZEK::ptInvalidPos); // CopyObj places it
    EXPECT_EQ(Run("return copies"), "2");
    // Cloning under a named class keeps the original position.
    GameObject* named = plain->Clone(YOK::StrID("ParSystem"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->GetPos(), YOK::Point(500, 600, 0));
    EXPECT_EQ(Run("return copies"), "2"); // a named class is not copied by the script
    // An unknown class name gives nullptr.
    EXPECT_EQ(plain->Clone(YOK::StrID("NoSuchClass")), nullptr);
}

} // namespace zekGameObjectAttachTests
