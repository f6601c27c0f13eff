/*
 * Keeps one process-wide list of game controllers and tells registered listeners when they come
 * and go. Initialise sets up the updating device file and then calls Init, which wraps each pad
 * already on the platform's list, and Begin, which registers for connect and disconnect
 * notifications. Begin does nothing until Init has run. The controller list and the listener list
 * each sit under their own recursive mutex. Listener callbacks run over a copied list, so a
 * callback may add or remove listeners or call back into the manager.
 */
#include "Input/CVodirInputDeviceManager.h"

#include "Events/CVodirEvent.h"
#include "Files/CVodirFolders.h"
#include "Input/CiOSController.h"
#include "Network/CUpdatingFile.h"
#include "Network/CVodirURL.h"
#include "Window/CVodirWindow.h"

#include "GController.h"
#include "NBundle.h"

#include <algorithm>

CVodirInputDeviceManager* CVodirInputDeviceManager::Get()
{
    // A function-local static is built on the first call and destroyed at program exit, and then
    // the destructor unregisters the platform observer.
    static CVodirInputDeviceManager sManager;
    return &sManager;
}

CVodirInputDeviceManager::~CVodirInputDeviceManager()
{
    if (mObserver != 0)
        GController::RemoveObserver(mObserver);
}

void CVodirInputDeviceManager::Initialise(const CVodirURL& base, bool updatesAllowed)
{
    CVodirURL url(base);
    url.AppendPath("inputdevices.json");
    const NFile fallback = NBundle::GetMain().GetResources().GetChild("inputdevices.json");
    const NFile local = CVodirFolders::GetAppSupport("inputdevices.json");
    // Passes the bundled resource, the app-support copy, the remote URL and the update flag. The
    // object lives in mDeviceFile for as long as the manager.
    mDeviceFile = std::make_unique<CUpdatingFile>(fallback, local, url.GetAsString(), updatesAllowed, 60);
    Init();
    Begin();
}

void CVodirInputDeviceManager::Init()
{
    {
        std::lock_guard hold(mControllerLock);
        // Each pad takes the current list size as its slot, so two pads added to an empty list get
        // slots 0 and 1.
        for (const std::shared_ptr<GController>& pad : GController::Controllers())
            mControllers.push_back(
                std::make_shared<CiOSController>(uint32_t(mControllers.size()), pad.get(), this));
    }
    // Set only after the list is filled, because Begin refuses to register until this flag is up.
    mObserverMade = true;
}

void CVodirInputDeviceManager::Begin()
{
    // Doing nothing before Init, or when an observer id is already held, keeps repeated calls from
    // registering a second observer.
    if (!mObserverMade || mObserver != 0)
        return;
    // The lambdas capture nothing and reach the manager through Get(), so they need no this
    // pointer.
    mObserver = GController::AddObserver([](GController* pad) { Get()->OnPlatformDeviceDiscovered(pad); },
                                         [](GController* pad) { Get()->OnPlatformDeviceLost(pad); });
}

void CVodirInputDeviceManager::Reset()
{
    // Unregisters before clearing, so no notification arrives while the list is being emptied.
    if (mObserver != 0)
        GController::RemoveObserver(mObserver);
    mObserver = 0;
    // With the flag down, Begin stays inert until Init runs again.
    mObserverMade = false;
    mGameWindow = nullptr;
    std::lock_guard hold(mControllerLock);
    mControllers.clear();
}

void CVodirInputDeviceManager::OnPlatformDeviceDiscovered(GController* controller)
{
    std::lock_guard hold(mControllerLock);
    // Reuses the lowest disconnected slot. With slots [connected, disconnected, connected], the
    // new pad replaces slot 1 at index 1, and only when every slot is connected does it append at
    // the list size.
    for (size_t slot = 0; slot < mControllers.size(); ++slot)
        if (!mControllers[slot]->GetIsConnected())
        {
            mControllers[slot] = std::make_shared<CiOSController>(uint32_t(slot), controller, this);
            return;
        }
    mControllers.push_back(std::make_shared<CiOSController>(uint32_t(mControllers.size()), controller, this));
}

void CVodirInputDeviceManager::OnPlatformDeviceLost(GController* controller)
{
    if (controller == nullptr)
        return;
    std::lock_guard hold(mControllerLock);
    // Finds the slot by the platform's player index. Negative or out-of-range indices are ignored,
    // and a matched entry stays in the list, only marked disconnected.
    const int slot = controller->GetPlayerIndex();
    if (slot >= 0 && size_t(slot) < mControllers.size())
        mControllers[size_t(slot)]->SetIsConnected(false);
}

