/*
 * Creates the process-wide input-automation manager on first use and fills its two pools with
 * kPoolSize (1024) heap objects each; it owns them and deletes them when it is destroyed.
 */
#include "Application/CVodirInputAutomationManager.h"

#include "Events/CVodirEvent.h"

#include "NTimeUtilities.h"

CVodirInputAutomationManager& CVodirInputAutomationManager::Get()
{
    // A function-local static: made on the first Get and destroyed among the static objects at
    // normal exit.
    static CVodirInputAutomationManager sManager;
    return sManager;
}

// mOrigin holds the time of construction, that is, of the first Get.
CVodirInputAutomationManager::CVodirInputAutomationManager() : mOrigin(NTimeUtilities::GetTime())
{
    (void)mFlag;
    (void)mFactor;
    mEventPool.reserve(kPoolSize);
    mScratchPool.reserve(kPoolSize);
    for (size_t i = 0; i < kPoolSize; ++i)
    {
        mEventPool.push_back(new CVodirEvent());
        mScratchPool.push_back(new Scratch());
    }
}

CVodirInputAutomationManager::~CVodirInputAutomationManager()
{
    for (CVodirEvent* event : mEventPool)
        delete event;
    for (Scratch* scratch : mScratchPool)
        delete scratch;
}
