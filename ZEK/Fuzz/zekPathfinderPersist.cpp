// Reads a pathfinder or path object of any of the seven classes from arbitrary bytes inside a load scope, then
// uses what it read. Nothing may crash or leak.
#include "blkMemBlock.h"
#include "psStream.h"
#include "zekPathfinder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (ZEK::AStarPathfinder::RegisterPersistentClasses(), true);
    (void)registered;
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(data, uint32_t(size));
    YOK::RCPtr<YOK::IPersistStream> s = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    YOK::IPersistent* object = nullptr;
    {
        // What the read made and nothing claims is freed when the scope ends, the top object included unless
        // it is claimed here.
        ZEK::PathLoadScope scope;
        if (s->Persist(object) != nullptr || ZEK::PathLoadScope::Claim(object) != nullptr)
            object = nullptr;
    }
    if (auto* path = dynamic_cast<ZEK::IPath*>(object))
    {
        YOK::Point p;
        int time = 0;
        path->SetLength(300);
        for (int i = 0; i < 64 && path->GetNextPoint(p, time) == ZEK::pfInProgress; ++i)
        {
        }
        path->GetPointsCount();
        path->GetPoint(1);
        path->GetStatus();
        path->ShouldInvalidate(YOK::Box({0, 0, YOK::kUnsetZ}, {1000, 1000, YOK::kUnsetZ}));
    }
    if (auto* pf = dynamic_cast<ZEK::IPathfinder*>(object))
    {
        const YOK::Point to(500, 500);
        delete pf->GetPath(YOK::Point(100, 100), to, 100, 1000, 40, 0, 0, 0);
        pf->Invalidate(YOK::Box({0, 0, YOK::kUnsetZ}, {1000, 1000, YOK::kUnsetZ}));
    }
    delete object;
    return 0;
}
