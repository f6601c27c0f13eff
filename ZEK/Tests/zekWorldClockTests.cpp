/*
 * Tests the game session's clocks and the state saved with them: synchronous and asynchronous
 * random draws (range mapping, replay from a seed, several threads), diplomacy relations and their
 * persistence, time factor limits and toggles, Run advancing real, game, local and animation time
 * through the Lua AdvanceRealTime and AdvanceGameTime callbacks, 32-bit tick wrap, and the session
 * record's field order, round trip, realm record and clamping. WorldClockTest gives each test a
 * fresh GameSession installed as g_pGameSession, through which SyncRandom and the realm calls are
 * reached. RecordingStream logs the order of Persist calls, and the realm doubles report their
 * deletion or count live instances.
 */
#include "zekScriptFixture.h"

#include "blkMemBlock.h"
#include "crRandom.h"
#include "psFactory.h"
#include "zekDiplomacy.h"
#include "zekGameSession.h"
#include "zekRandom.h"

#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zekWorldClockTests
{

// Records the order of the fields a Persist call visits; answers every read with zeros.
class RecordingStream : public YOK::IPersistStream, public virtual YOK::CFSRefCounted
{
  public:
    std::vector<std::string> steps;

    // The size goes into the step name, so raw blocks of different lengths show up as different
    // steps.
    const char* Persist(void*, unsigned int size) override { return Note("bytes" + std::to_string(size)); }
    const char* Persist(bool&) override { return Note("bool"); }
    const char* Persist(unsigned char&) override { return Note("u8"); }
    const char* Persist(unsigned short&) override { return Note("u16"); }
    const char* Persist(unsigned int&) override { return Note("u32"); }
    const char* Persist(signed char&) override { return Note("i8"); }
    const char* Persist(short&) override { return Note("i16"); }
    const char* Persist(int&) override { return Note("i32"); }
    const char* Persist(long&) override { return Note("i64"); }
    const char* Persist(float&) override { return Note("float"); }
    const char* Checkpoint(const char* label) override { return Note(std::string("checkpoint ") + label); }
    const char* Persist(YOK::IPersistent*&) override { return Note("object"); }
    const char* Persist(YOK::RCPtr<YOK::IPersistentRC>&) override { return Note("objectRC"); }
    EPersistDir GetDirection() override { return PersistWrite; }

  private:
    // Each step returns null for success, so Persist runs on to its last field.
    const char* Note(std::string step)
    {
        steps.push_back(std::move(step));
        return nullptr;
    }
};

class FakeRealm : public ZEK::Realm
{
  public:
    explicit FakeRealm(bool* deleted) : m_deleted(deleted) {}
    // Sets the caller's flag, letting a test see exactly when the session deletes its realm.
    ~FakeRealm() override { *m_deleted = true; }
    const char* Persist(YOK::IPersistStream&) override { return nullptr; }
    uint32_t GetPersistID() override { return 0x74657374u; }
    std::string GetPath() const override { return "Levels/Test"; }

  private:
    bool* m_deleted;
};

// A realm that saves its folder path; counts the instances alive so a test sees every one freed.
class PathRealm : public ZEK::Realm
{
  public:
    static constexpr uint32_t PersistID = 0x72706174u; // 'rpat'
    // Shared by all instances; tests compare it against a baseline taken at their start.
    static inline int s_alive = 0;

    PathRealm() { ++s_alive; }
    explicit PathRealm(std::string path) : m_path(std::move(path)) { ++s_alive; }
    ~PathRealm() override { --s_alive; }
    // PersistText serves both directions, so the same line writes and reads the path.
    const char* Persist(YOK::IPersistStream& stream) override { return YOK::PersistText(stream, m_path); }
    uint32_t GetPersistID() override { return PersistID; }
    std::string GetPath() const override { return m_path; }

  private:
    std::string m_path;
};

// A generator whose next raw draw is fixed.
class FixedGenerator : public YOK::RandomGenMercenneTwister
{
  public:
    explicit FixedGenerator(int raw) : m_raw(raw) {}
    // Overriding Get hides the base's other Get overloads; the using declaration brings them back.
    int Get() override { return m_raw; }
    using YOK::RandomGenMercenneTwister::Get;

  private:
    int m_raw;
};

class WorldClockTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        // The base fixture is set up first, then a fresh session becomes the global; TearDown
        // works in reverse and clears the global before deleting the session.
        zektest::ScriptTest::SetUp();
        m_session = new ZEK::GameSession();
        ZEK::g_pGameSession = m_session;
    }
    void TearDown() override
    {
        ZEK::g_pGameSession = nullptr;
        delete m_session;
        zektest::ScriptTest::TearDown();
    }

    ZEK::GameSession* m_session = nullptr;
};

