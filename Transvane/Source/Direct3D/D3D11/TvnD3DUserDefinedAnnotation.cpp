/*
 * Constructor and interface lookup of the annotation object.
 */
#include "Direct3D/D3D11/TvnD3DUserDefinedAnnotation.h"

TvnD3DUserDefinedAnnotationBase::TvnD3DUserDefinedAnnotationBase(TvnD3D1xDevice& device)
    : TvnD3D1xDeviceChild(device, true, false)
{
}

HRESULT TvnD3DUserDefinedAnnotationBase::QueryInterface(REFIID riid, void** ppv)
{
    // IUnknown is answered here with the annotation interface and an external reference; every
    // other identifier, and a null ppv, goes to InternalQueryInterface.
    if (ppv != nullptr && riid == IID_IUnknown)
    {
        AddRef();
        *ppv = static_cast<ID3DUserDefinedAnnotation*>(this);
        return S_OK;
    }
    return InternalQueryInterface(riid, ppv);
}