void CVodirInputDeviceManager::SetGameWindow(CVodirWindow* window)
{
    // An atomic store lets DispatchEventToWindow read the pointer from another thread without a
    // lock.
    mGameWindow = window;
}

void CVodirInputDeviceManager::DispatchEventToWindow(const CVodirEvent& event)
{
    CVodirWindow* window = mGameWindow.load();
    if (window == nullptr)
        return;
    // DispatchEvent is given a modifiable copy because the caller's event is const.
    CVodirEvent copy(event);
    window->DispatchEvent(copy);
}

size_t CVodirInputDeviceManager::GetControllerCount() const
{
    std::lock_guard hold(mControllerLock);
    return mControllers.size();
}

void CVodirInputDeviceManager::AddDeviceListener(IDeviceListener* listener)
{
    // Takes the listener lock and then the controller lock, and reports every existing controller
    // before returning. The mutexes are recursive, so a callback on this thread can call back into
    // the manager.
    std::lock_guard listenerHold(mListenerLock);
    mListeners.push_back(listener);
    std::lock_guard hold(mControllerLock);
    for (const auto& controller : mControllers)
        listener->OnDeviceConnected(controller);
}

void CVodirInputDeviceManager::RemoveDeviceListener(IDeviceListener* listener)
{
    std::lock_guard hold(mListenerLock);
    // Erase-remove drops every copy of the pointer, even one added twice.
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

std::vector<IDeviceListener*> CVodirInputDeviceManager::GetListeners() const
{
    std::lock_guard hold(mListenerLock);
    // Returns a copy so callers can notify listeners without holding the lock.
    return mListeners;
}

void CVodirInputDeviceManager::AddController(const std::shared_ptr<CVodirController>& controller)
{
    if (!controller)
        return;
    {
        std::lock_guard hold(mControllerLock);
        // The slot is taken from the size under the lock, so concurrent adds get distinct
        // positions; unlike OnPlatformDeviceDiscovered, this never reuses a disconnected slot.
        controller->SetIndex(uint32_t(mControllers.size()));
        mControllers.push_back(controller);
    }
    // Listeners are told outside the controller lock, working from a snapshot.
    for (IDeviceListener* listener : GetListeners())
        listener->OnDeviceConnected(controller);
}

void CVodirInputDeviceManager::RemoveController(const std::shared_ptr<CVodirController>& controller)
{
    if (!controller)
        return;
    // The controller keeps its entry, and a later platform discovery may replace that slot.
    controller->SetIsConnected(false);
    for (IDeviceListener* listener : GetListeners())
        listener->OnDeviceLost(controller);
}

std::shared_ptr<CVodirController> CVodirInputDeviceManager::GetControllerAt(size_t index) const
{
    std::lock_guard hold(mControllerLock);
    // An index past the end yields null rather than throwing.
    return index < mControllers.size() ? mControllers[index] : nullptr;
}

NString CVodirInputDeviceManager::ConvertDeviceCategoryToString(CVodirControllerCategory category)
{
    static const char* const kNames[] = {"Unknown",     "Gamepad",  "Wheel", "Pedals",   "Joystick", "FlightStick",
                                         "DancePad",    "Guitar",   "Drums", "Keyboard", "Mouse"};
    // Category 10 gives "Mouse"; any value of 11 or more gives an empty string.
    return category < std::size(kNames) ? NString(kNames[category]) : NString();
}

NString CVodirInputDeviceManager::ConvertDeviceTypeToString(CVodirControllerDeviceType type)
{
    // Values 1 to 4 all give "Unknown". Value 0 and any number with no case, such as 15 to 20 or
    // anything above 24, give an empty string.
    switch (uint32_t(type))
    {
        case 1:
        case 2:
        case 3:
        case 4:
            return "Unknown";
        case 5:
            return "XboxOriginalGamepad";
        case 6:
            return "Xbox360Gamepad";
        case 7:
            return "XboxOneGamepad";
        case 8:
            return "PS2Gamepad";
        case 9:
            return "PS3Gamepad";
        case 10:
            return "PS4Gamepad";
        case 11:
            return "SteamGamepad";
        case 12:
            return "MFIGamepad";
        case 13:
            return "MFIAttachedGamepad";
        case 14:
            return "AppleTVRemote";
        case 21:
            return "LogitechWheel";
        case 22:
            return "FanatecWheel";
        case 23:
            return "ThrustmasterWheel";
        case 24:
            return "FanatecPedals";
        default:
            return NString();
    }
}