TEST_F(WorldClockTest, SyncRandomRangesAndReplay)
{
    // When a >= b the lower bound comes back, and a bound of zero or less yields 0.
    EXPECT_EQ(ZEK::SyncRandom(7, 3), 7);
    EXPECT_EQ(ZEK::SyncRandom(5, 5), 5);
    EXPECT_EQ(ZEK::SyncRandom(0), 0);
    EXPECT_EQ(ZEK::SyncRandom(-4), 0);
    ZEK::SyncSetSeed(42);
    std::vector<int> first;
    for (int i = 0; i < 50; ++i)
    {
        first.push_back(ZEK::SyncRandom(-10, 10));
        // SyncRandom(1) can only give 0; the replay loop repeats the same draw, so both runs
        // consume the same sequence.
        EXPECT_EQ(ZEK::SyncRandom(1), 0);
    }
    ZEK::SyncSetSeed(42);
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ(ZEK::SyncRandom(-10, 10), first[i]) << i;
        ZEK::SyncRandom(1);
    }
    for (int value : first)
    {
        EXPECT_GE(value, -10);
        // Results lie in [-10, 10): the upper bound is excluded.
        EXPECT_LT(value, 10);
    }
}

TEST_F(WorldClockTest, RangeMapsTheNegativeDrawIntoTheRangeAndKeepsOthers)
{
    // Both kinds share the mapping; the engine-wide generator can be swapped for a fixed one.
    struct Case
    {
        int raw, a, b, expected;
    };
    // With INT_MIN the raw value is taken as unsigned 2147483648, which is 2 modulo 7, so 3..10
    // gives 5; INT_MAX modulo 10 is 7, so -5..5 gives 2.
    const Case cases[] = {
        {INT_MIN, 3, 10, 3 + int(0x80000000u % 7u)},
        {INT_MIN, 0, 1, 0},
        {12, 3, 10, 3 + 12 % 7},
        {INT_MAX, -5, 5, -5 + INT_MAX % 10},
    };
    for (const Case& c : cases)
    {
        FixedGenerator generator(c.raw);
        // The global generator is swapped for a single case and restored at once, so later draws
        // use the real one.
        YOK::RandomGenMercenneTwister* saved = YOK::g_pAsyncRandomGenerator;
        YOK::g_pAsyncRandomGenerator = &generator;
        const int value = ZEK::AsyncRandom(c.a, c.b);
        YOK::g_pAsyncRandomGenerator = saved;
        EXPECT_EQ(value, c.expected) << c.raw << " " << c.a << " " << c.b;
        EXPECT_GE(value, c.a);
    }
}

TEST_F(WorldClockTest, AsyncRandomDrawsSafelyFromSeveralThreads)
{
    // The shared generator is set up before the threads start and torn down only after all of them
    // have joined.
    YOK::RandomGenerator::Init();
    ZEK::AsyncSetSeed(9);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i)
            {
                const int value = ZEK::AsyncRandom(2, 9);
                // ADD_FAILURE records a failure from inside the thread without leaving the loop.
                if (value < 2 || value >= 9 || ZEK::AsyncRandom() < 0)
                    ADD_FAILURE() << value;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    YOK::RandomGenerator::Done();
}

