// The render device's reset cycle: restorer registration, Reset and the per-frame check.
#include "reRenderDevice.h"

#include "luaBase.h"
#include "reDeviceLostRestorer.h"
#include "reEngineLink.h"
#include "reLogCategories.h"
#include "reRenderDeviceState.h"
#include "reRenderTarget.h"
#include "reRenderVars.h"

#include <algorithm>

namespace QV
{
using namespace DeviceState;

namespace
{
// Erases every element equal to item, so a callback or object registered twice is removed in one
// call; an absent item leaves the list unchanged.
template <class T> void RemoveAll(std::vector<T>& list, T item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Holds the terrain, script-and-game-state and particle locks, in this order, for the whole reset.
class ResetLocks
{
  public:
    // Enters the three sections in a fixed order, and the destructor leaves them in reverse, so
    // one instance's scope brackets the whole reset.
    ResetLocks()
    {
        g_csTerrain.Enter();
        ZEK::s_LuaAndGameStateCS.Enter();
        g_csParticlesUpdate.Enter();
    }
    ~ResetLocks()
    {
        g_csParticlesUpdate.Leave();
        ZEK::s_LuaAndGameStateCS.Leave();
        g_csTerrain.Leave();
    }
};
} // namespace

// Cleaners run once per reset, after the restorer objects have released, in registration order; a
// pointer registered twice runs once per entry.
void RenderDevice::RegisterDeviceCleaner(void (*cleaner)())
{
    s_cleaners.push_back(cleaner);
}

void RenderDevice::UnregisterDeviceCleaner(void (*cleaner)())
{
    RemoveAll(s_cleaners, cleaner);
}

// Restorer functions run after both object passes in RestoreResources, and a false return stops
// the ones after it.
void RenderDevice::RegisterDeviceRestorer(bool (*restorer)())
{
    s_restorerFunctions.push_back(restorer);
}

void RenderDevice::UnregisterDeviceRestorer(bool (*restorer)())
{
    RemoveAll(s_restorerFunctions, restorer);
}

// The list keeps raw pointers and owns nothing, so an object has to unregister before it is
// destroyed or a later reset calls into freed memory.
void RenderDevice::RegisterRestorerObject(DeviceLostRestorer* restorer)
{
    s_restorers.push_back(restorer);
}

void RenderDevice::UnregisterRestorerObject(DeviceLostRestorer* restorer)
{
    RemoveAll(s_restorers, restorer);
}

// Returns false at once without a device. The release half is guarded by s_resourcesCleared, so
// after a failed hardware reset the next call goes straight to it; a successful one recreates the
// default target, the state block and every registered resource, and returns whether all of that
// succeeded.
bool RenderDevice::Reset()
{
    if (s_pDevice == nullptr)
        return false;
    ResetLocks locks;
    QV_LOG(DbgCat_QV, "RenderDevice::Reset begin\n");
    QV_LOG(DbgCat_QV, "  > RenderDevice::Reset - clearing frames...");
    GetEngineLink().CleanupFrames();
    QV_LOG(DbgCat_QV, "  > RenderDevice::Reset - clearing DEFAULT resources...");
    // The device lock is taken after the three reset locks and released before them as the guards
    // unwind.
    YOK::CCriticalSectionGuard deviceLock(DeviceLock());

    // Static so that the values read by the attempt that released the resources survive a failed
    // hardware reset and are reapplied by a later successful one; 1 is used if nothing was read.
    static DWORD s_savedAnisotropy[4] = {1, 1, 1, 1};
    if (!s_resourcesCleared)
    {
        GetEngineLink().PostProcessClearRenderTargets();
        // A copy: a restorer may unregister another while releasing.
        const std::vector<DeviceLostRestorer*> restorers = s_restorers;
        for (DeviceLostRestorer* restorer : restorers)
            restorer->ClearDevResources();
        const std::vector<void (*)()> cleaners = s_cleaners;
        for (void (*cleaner)() : cleaners)
            cleaner();
        if (s_pDefaultState != nullptr)
            s_pDefaultState->Release();
        s_pDefaultState = nullptr;
        // Sampler stages 0 to 3 are saved here and written back after the reset.
        for (DWORD sampler = 0; sampler < 4; ++sampler)
            s_pDevice->GetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, &s_savedAnisotropy[sampler]);
        if (Vars::EvictManagedAtReset != 0)
            EvictManagedResources();
    }
    // Set before the hardware reset and cleared only after a successful one, whatever the restore
    // result.
    s_resourcesCleared = true;
    // Unbinds the depth surface so the device keeps no reference to a released target across
    // Reset.
    s_pDevice->SetDepthStencilSurface(nullptr);
    QV_LOG(DbgCat_QV, "  > RenderDevice::Reset - HW reset...");

