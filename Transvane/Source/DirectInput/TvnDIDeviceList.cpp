/*
 * Fills the list from connect and loss notices. The first Get makes a single instance, never
 * deleted, and registers it, and an exit handler unregisters it. Every read and write holds mLock.
 */
#include "DirectInput/TvnDIDeviceList.h"

#include "Registry/CBrixRegistryAccessors.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

TvnDIDeviceList& TvnDIDeviceList::Get()
{
    static TvnDIDeviceList* sList = []
    {
        auto* list = new TvnDIDeviceList();
        CVodirInputDeviceManager::Get()->AddDeviceListener(list);
        std::atexit([] { CVodirInputDeviceManager::Get()->RemoveDeviceListener(&Get()); });
        return list;
    }();
    return *sList;
}

void TvnDIDeviceList::OnDeviceConnected(const std::shared_ptr<CVodirController>& controller)
{
    if (!controller)
        return;
    // Controllers on a custom driver are listed only when the setting forces it.
    const bool forceCustom = GetBrixRegistryBoolean("Software\\Transvane\\DirectInput\\Config",
                                                    "ForceCustomHIDDeviceDirectInputEnumeration", HKEY_CURRENT_USER);
    if (controller->IsUsingCustomDriver() && !forceCustom)
        return;
    Entry entry;
    entry.controller = controller;
    // Data3 is the controller index cut to 16 bits: index 3 gives {tag, 1, 3, zeros}, and indices
    // that differ only above bit 15 get the same GUID.
    entry.instance = GUID{kControllerInstanceTag, 1, uint16_t(controller->GetIndex()), {}};
    std::lock_guard hold(mLock);
    mEntries.push_back(entry);
}

void TvnDIDeviceList::OnDeviceLost(const std::shared_ptr<CVodirController>& controller)
{
    std::lock_guard hold(mLock);
    // Matches by shared_ptr identity, so every entry for the lost controller is removed,
    // duplicates included.
    std::erase_if(mEntries, [&](const Entry& entry) { return entry.controller == controller; });
}

bool TvnDIDeviceList::Contains(const GUID& instance) const
{
    std::lock_guard hold(mLock);
    return std::any_of(mEntries.begin(), mEntries.end(), [&](const Entry& entry) { return entry.instance == instance; });
}

size_t TvnDIDeviceList::GetCount() const
{
    std::lock_guard hold(mLock);
    return mEntries.size();
}