TEST(zekWorldDiplomacy, RelationsMasksAndPersist)
{
    std::unique_ptr<ZEK::Diplomacy> diplomacy(ZEK::CreateDiplomacy());
    EXPECT_EQ(diplomacy->GetPlayerMask(33), 2u);
    EXPECT_EQ(diplomacy->GetPlayersCount(), 1);
    diplomacy->SetRelation(0, 0, ZEK::IDiplomacy::Enemy);
    // Enemy sets bit 0, player 0's bit, in player 0's enemy mask.
    EXPECT_EQ(diplomacy->GetPlayerEnemies(0), 1u);
    EXPECT_EQ(diplomacy->GetPlayerNeutrals(0), 0u);
    // Relation 2 is neither enemy nor neutral: both masks clear, yet GetRelation still returns 2.
    diplomacy->SetRelation(0, 0, ZEK::IDiplomacy::ERelations(2));
    EXPECT_EQ(diplomacy->GetPlayerEnemies(0), 0u);
    EXPECT_EQ(diplomacy->GetPlayerNeutrals(0), 0u);
    EXPECT_EQ(diplomacy->GetRelation(0, 0), 2);
    diplomacy->SetRelation(0, 0, ZEK::IDiplomacy::Neutral);
    EXPECT_EQ(diplomacy->GetPlayerNeutrals(0), 1u);

    diplomacy->SetRelation(0, 0, ZEK::IDiplomacy::Enemy);
    // Registration lets the reading stream create a Diplomacy from the id it finds; the write
    // stream lives in an inner scope and is released before reading.
    ZEK::RegisterDiplomacy();
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(256);
    {
        YOK::RCPtr<YOK::IPersistStream> out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        YOK::IPersistent* object = diplomacy.get();
        ASSERT_EQ(out->Persist(object), nullptr);
    }
    YOK::RCPtr<YOK::IPersistStream> in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    YOK::IPersistent* object = nullptr;
    ASSERT_EQ(in->Persist(object), nullptr);
    // The object read is newly made and owned by the test.
    std::unique_ptr<YOK::IPersistent> owned(object);
    auto* read = dynamic_cast<ZEK::Diplomacy*>(object);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetPlayerEnemies(0), 1u);
    EXPECT_EQ(read->GetPlayerNeutrals(0), 0u);
    // Enemy was set before saving and reads back as relation 1.
    EXPECT_EQ(read->GetRelation(0, 0), 1);
}

TEST_F(WorldClockTest, FactorsClampAndToggle)
{
    struct Case
    {
        int start;
        // A member function pointer lets one table run each operation on the same session.
        void (ZEK::GameSession::*op)();
        int expected;
    };
    // SpeedUp takes 1000 to 1200 but 90000 only to the 100000 cap; SpeedDown stops at 100;
    // ToggleSpeed sends 1000 to 3000 and 1200 back to 1000; ToggleHighSpeed sends 3000 to 1000 and
    // 900 to 10000.
    const Case cases[] = {
        {1000, &ZEK::GameSession::SpeedUp, 1200},     {90000, &ZEK::GameSession::SpeedUp, 100000},
        {120, &ZEK::GameSession::SpeedDown, 100},     {1200, &ZEK::GameSession::ToggleSpeed, 1000},
        {1000, &ZEK::GameSession::ToggleSpeed, 3000}, {3000, &ZEK::GameSession::ToggleHighSpeed, 1000},
        {900, &ZEK::GameSession::ToggleHighSpeed, 10000},
    };
    for (const Case& c : cases)
    {
        m_session->SetTimeFactor(c.start);
        (m_session->*c.op)();
        EXPECT_EQ(m_session->GetTimeFactor(), c.expected) << c.start;
    }
    m_session->SetTimeFactor(50);
    // SetTimeFactor clamps to 100..100000; the animation factor's minimum is 1.
    EXPECT_EQ(m_session->GetTimeFactor(), 100);
    m_session->SetTimeFactor(200000);
    EXPECT_EQ(m_session->GetTimeFactor(), 100000);
    m_session->SetAnimTimeFactor(0);
    EXPECT_EQ(m_session->GetAnimTimeFactor(), 1);
}

