// Loads fuzz input as an entity store and runs the queries over every entity it leaves behind.
#include "blkMemBlock.h"
#include "zekEntity.h"
#include "zekEntityManager.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Loads each input as an entity store from a memory block over its bytes. When loading reports no
// error, it queries every named entity it finds: attach indices, names, durations, sounds,
// moments, surfaces and meshes for each valid state, plus attach positions. The store is torn down
// after each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static initialization registers the persistent classes on the first input only.
    static bool registered = (ZEK::EntityManager::RegisterPersistentClasses(), true);
    (void)registered;
    auto block = YOK::CreateStaticMemBlock(data, static_cast<uint32_t>(size));
    if (ZEK::EntityManager::LoadFromBlock(block) == nullptr)
    {
        for (int i = 0; i < ZEK::EntityManager::GetNumEntities(); ++i)
        {
            const ZEK::Entity* e = ZEK::EntityManager::GetEntity(ZEK::EntityManager::GetEntityName(i));
            if (!e)
                continue;
            std::vector<int> states;
            e->EnumValidStates(states);
            // Two states outside the valid list, one negative and one large, join the queries.
            states.push_back(-1);
            states.push_back(1000);
            for (int s : states)
            {
                int a = 0, b = 0;
                e->GetStateAttachIndices(s, a, b);
                e->GetStateTypeAttachIndices(s, 0x100000, a, b);
                e->GetStateName(s);
                e->GetStateAnimDuration(s);
                e->GetStateSound(s);
                e->IterateMoments(s, 100, false, 1, YOK::StrID::empty, nullptr);
                e->IterateMoments(s, 100, true, 1, YOK::StrID::empty, nullptr);
                for (int k = 0; k < 18; ++k)
                {
                    ZEK::Entity::Surface f;
                    e->GetSurfaceFace(s, 0, f, k);
                }
                e->GetStateMeshName(s, 0);
            }
            for (int spot : {-2, -1, 0, 1, 2000, 4001, 6002, 8000})
                e->GetAttachPos(spot);
        }
    }
    // Runs whether or not the load succeeded, so no entity outlives its input.
    ZEK::EntityManager::Done();
    return 0;
}
