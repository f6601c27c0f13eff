#pragma once

#include <windows.h>

#include "NListener.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

// The record posted with WM_DEVICECHANGE when headphones come or go; each window's default procedure
// releases one reference and the last frees it.
#pragma pack(push, 1)
struct BrixHeadphoneBroadcast
{
    uint32_t size;
    uint32_t deviceType;
    std::atomic<int32_t> references;
    uint8_t reserved[16];
    char name[21];
};
#pragma pack(pop)
static_assert(sizeof(BrixHeadphoneBroadcast) == 49);

// Turns the framework's headphone notices into WM_DEVICECHANGE for every window.
class CBrixAudioDeviceManager : public NListener
{
  public:
    static CBrixAudioDeviceManager& Get();

    // Listens to the framework's audio device manager when it reports headphones.
    void Initialise();
    void DoMessage(NBroadcastMsg message, const void* param) override;

    // The default window procedure's part: 1 for a live headphone record (releasing one reference of it).
    static LRESULT DefWindowProcA(UINT message, WPARAM wParam, LPARAM lParam);

    size_t GetLiveRecordCountForTesting();

  private:
    CBrixAudioDeviceManager() = default;

    void Broadcast(bool removed);
    bool ReleaseRecord(BrixHeadphoneBroadcast* record);

    std::mutex mLock; // the live records: only those are ever read back from a message
    std::set<BrixHeadphoneBroadcast*> mRecords;
};