TEST_F(WorldClockTest, RunAdvancesThroughTheScripts)
{
    // Each callback sets the time it is given unchanged; advances counts the AdvanceGameTime
    // calls.
    ASSERT_EQ(Run("advances = 0 "
                  "function AdvanceRealTime(t, set) set(t) end "
                  "function AdvanceGameTime(t, set) advances = advances + 1 set(t) end"),
              "");
    m_session->UpdateOSTime(100);
    m_session->SetTimeFactor(1500);
    // One real millisecond at factor 1500 is 1.5 game ms, shown as 1; after two real ms the total
    // is 3, so the fraction is carried rather than lost.
    m_session->Run(101);
    EXPECT_EQ(m_session->GetGameTime(), 1);
    m_session->Run(102);
    EXPECT_EQ(m_session->GetGameTime(), 3);
    EXPECT_EQ(m_session->GetRealTime(), 2);
    EXPECT_EQ(m_session->GetOSTime(), 102);

    // A stall is caught up at most const.MaxGameTimeDelta per turn.
    m_session->Run(5102);
    // The OS time jumped 5000 but real time moved only 1000, and the OS time the session keeps
    // moved by that same 1000, leaving the rest for later turns.
    EXPECT_EQ(m_session->GetRealTime(), 1002);
    EXPECT_EQ(m_session->GetOSTime(), 1102);

    // Paused: real, local and animation time move; game time and AdvanceGameTime do not.
    m_session->SetPause(true);
    const int game = m_session->GetGameTime();
    const int local = m_session->GetLocalTime();
    const int anim = m_session->GetAnimTime();
    // Three Run calls gave three AdvanceGameTime calls.
    EXPECT_EQ(Run("return advances"), "3");
    m_session->Run(1112);
    EXPECT_EQ(m_session->GetGameTime(), game);
    // Run(1112) is 10 ms after the last kept OS time of 1102.
    EXPECT_EQ(m_session->GetLocalTime(), local + 10);
    EXPECT_EQ(m_session->GetAnimTime(), anim + 10);
    EXPECT_EQ(Run("return advances"), "3");
}

TEST_F(WorldClockTest, TickDifferencesWrapAt32Bits)
{
    ASSERT_EQ(Run("function AdvanceRealTime(t, set) set(t) end "
                  "function AdvanceGameTime(t, set) set(t) end"),
              "");
    struct Case
    {
        uint32_t from, to;
        int advance;
    };
    // 0x80001288 - 0x7FFFFF00 = 0x1388 = 5000, limited to 1000; 0x00000010 - 0xFFFFFF00 wraps to
    // 0x110 = 272.
    const Case cases[] = {
        {0x7FFFFF00u, 0x80001288u, 1000}, // 5,000 ms across the sign bit, limited
        {0x7FFFFF00u, 0x80000000u, 256},
        {0xFFFFFF00u, 0x00000010u, 272}, // across the wrap to zero
        {1000u, 1250u, 250},             // no wrap
        {1000u, 900u, -100},             // a clock set back steps back, as before
    };
    for (const Case& c : cases)
    {
        m_session->UpdateOSTime(int(c.from));
        const int real = m_session->GetRealTime();
        const int game = m_session->GetGameTime();
        m_session->Run(int(c.to));
        EXPECT_EQ(m_session->GetRealTime() - real, c.advance) << std::hex << c.from << " " << c.to;
        EXPECT_EQ(m_session->GetGameTime() - game, c.advance) << std::hex << c.from << " " << c.to;
        // The kept OS time is from plus the amount consumed, modulo 2^32.
        EXPECT_EQ(uint32_t(m_session->GetOSTime()), c.from + uint32_t(c.advance)) << std::hex << c.from;
    }
}

TEST_F(WorldClockTest, ScriptErrorsGoToTheConsoleAndTheClockKeepsWhatWasSet)
{
    ASSERT_EQ(Run("function AdvanceRealTime(t, set) set(t) end "
                  "function AdvanceGameTime(t, set) error('boom') end"),
              "");
    m_session->UpdateOSTime(0);
    // AdvanceGameTime raises before calling set, so game time keeps 0 while real time has taken
    // its 10.
    m_session->Run(10);
    EXPECT_EQ(m_session->GetRealTime(), 10);
    EXPECT_EQ(m_session->GetGameTime(), 0);
    EXPECT_NE(zektest::g_console.AllErrors().find("boom"), std::string::npos);
}

