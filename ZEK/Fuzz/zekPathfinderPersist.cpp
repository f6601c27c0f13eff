// Reads an A* pathfinder or path object from arbitrary bytes.
#include "blkMemBlock.h"
#include "psStream.h"
#include "zekPathfinder.h"

#include <cstddef>
#include <cstdint>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (ZEK::AStarPathfinder::RegisterPersistentClasses(), true);
    (void)registered;
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(data, uint32_t(size));
    YOK::RCPtr<YOK::IPersistStream> s = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    YOK::IPersistent* object = nullptr;
    s->Persist(object);
    if (auto* path = dynamic_cast<ZEK::CPath*>(object))
    {
        YOK::Point p;
        int time = 0;
        for (int i = 0; i < 64 && path->GetNextPoint(p, time) == ZEK::pfInProgress; ++i)
        {
        }
        path->GetPointsCount();
        path->ShouldInvalidate(YOK::Box({0, 0, YOK::kUnsetZ}, {1000, 1000, YOK::kUnsetZ}));
    }
    ZEK::AStarPathfinder* pf = dynamic_cast<ZEK::AStarPathfinder*>(object);
    if (auto* path = dynamic_cast<ZEK::CPath*>(object))
    {
        pf = path->GetPathfinder();
        delete path;
    }
    else if (pf == nullptr)
        delete object;
    if (pf != nullptr)
    {
        for (ZEK::CPath* live : std::set<ZEK::CPath*>(pf->LivePaths()))
            delete live;
        delete pf;
    }
    return 0;
}