    if (s_pDevice->Reset(&s_presentParams) < 0)
    {
        // The resources stay released: the next attempt goes straight to the hardware reset.
        QV_ERROR(DbgCat_QV, "failed.\n");
        return false;
    }

    QV_LOG(DbgCat_QV, "  > RenderDevice::Reset - restoring DEFAULT resources...");
    // Reset returns device states to their defaults, so the saved anisotropy and the fixed render
    // states are applied again before the state block captures them.
    for (DWORD sampler = 0; sampler < 4; ++sampler)
        s_pDevice->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, s_savedAnisotropy[sampler]);
    CreateDefaultRenderTarget();
    s_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    s_pDevice->SetRenderState(D3DRS_DITHERENABLE, TRUE);

    // A failed state block leaves ok false; RestoreResources then stops before any restorer runs
    // and records the failure.
    bool ok = s_pDevice->CreateStateBlock(D3DSBT_ALL, &s_pDefaultState) >= 0;
    EvictManagedResources();

    ok = RestoreResources(ok);
    GetEngineLink().PostProcessReload(true);
    s_resourcesCleared = false;
    // Counts every successful hardware reset, including those whose resource restore failed.
    ++s_resets;
    QV_LOG(DbgCat_QV, "RenderDevice::Reset end.\n");
    GetEngineLink().TriggerSceneBuilding();
    return ok;
}

// Pass 1 then pass 2 over the objects, each running those whose flags contain the pass bit, then
// the functions. The first false result skips every later restorer and sets s_resourceFailure,
// which is not cleared here. Example: flags 3 restore in both passes, flags 2 only in the second.
bool RenderDevice::RestoreResources(bool ok)
{
    for (unsigned pass = 1; pass <= 2; ++pass)
    {
        // A copy: a restorer may register or unregister others.
        const std::vector<DeviceLostRestorer*> restorers = s_restorers;
        for (DeviceLostRestorer* restorer : restorers)
        {
            if (!ok)
                break;
            if ((restorer->GetRestoreFlags() & pass) != 0)
                ok = restorer->RestoreDevResources(pass);
        }
    }
    const std::vector<bool (*)()> functions = s_restorerFunctions;
    for (bool (*function)() : functions)
    {
        if (!ok)
            break;
        ok = function();
    }
    if (!ok)
        s_resourceFailure = true;
    return ok;
}

bool RenderDevice::IsRenderingPossible()
{
    // A changed ForceReset value forces one reset per change, checked before anything else.
    if (Vars::ForceReset.m_Value != s_forceResetCopy)
    {
        s_forceResetCopy = Vars::ForceReset.m_Value;
        return Reset();
    }
    // Rendering needs entry 0 of the target table with a non-zero width and height.
    if (s_renderTargets.empty() || s_renderTargets[0] == nullptr || s_renderTargets[0]->Info().width == 0 ||
        s_renderTargets[0]->Info().height == 0)
        return false;
    if (s_pDevice == nullptr)
        return false;
    const HRESULT level = s_pDevice->TestCooperativeLevel();
    if (level == D3D_OK)
        return true;
    // A lost device or an internal driver error means waiting, so the frame is skipped without a
    // reset.
    if (level == D3DERR_DEVICELOST || level == D3DERR_DRIVERINTERNALERROR)
        return false;
    // Any other non-OK cooperative level, such as D3DERR_DEVICENOTRESET, leads to Reset, whose
    // result is returned.
    return Reset();
}

} // namespace QV
