/*
 * Keeps the two hooks that construction uses to reach the road system and the water mask, held as
 * file-local function pointers. Each query checks its hook first and answers null or false while
 * that hook is unset.
 */
#include "ConstructionLinks.h"

#include "crDebug.h"

YOK::Debug::Category DbgCat_Construction("Construction", 0xFFFFFFF);

namespace ZEK
{

namespace
{
ConstructionRoadsGetter s_roadsGetter = nullptr;
TestForWaterHook s_testForWater = nullptr;
} // namespace

void SetConstructionRoadsGetter(ConstructionRoadsGetter getter)
{
    s_roadsGetter = getter;
}

IConstructionRoads* GetConstructionRoads(Realm* realm)
{
    // A null realm is refused before the getter is called, so a registered getter never receives
    // null.
    return realm != nullptr && s_roadsGetter != nullptr ? s_roadsGetter(realm) : nullptr;
}

void SetTestForWaterHook(TestForWaterHook hook)
{
    s_testForWater = hook;
}

bool IsConstructionRoadsGetterSet()
{
    return s_roadsGetter != nullptr;
}

bool IsTestForWaterHookSet()
{
    return s_testForWater != nullptr;
}

bool TestForWater(const YOK::Box& box, bool land)
{
    return s_testForWater != nullptr && s_testForWater(box, land);
}

} // namespace ZEK
