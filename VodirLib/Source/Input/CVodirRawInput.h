#pragma once

#include "Events/CVodirEventHandler.h"
#include "Input/CRIData.h"

#include <NString.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

// A registered HID device class (usage page, usage) and the context given at registration.
struct CRIHIDClass
{
    void* context = nullptr;
};

// What the framework knows of one raw-input device: type (0 mouse, 1 keyboard, 2 other), name and HID identity.
struct CRIDeviceInfo
{
    uint32_t type = 0;
    NString name;
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    uint32_t versionNumber = 0;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
};

// Turns framework key and mouse events into raw-input records, queues them for the Win32 layer and tells it
// through the data callback. Records also go to the event recorder; replayed ones come back through
// MainThreadExecuteDataCallback. Handlers do nothing while their gate is closed (0).
class CVodirRawInput : public CVodirEventHandler
{
  public:
    using Callback = void (*)(void* device, void* context);

    static CVodirRawInput* Get();
    ~CVodirRawInput() override;

    void SetDataPause(bool pause) { mDataPause = pause; }
    // Settings the Win32 layer reads at its first registration: input disabled while Command is held, and
    // keys (HID usages) reported as other keys.
    void SetDisableWithCommand(bool disable) { mDisableWithCommand = disable; }
    bool GetDisableWithCommand() const { return mDisableWithCommand.load(); }
    void SetKeyRemapping(const std::map<uint32_t, uint32_t>& remapping)
    {
        std::lock_guard guard(mClassLock);
        mKeyRemapping = remapping;
    }
    std::map<uint32_t, uint32_t> GetKeyRemapping()
    {
        std::lock_guard guard(mClassLock);
        return mKeyRemapping;
    }
    bool GetDataPause() const { return mDataPause; }
    void SetCallbacks(Callback added, Callback removed, Callback data);
    using DeviceMap = std::map<void*, CRIDeviceInfo>;

    // The information of a known device handle; false (and `info` untouched) for any other handle.
    bool GetDeviceInfo(void* device, CRIDeviceInfo& info);

    // The queue owns the record.
    void PushBackInputData(CRIData* data);
    // Takes the oldest record; false (and `data` untouched) when the queue is empty.
    bool GetInputData(CRIData& data);
    size_t GetQueueSize();
    // A replayed record: recorded, queued and announced.
    void MainThreadExecuteDataCallback(CRIData* data, void* context);

    // Device classes: keyboard (1, 6) and mouse (1, 2). A platform that reads HID devices registers them
    // here; this one overrides the registrations to do nothing.
    virtual void Initialise() {}
    virtual void RegisterDeviceClass(uint16_t page, uint16_t usage, void* context);
    virtual void UnregisterDeviceClass(uint16_t page, uint16_t usage);
    virtual void* EnumerateDeviceClasses() { return nullptr; }
    // The devices by handle, in handle order; null on a platform that reads no devices.
    virtual const DeviceMap* GetDevicesList() { return nullptr; }
    virtual void SendFakeMouseEvent(uint32_t, uint32_t, uint32_t) {}

    std::atomic<int32_t> mMouseGate{0};
    std::atomic<int32_t> mKeyboardGate{0};

    NStatus DoEventKeyDown(CVodirEvent& event) override;
    NStatus DoEventKeyUp(CVodirEvent& event) override;
    NStatus DoEventKeyModifiersChanged(CVodirEvent& event) override;
    NStatus DoEventMouseDown(CVodirEvent& event) override;
    NStatus DoEventMouseUp(CVodirEvent& event) override;
    NStatus DoEventMouseMoved(CVodirEvent& event) override;
    NStatus DoEventMouseDragged(CVodirEvent& event) override { return DoEventMouseMoved(event); }
    NStatus DoEventMouseScrolled(CVodirEvent& event) override;

    // Empties the queue and the classes and closes the gates (for tests).
    void Reset();

  protected:
    CVodirRawInput() = default;

  private:
    void MakeRecord(uint16_t usage, uint32_t type, uint8_t action, int32_t value);
    void DoGenericKeyboardInternal(uint8_t action, uint32_t usage);
    void DoGenericMouseButtonInternal(uint8_t action, uint32_t buttons);
    void DoGenericMouseMoveInternal(uint8_t action, float amount);

    bool mDataPause = false;
    std::atomic<bool> mDisableWithCommand{false};
    std::map<uint32_t, uint32_t> mKeyRemapping;
    std::atomic<Callback> mDeviceAdded{nullptr};
    std::atomic<Callback> mDeviceRemoved{nullptr};
    std::atomic<Callback> mDataCallback{nullptr};
    std::mutex mClassLock;
    std::map<std::pair<uint16_t, uint16_t>, CRIHIDClass> mClasses;
    std::mutex mDeviceLock;
    DeviceMap mDevices;
    std::mutex mQueueLock;
    std::deque<CRIData*> mQueue;
    uint32_t mPreviousModifiers = 0;
};

// The platform's raw input: no HID devices are read directly here, so no device class is ever registered.
class CiOSVodirRawInput : public CVodirRawInput
{
  public:
    static CiOSVodirRawInput* Get();

    void RegisterDeviceClass(uint16_t, uint16_t, void*) override {}
    void UnregisterDeviceClass(uint16_t, uint16_t) override {}
};
