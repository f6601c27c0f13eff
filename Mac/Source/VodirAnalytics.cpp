/*
 * Sorts each frame's duration into ten millisecond buckets. Once more than kWindowSeconds of
 * render time has passed, it sends one analytics event with each bucket's share of the window's
 * frames, the frame count, the number of qualifying buildings and the map name. UpdateFrameBuckets
 * is the only code that fills and flushes the shared s_state; the scripts can clear it through the
 * ResetFrameBuckets engine variable, which DeclareVariables must create first. NotifyAppActivate
 * and NotifyAppDeactivate queue calls to the scripts' GameAnalytics table on the script thread.
 * Tests can read the state and redirect events into a sink.
 */
#include "VodirAnalytics.h"

#include "LuaThreadTasks.h"

#include "luaBase.h"
#include "luaConsole.h"
#include "luaVars.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekStaticClass.h"

#include <Analytics/CVodirAnalyticsEvent.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace VodirAnalytics
{

namespace
{

// Declared by DeclareVariables, before the scripts start.
ZEK::LuaBool* s_ResetFrameBuckets = nullptr;
ZEK::LuaStr* s_CurrentMapName = nullptr;

// Counts for the current window; set back to defaults, with windowStart 0, after each send and on
// a script reset.
FrameBucketsState s_state;
// Empty by default; when set, events are handed here instead of being submitted.
std::function<void(CVodirAnalyticsEvent&)> s_sink;

// Event keys in bucket order, so index i must name the range that BucketOf returns i for; the
// ranges in the names must agree with kUpper.
constexpr const char* kBucketNames[kBucketCount] = {
    "frame_time_bucket_00_16_ms", "frame_time_bucket_16_18_ms", "frame_time_bucket_18_23_ms",
    "frame_time_bucket_23_28_ms", "frame_time_bucket_28_33_ms", "frame_time_bucket_33_34_ms",
    "frame_time_bucket_34_39_ms", "frame_time_bucket_39_44_ms", "frame_time_bucket_44_49_ms",
    "frame_time_bucket_49_plus_ms",
};

// Class-name substrings matched anywhere in the name, so any class whose name contains "Shack" is
// left out of the count, not just the class named Shack.
constexpr const char* kUncounted[] = {"Shack",       "ShackGroup",   "FieldCorn",    "FieldBanana", "FieldPapaya",
                                      "FieldPineapple", "FieldCoffee", "FieldTobacco", "FieldSugar"};

// Map enumerator that counts top-level building objects; Object is handed each enumerated object
// and always continues the enumeration.
class BuildingCounter : public ZEK::IMapEnum
{
  public:
    ZEK::EEnumerationStatus Object(ZEK::GameObject* obj) override
    {
        // Objects waiting for garbage collection, templates and objects with a parent are skipped.
        if ((obj->GetGameFlags() & ZEK::gofWaitingGC) || (obj->GetEnumFlags() & ZEK::efTemplate) ||
            obj->GetParent() != nullptr)
            return ZEK::esContinue;
        const char* name = obj->GetClass() ? obj->GetClass()->m_ClassName.c_str() : nullptr;
        // An object with no class has no name to match, so it is counted.
        if (name)
            for (const char* part : kUncounted)
                if (std::strstr(name, part))
                    return ZEK::esContinue;
        ++count;
        return ZEK::esContinue;
    }
    uint32_t GetFlagsAll() override { return ZEK::efBuilding; }
    uint32_t GetFlagsAny() override { return 0xFFFFFFFFu; }

    int count = 0;
};

void SendFrameBucketsEvent()
{
    CVodirAnalyticsEvent event(NString("Vodir.Marendo3.FrameBuckets"));
    event.SetValue(NString("frame_count"), int64_t(s_state.frameCount));
    // Each bucket is sent as a percentage of the window's frames: 30 of 1200 frames gives 30 * 100
    // / 1200 = 2.5. frameCount is above 0 here, because UpdateFrameBuckets sends only after
    // counting at least one frame in the window.
    for (int i = 0; i < kBucketCount; ++i)
        event.SetValue(NString(kBucketNames[i]),
                       double(float(s_state.buckets[size_t(i)]) * 100.0f / float(s_state.frameCount)));
    ZEK::GameSession* session = ZEK::g_pGameSession;
    ZEK::Realm* realm = session ? session->GetRealm() : nullptr;
    // The building count is added only when a session with a realm and a map exists; otherwise the
    // key is absent from the event.
    if (ZEK::IMap* map = realm ? realm->GetMap() : nullptr)
        event.SetValue(NString("building_count"), int64_t(CountBuildings(*map)));
    // The scripts write the name on their own thread.
    event.SetValue(NString("map_name"), NString(s_CurrentMapName ? s_CurrentMapName->GetCopy().c_str() : ""));
    if (s_sink)
        s_sink(event);
    else
        event.Submit();
}

// Queues GameAnalytics:method() on the script thread. The lambda captures the pointer, so method
// must outlive the task, as the string literals passed to it do.
void CallSession(const char* method)
{
    Marendo3Hacks::RunTaskOnLuaThreadAsync([method] {
        // The shared Lua and game-state lock is held for the whole call.
        YOK::CCriticalSectionGuard guard(ZEK::s_LuaAndGameStateCS);
        lua_State* L = ZEK::g_pLua;
        if (L == nullptr)
            return;
        // Restoring this saved top drops the table, the function and any error message, whichever
        // path is taken.
        const int top = lua_gettop(L);
        lua_getglobal(L, "GameAnalytics");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, method);
            // The table itself is pushed as the only argument, which makes this a method call with
            // self.
            lua_pushvalue(L, -2);
            // A failing call, including a missing field (nil cannot be called), is reported to the
            // console rather than raised.
            if (lua_pcall(L, 1, 0, 0) != 0)
                ConsoleError(lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        }
        lua_settop(L, top);
    });
}

} // namespace

