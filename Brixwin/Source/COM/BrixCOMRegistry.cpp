// Class and interface maps, CoInitialize's built-in registrations and CoCreateInstance.

#include "COM/BrixCOMRegistry.h"

#include "COM/WMI/CBrixWbemLocator.h"
#include "Sockets/INetworkListManager_Mac.h"
#include "WIC/CBrixWICImaging.h"

#include <map>
#include <mutex>

namespace Brixwin
{
BrixCoRegistration gBrixCoRegisterNetworkListManager = &RegisterNetworkListManager;
BrixCoRegistration gBrixCoRegisterWICImagingFactory = &RegisterWICImagingFactory;

// The IUnknown specialisation of class_uuidof takes its identifier from IID_IUnknown.
const GUID class_uuidof<IUnknown>::__IID = IID_IUnknown;

namespace
{
using CreateMap = std::map<GUID, BrixCoCreateFunction, LtGUID>;

// Allocated with the first registration; registrations happen at start-up on one thread.
CreateMap* gClassCreateMap = nullptr;
// This map is keyed by interface ID, while gClassCreateMap is keyed by class ID; CoCreateInstance
// looks here first.
CreateMap* gCreateMap = nullptr;

std::mutex gInitialiseLock;
// Set and cleared only under gInitialiseLock, so concurrent CoInitialize calls register the
// built-in classes once.
bool gInitialised = false;

void Register(CreateMap*& map, BrixCoCreateFunction create, const GUID& id)
{
    if (map == nullptr)
        map = new CreateMap; // lives to process exit
    map->emplace(id, create); // a second registration keeps the first function
}

// A map that was never allocated means nothing was registered, so the lookup returns null.
BrixCoCreateFunction Find(const CreateMap* map, const GUID& id)
{
    if (map == nullptr)
        return nullptr;
    const auto found = map->find(id);
    return found != map->end() ? found->second : nullptr;
}

void RegisterBuiltInClasses()
{
    const BrixCoBuiltInClass classes[] = {
        {"network list manager", gBrixCoRegisterNetworkListManager},
        {"WMI locator", &CBrixWbemLocator::Register},
        {"WIC imaging factory", gBrixCoRegisterWICImagingFactory},
    };
    for (const BrixCoBuiltInClass& builtIn : classes)
        if (builtIn.registration != nullptr)
            builtIn.registration();
}
} // namespace

// Orders field by field. Equal GUIDs give false both ways, so the map treats them as one key. For
// example, a Data1 of 1 against 2 is less, whatever the other fields hold.
bool LtGUID::operator()(const GUID& a, const GUID& b) const
{
    if (a.Data1 != b.Data1)
        return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2)
        return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3)
        return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return a.Data4[i] < b.Data4[i];
    return false;
}

void BrixwinCoRegisterClass(BrixCoCreateFunction create, const GUID& clsid)
{
    Register(gClassCreateMap, create, clsid);
}

void CoRegister(BrixCoCreateFunction create, const GUID& iid)
{
    Register(gCreateMap, create, iid);
}

// The maps are deleted under the initialise lock, but registration itself takes no lock, so no
// registration may run while this executes.
void BrixCoResetForTesting()
{
    std::lock_guard<std::mutex> hold(gInitialiseLock);
    delete gClassCreateMap;
    delete gCreateMap;
    gClassCreateMap = nullptr;
    gCreateMap = nullptr;
    gInitialised = false;
}
} // namespace Brixwin

extern "C"
{
    HRESULT WINAPI CoInitialize(LPVOID)
    {
        std::lock_guard<std::mutex> hold(Brixwin::gInitialiseLock);
        // Later calls, and CoInitializeEx with any threading model, only return S_OK.
        if (!Brixwin::gInitialised)
        {
            Brixwin::gInitialised = true;
            Brixwin::RegisterBuiltInClasses();
        }
        return S_OK;
    }

    HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD)
    {
        return CoInitialize(pvReserved);
    }

    void WINAPI CoUninitialize(void)
    {
    }

    // The outer unknown and the context are ignored. For example, when riid is registered in the
    // interface map, its function is used whatever rclsid is; the class map is consulted only when
    // it is not.
    HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN, DWORD, REFIID riid, LPVOID* ppv)
    {
        if (ppv == nullptr)
            return E_POINTER;
        // An interface registered with a null function is passed over.
        BrixCoCreateFunction create = Brixwin::Find(Brixwin::gCreateMap, riid);
        if (create == nullptr)
            create = Brixwin::Find(Brixwin::gClassCreateMap, rclsid);
        // The create function receives riid; a null object yields E_NOINTERFACE with *ppv set to
        // null.
        IUnknown* object = create != nullptr ? create(riid) : nullptr;
        *ppv = object;
        return object != nullptr ? S_OK : E_NOINTERFACE;
    }
}
