#include "Direct3D/Legacy/Core/TvnForeignBindings.h"

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include <algorithm>

void TvnForeignBindings::Add(TvnDirect3DDevice& core)
{
    core.InternalAddRef();
    std::lock_guard<std::mutex> lock(mMutex);
    mCores.push_back(&core);
}

void TvnForeignBindings::Remove(TvnDirect3DDevice& core)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto found = std::find(mCores.begin(), mCores.end(), &core);
        if (found == mCores.end())
            return;
        mCores.erase(found);
    }
    // The caller is inside the core and holds it otherwise: this is not its last reference.
    core.InternalRelease();
}

void TvnForeignBindings::ObjectEnds(const std::function<void(TvnDirect3DDevice&)>& forget)
{
    std::vector<TvnDirect3DDevice*> cores;
    {
        // Not held while a core is locked: a core takes this lock under its own when its slots change.
        std::lock_guard<std::mutex> lock(mMutex);
        cores.swap(mCores);
    }
    for (TvnDirect3DDevice* core : cores)
    {
        forget(*core);
        core->InternalRelease();
    }
}
