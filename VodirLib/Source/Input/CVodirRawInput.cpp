/*
 * Turns framework key and mouse events into raw-input records. Each handler checks its atomic gate
 * and converts the event to a HID usage, a button number or a delta. It then calls MakeRecord,
 * which makes a record only when a class (1, usage) is registered, hands it to the recorder,
 * queues it and calls the data callback with that class's context. The queue owns its records
 * until GetInputData copies one out and frees it. Separate mutexes guard the queue, the classes
 * together with the key remapping, and the devices.
 */
#include "Input/CVodirRawInput.h"

#include "Events/CVodirEvent.h"
#include "Events/CVodirRecorder.h"
#include "Input/CVodirKeyConverter.h"

#include <cmath>

namespace
{
constexpr uint16_t kGenericDesktopPage = 1;
constexpr uint16_t kMouseUsage = 2;
constexpr uint16_t kKeyboardUsage = 6;
constexpr uint32_t kTypeMouse = 0;
constexpr uint32_t kTypeKeyboard = 1;
} // namespace

CiOSVodirRawInput* CiOSVodirRawInput::Get()
{
    static CiOSVodirRawInput input;
    return &input;
}

// The base accessor returns the platform subclass, so that subclass's overrides apply to every
// caller.
CVodirRawInput* CVodirRawInput::Get()
{
    return CiOSVodirRawInput::Get();
}

CVodirRawInput::~CVodirRawInput()
{
    for (CRIData* data : mQueue)
        delete data;
}

// Each lock is taken and released on its own, never both at once. The added and removed callbacks
// stay set; only the data callback is cleared.
void CVodirRawInput::Reset()
{
    {
        std::lock_guard guard(mQueueLock);
        for (CRIData* data : mQueue)
            delete data;
        mQueue.clear();
    }
    {
        std::lock_guard guard(mClassLock);
        mClasses.clear();
    }
    mMouseGate = 0;
    mKeyboardGate = 0;
    mPreviousModifiers = 0;
    mDataCallback = nullptr;
}

void CVodirRawInput::SetCallbacks(Callback added, Callback removed, Callback data)
{
    mDeviceAdded = added;
    mDeviceRemoved = removed;
    mDataCallback = data;
}

bool CVodirRawInput::GetDeviceInfo(void* device, CRIDeviceInfo& info)
{
    std::lock_guard guard(mDeviceLock);
    auto found = mDevices.find(device);
    if (found == mDevices.end())
        return false;
    info = found->second;
    return true;
}

void CVodirRawInput::RegisterDeviceClass(uint16_t page, uint16_t usage, void* context)
{
    std::lock_guard guard(mClassLock);
    // Registering the same pair again replaces its context.
    mClasses[{page, usage}] = CRIHIDClass{context};
}

void CVodirRawInput::UnregisterDeviceClass(uint16_t page, uint16_t usage)
{
    std::lock_guard guard(mClassLock);
    mClasses.erase({page, usage});
}

void CVodirRawInput::PushBackInputData(CRIData* data)
{
    if (data == nullptr)
        return;
    std::lock_guard guard(mQueueLock);
    mQueue.push_back(data);
}

// The record is copied and freed outside the lock, so other threads can keep queueing in the
// meantime.
bool CVodirRawInput::GetInputData(CRIData& data)
{
    CRIData* front = nullptr;
    {
        std::lock_guard guard(mQueueLock);
        if (mQueue.empty())
            return false;
        front = mQueue.front();
        mQueue.pop_front();
    }
    data = *front;
    delete front;
    return true;
}

size_t CVodirRawInput::GetQueueSize()
{
    std::lock_guard guard(mQueueLock);
    return mQueue.size();
}

void CVodirRawInput::MainThreadExecuteDataCallback(CRIData* data, void* context)
{
    if (data == nullptr)
        return;
    CVodirRecorder::sRecorder.AddRawInputEvent(*data);
    // The device handle is read before queueing because, once the record is queued, another thread
    // may take and free it.
    void* device = reinterpret_cast<void*>(data->device);
    PushBackInputData(data);
    if (Callback callback = mDataCallback.load())
        callback(device, context);
}

void CVodirRawInput::MakeRecord(uint16_t usage, uint32_t type, uint8_t action, int32_t value)
{
    // The class lock stays held through the callback, so a callback that registers or unregisters
    // a class or touches the key remapping would block on the same mutex.
    std::lock_guard guard(mClassLock);
    auto found = mClasses.find({kGenericDesktopPage, usage});
    if (found == mClasses.end())
        return;
    CRIData* data = new CRIData;
    data->type = type;
    data->device = 0;
    data->action = action;
    data->value = value;
    CVodirRecorder::sRecorder.AddRawInputEvent(*data);
    PushBackInputData(data);
    if (Callback callback = mDataCallback.load())
        callback(nullptr, found->second.context);
}