TEST_F(WorldClockTest, SessionRecordOrderAndNullRealm)
{
    // A null realm is accepted and leaves the path empty.
    EXPECT_TRUE(m_session->InitRealm(nullptr));
    EXPECT_EQ(m_session->GetRealmPath(), "");
    RecordingStream stream;
    // The stream lives on the stack; the extra reference keeps its count from reaching zero and
    // deleting it.
    stream.AddRef();
    ASSERT_EQ(m_session->Persist(stream), nullptr);
    // Six fields, the generator's checkpoint and one i32, then StateWords u32 words of generator
    // state, and last the realm object, null here.
    std::vector<std::string> expected = {"i32", "i32", "bool", "i32", "i32", "i32", "checkpoint RandomGenMercenneTwister",
                                         "i32"};
    expected.insert(expected.end(), YOK::RandomGenMercenneTwister::StateWords, "u32");
    expected.push_back("object");
    EXPECT_EQ(stream.steps, expected);
}

TEST_F(WorldClockTest, SessionRecordRoundTripContinuesTheRandomSequence)
{
    m_session->SetTimeFactor(2500);
    m_session->SetPause(true);
    // One draw is made before saving, so the saved generator is mid-sequence.
    ZEK::SyncSetSeed(5);
    ZEK::SyncRandom(100);
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(4096);
    {
        YOK::RCPtr<YOK::IPersistStream> out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        ASSERT_EQ(m_session->Persist(*out), nullptr);
    }
    // The draw that follows the save point; the loaded session must reproduce it from the record.
    const int next = ZEK::SyncRandom(1000);
    ZEK::GameSession other;
    YOK::RCPtr<YOK::IPersistStream> in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    ASSERT_EQ(other.Persist(*in), nullptr);
    EXPECT_EQ(other.GetTimeFactor(), 2500);
    EXPECT_TRUE(other.IsPaused());
    // SyncRandom draws from the global session's generator, so the loaded session is installed,
    // and the fixture's session is restored afterwards for TearDown.
    ZEK::g_pGameSession = &other;
    EXPECT_EQ(ZEK::SyncRandom(1000), next);
    ZEK::g_pGameSession = m_session;
}

TEST_F(WorldClockTest, SavedRealmReadsBackAndACutRecordFreesWhatWasMade)
{
    // The factory needs a creator for this id to rebuild the realm on reading.
    YOK::Persist::GetFactory()->RegisterCreatorFunc(PathRealm::PersistID,
                                                    []() -> YOK::IPersistent* { return new PathRealm(); });
    // Baseline; m_session's realm keeps the count at alive + 1 until DoneRealm.
    const int alive = PathRealm::s_alive;
    ASSERT_TRUE(m_session->InitRealm(new PathRealm("Levels/Harbour")));
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(4096);
    {
        YOK::RCPtr<YOK::IPersistStream> out =
            YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        ASSERT_EQ(m_session->Persist(*out), nullptr);
    }
    std::string bytes(block->GetSize(), '\0');
    ASSERT_EQ(block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    // The path's bytes end the record.
    const size_t pathAt = bytes.size() - std::string("Levels/Harbour").size();
    ASSERT_EQ(bytes.substr(pathAt), "Levels/Harbour");

    // Cut anywhere inside the realm record (its id, the path's count, the path's bytes): refused, nothing
    // kept.
    for (size_t cut = pathAt - 8; cut < bytes.size(); ++cut)
    {
        // Cuts start at pathAt - 8 to cover the 4-byte realm id and the 4-byte path count; each
        // one fails, leaves no extra PathRealm alive and keeps the FakeRealm.
        ZEK::GameSession other;
        bool deleted = false;
        other.InitRealm(new FakeRealm(&deleted));
        YOK::RCPtr<YOK::IBlock> part = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(cut));
        YOK::RCPtr<YOK::IPersistStream> in =
            YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, part, false);
        EXPECT_NE(other.Persist(*in), nullptr) << cut;
        EXPECT_EQ(PathRealm::s_alive, alive + 1) << cut;
        EXPECT_FALSE(deleted) << cut;
        EXPECT_EQ(other.GetRealmPath(), "Levels/Test") << cut;
    }

    // A count larger than the bytes left is refused the same way.
    std::string huge = bytes;
    // The byte just before the path is raised to 0x7F, making the count far exceed the bytes left.
    huge[pathAt - 1] = '\x7F';
    {
        ZEK::GameSession other;
        YOK::RCPtr<YOK::IBlock> part = YOK::CreateStaticMemBlock(huge.data(), uint32_t(huge.size()));
        YOK::RCPtr<YOK::IPersistStream> in =
            YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, part, false);
        EXPECT_EQ(other.Persist(*in), YOK::ErrPersist);
        // The session had no realm before and keeps none.
        EXPECT_EQ(other.GetRealm(), nullptr);
        EXPECT_EQ(PathRealm::s_alive, alive + 1);
    }

    // The whole record reads, and the realm read replaces the one the session had.
    {
        ZEK::GameSession other;
        bool deleted = false;
        other.InitRealm(new FakeRealm(&deleted));
        YOK::RCPtr<YOK::IPersistStream> in =
            YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
        ASSERT_EQ(other.Persist(*in), nullptr);
        // A complete read deletes the session's old realm and adopts the one read.
        EXPECT_TRUE(deleted);
        EXPECT_EQ(other.GetRealmPath(), "Levels/Harbour");
        // Two alive: m_session's and other's; back to one once other goes out of scope.
        EXPECT_EQ(PathRealm::s_alive, alive + 2);
    }
    EXPECT_EQ(PathRealm::s_alive, alive + 1);
    m_session->DoneRealm();
    EXPECT_EQ(PathRealm::s_alive, alive);
}

