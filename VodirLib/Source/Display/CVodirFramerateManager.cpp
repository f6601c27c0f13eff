/*
 * Keeps one process-wide list of named frame-rate modes, where each added mode takes the next
 * index and the name dictionary maps names back to indices, both guarded by one mutex; a separate
 * atomic flag gathers kicks.
 */
#include "Display/CVodirFramerateManager.h"

CVodirFramerateManager* CVodirFramerateManager::Get()
{
    static CVodirFramerateManager sManager;
    return &sManager;
}

CVodirFramerateManager::CVodirFramerateManager()
{
    AddMode("default", 0);
    mCurrent = 0;
    for (Mode& mode : mModes)
    {
        mode.currentRate = mode.rate;
        mode.changed = true;
    }
}

uint32_t CVodirFramerateManager::AddMode(const NString& name, uint32_t rate)
{
    std::lock_guard guard(mLock);
    const uint32_t index = uint32_t(mModes.size());
    mNames.SetValue(name, index);
    mModes.push_back(Mode{name, rate, rate, true});
    return index;
}

int64_t CVodirFramerateManager::FindMode(const NString& name) const
{
    std::lock_guard guard(mLock);
    if (!mNames.GetValue(name).IsNumeric())
        return -1;
    return int64_t(mNames.GetValueUInt32(name));
}

std::vector<CVodirFramerateManager::Mode> CVodirFramerateManager::GetModes() const
{
    std::lock_guard guard(mLock);
    return mModes;
}

void CVodirFramerateManager::Kick()
{
    int32_t expected = 0;
    // This only moves the flag from 0 to 1, so a flag that is already raised stays at 1 until
    // something stores 0 again.
    mKick.compare_exchange_strong(expected, 1);
}
