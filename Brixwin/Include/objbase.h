#pragma once

// The in-process COM runtime: IUnknown, class creation, task memory, variants and the OLE functions that
// exist so that callers link.

#include "guiddef.h"
#include "stringapiset.h"
#include "windef.h"
#include "winerror.h"

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

#define VT_EMPTY 0
#define VT_NULL 1
#define VT_I2 2
#define VT_I4 3
#define VT_R4 4
#define VT_R8 5
#define VT_BSTR 8
#define VT_BOOL 11
#define VT_VARIANT 12
#define VT_UNKNOWN 13
#define VT_UI1 17
#define VT_UI2 18
#define VT_UI4 19
#define VT_I8 20
#define VT_UI8 21
#define VT_LPSTR 30
#define VT_LPWSTR 31

namespace Brixwin
{
DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
using LPUNKNOWN = IUnknown*;

// The interface id of an interface type, as __uuidof gives it on Windows.
template <class T> struct class_uuidof;
template <> struct class_uuidof<IUnknown>
{
    static const GUID __IID;
};

using VARTYPE = WORD;
using VARIANT_BOOL = int16_t;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

struct VARIANT
{
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union
    {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        void* byref;
        struct
        {
            void* pvRecord;
            void* pRecInfo;
        } record;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
static_assert(sizeof(VARIANT) == 24);

struct PROPVARIANT
{
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union
    {
        CHAR cVal;
        UCHAR bVal;
        SHORT iVal;
        USHORT uiVal;
        LONG lVal;
        ULONG ulVal;
        LONGLONG hVal;
        ULONGLONG uhVal;
        FLOAT fltVal;
        double dblVal;
        LPSTR pszVal;
        LPWSTR pwszVal;
        IUnknown* punkVal;
        struct
        {
            ULONG cElems;
            BYTE* pElems;
        } blob;
    };
};
static_assert(sizeof(PROPVARIANT) == 24);

// A class creation function: a new object's pointer for the interface, carrying one external reference,
// or null.
using BrixCoCreateFunction = IUnknown* (*)(const GUID& iid);

// Adds a class id (or an interface id) with its creation function. An id keeps its first function.
void BrixwinCoRegisterClass(BrixCoCreateFunction create, const GUID& clsid);
void CoRegister(BrixCoCreateFunction create, const GUID& iid);
} // namespace Brixwin

using namespace Brixwin;

struct IStream;
struct IDataObject;
struct IDropSource;
struct IDropTarget;
struct STGMEDIUM;
using LPSTREAM = IStream*;
using LPDATAOBJECT = IDataObject*;

extern "C"
{
    // The first call registers the built-in classes; every call answers S_OK.
    HRESULT WINAPI CoInitialize(LPVOID pvReserved);
    HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
    void WINAPI CoUninitialize(void);
    // E_NOINTERFACE with a null *ppv for a class or interface nobody registered.
    HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    LPVOID* ppv);
    HRESULT WINAPI CoCreateGuid(GUID* pguid);
    LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
    void WINAPI CoTaskMemFree(LPVOID pv);
    // Never moves a block: null, and the block stays valid.
    LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
    HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
    // Clears VT_EMPTY and VT_UI1 variants only; nothing is freed.
    HRESULT WINAPI PropVariantClear(PROPVARIANT* pvar);

    HRESULT WINAPI OleInitialize(LPVOID pvReserved);
    void WINAPI OleUninitialize(void);
    HRESULT WINAPI CoLockObjectExternal(LPUNKNOWN pUnk, BOOL fLock, BOOL fLastUnlockReleases);
    HRESULT WINAPI CoSetProxyBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc,
                                     OLECHAR* pServerPrincName, DWORD dwAuthnLevel, DWORD dwImpLevel,
                                     void* pAuthInfo, DWORD dwCapabilities);
    // There is no class registry and no stream object: both answer E_NOTIMPL with a null output.
    HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);
    HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
    void WINAPI ReleaseStgMedium(STGMEDIUM* pmedium);
    HRESULT WINAPI RegisterDragDrop(HWND hwnd, IDropTarget* pDropTarget);
    HRESULT WINAPI DoDragDrop(LPDATAOBJECT pDataObj, IDropSource* pDropSource, DWORD dwOKEffects,
                              DWORD* pdwEffect);
    HRESULT WINAPI RevokeDragDrop(HWND hwnd);

    // The OLE clipboard is not there: no data object, never current.
    HRESULT WINAPI OleSetClipboard(LPDATAOBJECT pDataObj);
    HRESULT WINAPI OleFlushClipboard(void);
    HRESULT WINAPI OleGetClipboard(LPDATAOBJECT* ppDataObj);
    HRESULT WINAPI OleIsCurrentClipboard(LPDATAOBJECT pDataObj);
}