TEST_F(WorldClockTest, SavedFactorsOutsideTheirRangesAreClamped)
{
    m_session->SetTimeFactor(1000);
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(4096);
    {
        YOK::RCPtr<YOK::IPersistStream> out =
            YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        ASSERT_EQ(m_session->Persist(*out), nullptr);
    }
    // Time factor at offset 4, animation factor at offset 17 (after three i32, a bool and one more i32).
    const int32_t timeFactor = -5, animFactor = 0;
    // -5 and 0 overwrite the two factors in place in the saved block.
    ASSERT_EQ(block->Write(4, &timeFactor, 4), nullptr);
    ASSERT_EQ(block->Write(17, &animFactor, 4), nullptr);
    ZEK::GameSession other;
    YOK::RCPtr<YOK::IPersistStream> in =
        YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    ASSERT_EQ(other.Persist(*in), nullptr);
    // Out-of-range values are clamped on load: the time factor to its minimum, the animation
    // factor to 1.
    EXPECT_EQ(other.GetTimeFactor(), ZEK::GameTime::MinTimeFactor);
    EXPECT_EQ(other.GetAnimTimeFactor(), 1);
}

TEST_F(WorldClockTest, InitRealmRestartsTheClocksAndDoneRealmDeletes)
{
    // The script's RealTime supplies the real time that InitRealm restarts from.
    ASSERT_EQ(Run("function RealTime() return 777 end"), "");
    m_session->SetTimeFactor(3000);
    m_session->SetPause(true);
    m_session->SetLocalPause(true);
    bool deleted = false;
    EXPECT_TRUE(m_session->InitRealm(new FakeRealm(&deleted)));
    EXPECT_EQ(m_session->GetRealTime(), 777);
    // InitRealm resets the factor to 1000 and clears the game pause, but keeps the local pause.
    EXPECT_EQ(m_session->GetTimeFactor(), 1000);
    EXPECT_FALSE(m_session->IsPaused());
    EXPECT_TRUE(m_session->GetTime().localPause);
    EXPECT_EQ(m_session->GetRealmPath(), "Levels/Test");
    // DoneRealm deletes the realm and leaves the session with none.
    EXPECT_TRUE(m_session->DoneRealm());
    EXPECT_TRUE(deleted);
    EXPECT_EQ(m_session->GetRealm(), nullptr);
}

} // namespace zekWorldClockTests