// Function statics live for the whole program, so the pointers stored here stay valid; a second
// call assigns the same addresses again.
void DeclareVariables()
{
    static ZEK::LuaBool reset("ResetFrameBuckets", false);
    static ZEK::LuaStr mapName("CurrentMapName", "");
    s_ResetFrameBuckets = &reset;
    s_CurrentMapName = &mapName;
}

// Returns the first bucket whose exclusive upper bound exceeds ms: 16.0 gives bucket 1, 33.5 gives
// bucket 5, and 49 or more gives the last bucket. Negative values give bucket 0.
int BucketOf(float ms)
{
    // NaN, positive infinity and FLT_MAX itself are rejected; negative infinity passes and lands
    // in bucket 0.
    if (std::isnan(ms) || !(ms < FLT_MAX))
        return -1;
    static constexpr float kUpper[kBucketCount - 1] = {16, 18, 23, 28, 33, 34, 39, 44, 49};
    for (int i = 0; i < kBucketCount - 1; ++i)
        if (ms < kUpper[i])
            return i;
    return kBucketCount - 1;
}

int CountBuildings(const ZEK::IMap& map)
{
    BuildingCounter counter;
    map.Enum(&counter);
    return counter.count;
}

void UpdateFrameBuckets(float now, float frameTime)
{
    // A reset set by the scripts discards the current window before this frame is counted. The
    // variable is then set back to false and touched.
    if (s_ResetFrameBuckets && s_ResetFrameBuckets->m_Value)
    {
        s_state = FrameBucketsState();
        s_ResetFrameBuckets->m_Value = false;
        s_ResetFrameBuckets->Touch();
    }
    // A windowStart of 0 or an empty window means no window has started, so a new one opens at
    // this frame's time.
    if (s_state.windowStart == 0 || s_state.frameCount == 0)
        s_state.windowStart = now;
    // The window closes on the first frame that arrives more than kWindowSeconds after it opened,
    // and that frame is counted in the new window. For example, windowStart 10 with now 310.5
    // sends the event and restarts the window at 310.5.
    if (now - s_state.windowStart > kWindowSeconds)
    {
        SendFrameBucketsEvent();
        s_state = FrameBucketsState();
        s_state.windowStart = now;
    }
    ++s_state.frameCount;
    // Converts seconds to milliseconds. A NaN or infinite duration still adds to frameCount but to
    // no bucket, so the sent percentages can add up to less than 100.
    const int bucket = BucketOf(frameTime * 1000.0f);
    if (bucket >= 0)
        ++s_state.buckets[size_t(bucket)];
}

void NotifyAppActivate()
{
    CallSession("BeginSession");
}

void NotifyAppDeactivate()
{
    CallSession("EndSession");
}

const FrameBucketsState& GetFrameBucketsState()
{
    return s_state;
}

void SetEventSinkForTesting(std::function<void(CVodirAnalyticsEvent&)> sink)
{
    s_sink = std::move(sink);
}

} // namespace VodirAnalytics
