/*
 * Keeps one process-wide notifier in an atomic pointer and turns the input-device manager's
 * connect and loss callbacks into WM_DEVICECHANGE messages posted to every window. Initialise
 * installs a new notifier and deletes any earlier one; that destructor unregisters the old
 * listener before the new one registers. Shutdown clears the pointer and deletes the current
 * notifier in the same way. Each callback posts the event as wParam together with a zeroed 32-byte
 * data block.
 */
#include "System/CWDeviceNotifier.h"

#include "Messages/BrixMessages.h"

#include <dbt.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace
{
std::atomic<CWDeviceNotifier*> sDeviceNotifier{nullptr};
} // namespace

void CWDeviceNotifier::Initialise()
{
    auto* notifier = new CWDeviceNotifier;
    if (CWDeviceNotifier* previous = sDeviceNotifier.exchange(notifier))
        delete previous;
    // Controllers already connected are reported at once.
    CVodirInputDeviceManager::Get()->AddDeviceListener(notifier);
}

void CWDeviceNotifier::Shutdown()
{
    delete sDeviceNotifier.exchange(nullptr);
}

CWDeviceNotifier::CWDeviceNotifier() = default;

CWDeviceNotifier::~CWDeviceNotifier()
{
    CVodirInputDeviceManager::Get()->RemoveDeviceListener(this);
}

CWDeviceNotifier* CWDeviceNotifier::Get()
{
    return sDeviceNotifier.load();
}

void CWDeviceNotifier::OnDeviceConnected(const std::shared_ptr<CVodirController>&)
{
    Post(DBT_DEVICEARRIVAL);
}

void CWDeviceNotifier::OnDeviceLost(const std::shared_ptr<CVodirController>&)
{
    Post(DBT_DEVICEREMOVECOMPLETE);
}

void CWDeviceNotifier::Post(unsigned event)
{
    // A device-interface header followed by an empty class GUID and name.
    std::vector<uint8_t> block(32, 0);
    DEV_BROADCAST_HDR header{};
    // The header covers the whole 32-byte block, so the size it records is 32 and not the size of
    // the header alone.
    header.dbch_size = DWORD(block.size());
    header.dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(block.data(), &header, sizeof(header));
    Brixwin::PostBrixMessageWithData(HWND_BROADCAST, WM_DEVICECHANGE, event, block);
}
