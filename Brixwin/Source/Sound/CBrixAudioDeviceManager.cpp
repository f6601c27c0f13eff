/*
 * Turns the framework's headphone notices into WM_DEVICECHANGE messages for every window.
 * DoMessage defers each notice to the main run loop, where Broadcast builds a packed record whose
 * reference count equals the number of windows, adds it to a locked live set and posts it to each
 * window. Each window's default procedure, DefWindowProcA, accepts the lParam only if it is in the
 * live set and releases one reference. The last release removes the record from the set and frees
 * it.
 */
#include "Sound/CBrixAudioDeviceManager.h"

#include "Sound/CVodirAudioDeviceManager.h"
#include "Windows/CWindowManager.h"

#include "NRunLoop.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace
{
constexpr uint32_t kDeviceTypePort = 5;
constexpr WPARAM kDeviceArrival = 0x8000;
constexpr WPARAM kDeviceRemoveComplete = 0x8004;
constexpr char kHeadphoneName[] = "[VODIR_HEADPHONE]";
} // namespace

CBrixAudioDeviceManager& CBrixAudioDeviceManager::Get()
{
    static CBrixAudioDeviceManager sManager;
    return sManager;
}

void CBrixAudioDeviceManager::Initialise()
{
    CVodirAudioDeviceManager* devices = CVodirAudioDeviceManager::Get();
    if (devices != nullptr && devices->IsHeadphoneSupported())
        devices->AddListener(this);
}

void CBrixAudioDeviceManager::DoMessage(NBroadcastMsg message, const void* param)
{
    if (message != kMsgAudioDeviceChanged || param == nullptr)
        return;
    const uint32_t value = static_cast<const VodirHeadphoneChange*>(param)->removed;
    // Values above 1 are ignored; 1 means the headphones were removed.
    if (value > 1)
        return;
    NRunLoop::AddToMainAsync([this, value] { Broadcast(value == 1); });
}

void CBrixAudioDeviceManager::Broadcast(bool removed)
{
    // The record is packed and holds an atomic, so it is built in zeroed malloc memory with
    // placement new. ReleaseRecord undoes this with an explicit destructor call followed by free.
    void* memory = std::malloc(sizeof(BrixHeadphoneBroadcast));
    if (memory == nullptr)
        return;
    std::memset(memory, 0, sizeof(BrixHeadphoneBroadcast));
    auto* record = new (memory) BrixHeadphoneBroadcast{};
    record->size = sizeof(BrixHeadphoneBroadcast);
    record->deviceType = kDeviceTypePort;
    // The marker and its terminator fit inside name, and the rest of the field stays zeroed from
    // the memset.
    std::memcpy(record->name, kHeadphoneName, sizeof(kHeadphoneName));

    const std::vector<HWND> windows = CWindowManager::GetWindowList();
    // The count is set before anything is posted and the record joins the live set before the
    // first post, so a window that handles it at once still finds it live.
    record->references = int32_t(windows.size());
    {
        std::lock_guard hold(mLock);
        mRecords.insert(record);
    }
    if (windows.empty())
    {
        // With no windows the record is dropped at once, so it never lingers in the live set.
        ReleaseRecord(record);
        return;
    }
    const WPARAM event = removed ? kDeviceRemoveComplete : kDeviceArrival;
    for (HWND window : windows)
    {
        // A window that cannot take the message does not hold a reference.
        if (!PostMessageA(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record)))
            ReleaseRecord(record);
    }
}

bool CBrixAudioDeviceManager::ReleaseRecord(BrixHeadphoneBroadcast* record)
{
    // fetch_sub returns the value before the decrement. For example, with 3 windows the third
    // release sees 1 and frees the record.
    if (record->references.fetch_sub(1) > 1)
        return true;
    {
        std::lock_guard hold(mLock);
        mRecords.erase(record);
    }
    record->~BrixHeadphoneBroadcast();
    std::free(record);
    return true;
}

LRESULT CBrixAudioDeviceManager::DefWindowProcA(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_DEVICECHANGE || (wParam != kDeviceArrival && wParam != kDeviceRemoveComplete) || lParam == 0)
        return 0;
    auto* record = reinterpret_cast<BrixHeadphoneBroadcast*>(lParam);
    CBrixAudioDeviceManager& manager = Get();
    {
        std::lock_guard hold(manager.mLock);
        // lParam is dereferenced only once the live set holds it, so a WM_DEVICECHANGE from
        // anywhere else gets 0 and releases nothing.
        if (manager.mRecords.count(record) == 0)
            return 0;
    }
    if (record->deviceType != kDeviceTypePort || std::strcmp(record->name, kHeadphoneName) != 0)
        return 0;
    manager.ReleaseRecord(record);
    return 1;
}

size_t CBrixAudioDeviceManager::GetLiveRecordCountForTesting()
{
    std::lock_guard hold(mLock);
    return mRecords.size();
}
