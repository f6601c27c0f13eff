#pragma once

#include <windows.h>

#include <NRefCounted.h>
#include <NString.h>

#include <cstdint>

enum HandleType : int32_t
{
    kHandleTypeBitmap = 0,
    kHandleTypeBrush = 1,
    kHandleTypeCryptHash = 2,
    kHandleTypeCryptProvider = 3,
    kHandleTypeCertStore = 4,
    kHandleTypeCursor = 5,
    kHandleTypeDeviceContext = 6,
    kHandleTypeEvent = 7,
    kHandleTypeFile = 8,
    kHandleTypeFileMapping = 9,
    kHandleTypeFont = 10,
    kHandleTypeGlobal = 11,
    kHandleTypeHook = 13,
    kHandleTypeIcon = 14,
    kHandleTypeInternet = 16,
    kHandleTypeModule = 17,
    kHandleTypeMutex = 18,
    kHandleTypeToken = 19,
    kHandleTypePalette = 20,
    kHandleTypePen = 21,
    kHandleTypePipe = 22,
    kHandleTypePowerNotify = 23,
    kHandleTypeRegion = 24,
    kHandleTypeResource = 25,
    kHandleTypeSemaphore = 26,
    kHandleTypeThread = 27,
    kHandleTypeWindow = 28,
    kHandleTypeWindowClass = 29,
    kHandleTypeDeferWindowPos = 30,
};

struct CHObjectShard;

// Base of every handle object: a Windows handle is the address of one. Live objects are registered so that
// any value can be checked for being a live handle in constant time, and named ones can be found again.
class CHObject : public NRefCounted
{
public:
    CHObject(HandleType type, const NString& name);
    ~CHObject() override;

    HandleType GetType() const { return mType; }
    const NString& GetName() const { return mName; }

    // True if the value is the address of a registered object.
    static bool IsObject(const void* value);

    // The object registered under this type and name; no reference is taken.
    static CHObject* FindByName(HandleType type, const NString& name);

    // As FindByName, but retains what it finds while the name table is still locked; an object that is
    // already dying is treated as not found.
    static CHObject* FindAndRetainByName(HandleType type, const NString& name);

    static uint64_t GetHash(HandleType type, const NString& name);

    static void AddObject(CHObject* object);
    static void RemoveObject(CHObject* object);
    static CHObjectShard& GetMutexSetPairForObject(const void* object);

    // The handle's object when the value is a live handle of the given type, else null.
    template <class T>
    static T* FromHandle(const void* value, HandleType type)
    {
        if (!IsObject(value))
            return nullptr;
        auto* object = static_cast<CHObject*>(const_cast<void*>(value));
        return object->GetType() == type ? static_cast<T*>(object) : nullptr;
    }

    HANDLE AsHandle() { return static_cast<HANDLE>(this); }

    // CloseHandle drops a reference only while this is set; shared stock objects clear it.
    uint8_t mReleaseOnClose = 1;

private:
    const HandleType mType;
    const NString mName;
};
