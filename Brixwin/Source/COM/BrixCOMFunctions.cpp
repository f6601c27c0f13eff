// COM helpers: GUIDs, task memory, variants and the OLE functions that exist so that callers link.

#include <objbase.h>

#include <NUUID.h>

#include <cstdlib>
#include <cstring>

extern "C"
{
    // Fills the GUID from the bytes of a newly constructed NUUID. The assert keeps the two the
    // same size, 16 bytes, so the copy neither overruns nor leaves bytes unset.
    HRESULT WINAPI CoCreateGuid(GUID* pguid)
    {
        const NUUID uuid;
        static_assert(sizeof(uuid.GetBytes()) == sizeof(GUID));
        std::memcpy(pguid, uuid.GetBytes().data(), sizeof(GUID));
        return S_OK;
    }

    // Task memory is plain malloc and free, so the string that StringFromCLSID allocates with
    // malloc may be released with CoTaskMemFree.
    LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb)
    {
        return std::malloc(cb);
    }

    void WINAPI CoTaskMemFree(LPVOID pv)
    {
        std::free(pv);
    }

    LPVOID WINAPI CoTaskMemRealloc(LPVOID, SIZE_T)
    {
        return nullptr;
    }

    // A null out pointer allocates nothing; on success the caller owns the returned string.
    HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz)
    {
        if (lplpsz == nullptr)
            return E_INVALIDARG;
        constexpr int kUnits = 39; // braces, 32 digits, 4 hyphens and the terminator
        *lplpsz = static_cast<LPOLESTR>(std::malloc(kUnits * sizeof(OLECHAR)));
        if (*lplpsz == nullptr)
            return E_OUTOFMEMORY;
        StringFromGUID2(rclsid, *lplpsz, kUnits);
        return S_OK;
    }

    // Only empty and single-byte variants are cleared, by zeroing the whole structure, which also
    // sets vt back to VT_EMPTY. Any other type is left as it is and still gets S_OK.
    HRESULT WINAPI PropVariantClear(PROPVARIANT* pvar)
    {
        if (pvar != nullptr && (pvar->vt == VT_EMPTY || pvar->vt == VT_UI1))
            std::memset(static_cast<void*>(pvar), 0, sizeof(PROPVARIANT));
        return S_OK;
    }

    HRESULT WINAPI OleInitialize(LPVOID)
    {
        return S_OK;
    }

    void WINAPI OleUninitialize(void)
    {
    }

    HRESULT WINAPI CoLockObjectExternal(LPUNKNOWN, BOOL, BOOL)
    {
        return S_OK;
    }

    HRESULT WINAPI CoSetProxyBlanket(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD)
    {
        return S_OK;
    }

    // The CLSID is zeroed before the failure, so a caller that ignores the result reads no stale
    // bytes.
    HRESULT WINAPI CLSIDFromProgID(LPCOLESTR, CLSID* lpclsid)
    {
        if (lpclsid != nullptr)
            std::memset(lpclsid, 0, sizeof(CLSID));
        return E_NOTIMPL;
    }

    HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL, BOOL, LPSTREAM* ppstm)
    {
        if (ppstm != nullptr)
            *ppstm = nullptr;
        return E_NOTIMPL;
    }

    void WINAPI ReleaseStgMedium(STGMEDIUM*)
    {
    }

    HRESULT WINAPI RegisterDragDrop(HWND, IDropTarget*)
    {
        return S_OK;
    }

    HRESULT WINAPI DoDragDrop(LPDATAOBJECT, IDropSource*, DWORD, DWORD*)
    {
        return S_OK;
    }

    HRESULT WINAPI RevokeDragDrop(HWND)
    {
        return S_OK;
    }

    HRESULT WINAPI OleSetClipboard(LPDATAOBJECT)
    {
        return S_OK;
    }

    HRESULT WINAPI OleFlushClipboard(void)
    {
        return S_OK;
    }

    // This reports success with a null object, so callers must test the pointer and not only the
    // HRESULT.
    HRESULT WINAPI OleGetClipboard(LPDATAOBJECT* ppDataObj)
    {
        if (ppDataObj != nullptr)
            *ppDataObj = nullptr;
        return S_OK;
    }

    HRESULT WINAPI OleIsCurrentClipboard(LPDATAOBJECT)
    {
        return S_FALSE;
    }
}