void CVodirRawInput::DoGenericKeyboardInternal(uint8_t action, uint32_t usage)
{
    // Codes with no HID usage, and usage 1, make no record.
    if (usage == CVodirKeyConverter::kNoValue || usage == 1)
        return;
    MakeRecord(kKeyboardUsage, kTypeKeyboard, action, int32_t(usage));
}

void CVodirRawInput::DoGenericMouseButtonInternal(uint8_t action, uint32_t buttons)
{
    // Only a single button bit maps to a number: 4 gives button 3, while 3 (two buttons) gives 0
    // and is still recorded.
    int32_t number = 0;
    switch (buttons)
    {
        case 1: number = 1; break;
        case 2: number = 2; break;
        case 4: number = 3; break;
        case 8: number = 4; break;
        default: number = 0; break;
    }
    MakeRecord(kMouseUsage, kTypeMouse, action, number);
}

void CVodirRawInput::DoGenericMouseMoveInternal(uint8_t action, float amount)
{
    // Out-of-range amounts (and NaN) make no record rather than an undefined conversion.
    if (!(std::fabs(amount) < 2147483647.0f))
        return;
    // Truncates toward zero: 0.7 makes no record, and -3.9 records -3.
    const int32_t value = int32_t(amount);
    if (value != 0)
        MakeRecord(kMouseUsage, kTypeMouse, action, value);
}

// Every handler returns not-handled, so the event still reaches the other handlers.
NStatus CVodirRawInput::DoEventKeyDown(CVodirEvent& event)
{
    if (mKeyboardGate.load() > 0)
        DoGenericKeyboardInternal(1, CVodirKeyConverter::GetValue(kKKeyTypeVodirKeyCode, kKKeyTypeHIDUsage,
                                                                   uint32_t(event.GetKeyCode())));
    return kNErrNotHandled;
}

NStatus CVodirRawInput::DoEventKeyUp(CVodirEvent& event)
{
    if (mKeyboardGate.load() > 0)
        DoGenericKeyboardInternal(0, CVodirKeyConverter::GetValue(kKKeyTypeVodirKeyCode, kKKeyTypeHIDUsage,
                                                                   uint32_t(event.GetKeyCode())));
    return kNErrNotHandled;
}

NStatus CVodirRawInput::DoEventKeyModifiersChanged(CVodirEvent& event)
{
    // While the gate is closed the previous modifiers are not updated, so the first change seen
    // after opening is compared against the older state.
    if (mKeyboardGate.load() <= 0)
        return kNErrNotHandled;
    static const std::pair<uint32_t, uint32_t> kModifierUsages[] = {
        {kKKeyModifierLShift, 225},   {kKKeyModifierLOption, 226}, {kKKeyModifierLControl, 224},
        {kKKeyModifierLCommand, 227}, {kKKeyModifierRShift, 229},  {kKKeyModifierROption, 230},
        {kKKeyModifierRControl, 228}, {kKKeyModifierRCommand, 231},
    };
    const uint32_t now = event.GetKeyModifiers();
    // Each bit that changed gives one record: a previous LShift and a current LShift plus RControl
    // give a single press of usage 228.
    for (const auto& [bit, usage] : kModifierUsages)
    {
        const bool was = (mPreviousModifiers & bit) != 0, is = (now & bit) != 0;
        if (was && !is)
            DoGenericKeyboardInternal(0, usage);
        else if (!was && is)
            DoGenericKeyboardInternal(1, usage);
    }
    mPreviousModifiers = now;
    return kNErrNotHandled;
}

NStatus CVodirRawInput::DoEventMouseDown(CVodirEvent& event)
{
    if (mMouseGate.load() > 0)
        DoGenericMouseButtonInternal(11, event.GetMouseButton());
    return kNErrNotHandled;
}

NStatus CVodirRawInput::DoEventMouseUp(CVodirEvent& event)
{
    if (mMouseGate.load() > 0)
        DoGenericMouseButtonInternal(3, event.GetMouseButton());
    return kNErrNotHandled;
}

NStatus CVodirRawInput::DoEventMouseMoved(CVodirEvent& event)
{
    if (mMouseGate.load() > 0)
    {
        // X and y go as separate records with actions 4 and 5; a zero component makes none.
        const NVectorT<float> delta = event.GetMouseDelta();
        DoGenericMouseMoveInternal(4, delta.x);
        DoGenericMouseMoveInternal(5, delta.y);
    }
    return kNErrNotHandled;
}

NStatus CVodirRawInput::DoEventMouseScrolled(CVodirEvent& event)
{
    if (mMouseGate.load() > 0)
        DoGenericMouseMoveInternal(6, event.GetMouseScroll().y);
    return kNErrNotHandled;
}
