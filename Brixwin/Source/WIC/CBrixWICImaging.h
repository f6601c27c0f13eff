/*
 * Implements an in-process imaging factory whose decoders keep the decoded picture in the
 * framework image class. CBrixWICObject supplies the COM plumbing for every class here. AddRef and
 * Release map to the external count of CBrixIUnknownST, and a QueryInterface can answer through
 * one Answer call that lists the interfaces it supports. A stream records a data pointer and size,
 * the same shape as the decoder constructor's arguments. The decoder owns one CImage, and the
 * frames and metadata readers it hands out each keep a plain pointer back to that decoder.
 */
#pragma once

#include "COM/CBrixIUnknown.h"

#include <wincodec.h>

#include <algorithm>
#include <initializer_list>
#include <memory>

// Only declared here, although the decoder holds one through std::unique_ptr; see the note on
// mImage.
class CImage;

namespace Brixwin
{
// Registers the imaging factory's class; CoInitialize runs it from its slot.
void RegisterWICImagingFactory();
} // namespace Brixwin

// The imaging factory's objects: a memory stream, a decoder over the framework image class, its frames and
// a metadata reader. Frames and readers hold an internal reference on their decoder, so its image outlives
// them.
template <class I> class CBrixWICObject : public I, public CBrixIUnknownST
{
  public:
    // AddRef and Release touch only the external count of CBrixIUnknownST, which is distinct from
    // the internal references that frames and readers hold on their decoder.
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }

  protected:
    // Answers for IUnknown and the listed interfaces with this object.
    HRESULT Answer(REFIID riid, void** out, std::initializer_list<GUID> ids)
    {
        // A null out pointer is rejected before anything is written; otherwise *out is cleared
        // first, so every failure leaves it null as COM expects.
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        // IID_IUnknown always matches, and any other riid must appear in ids. For example,
        // Answer(riid, out, {IID_IStream, IID_IWICStream}) accepts those two and IUnknown and
        // returns E_NOINTERFACE for anything else.
        if (riid != IID_IUnknown && std::find(ids.begin(), ids.end(), riid) == ids.end())
            return E_NOINTERFACE;
        *out = static_cast<I*>(this);
        // The reference taken is external, so it is balanced by the Release the caller makes
        // through the returned interface.
        ExternalAddRef();
        return S_OK;
    }
};

// Create returns a new factory as an IUnknown* for the interface id asked for; the remaining
// members are the IWICImagingFactory entry points.
class CBrixWICImagingFactory : public CBrixWICObject<IWICImagingFactory>
{
  public:
    static IUnknown* Create(const GUID& iid);
    static void Register();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE CreateDecoderFromFilename(LPCWSTR, const GUID*, DWORD, WICDecodeOptions,
                                                        IWICBitmapDecoder** out) override;
    HRESULT STDMETHODCALLTYPE CreateDecoderFromStream(IStream* stream, const GUID*, WICDecodeOptions,
                                                      IWICBitmapDecoder** out) override;
    HRESULT STDMETHODCALLTYPE CreateDecoderFromFileHandle(ULONG_PTR, const GUID*, WICDecodeOptions,
                                                          IWICBitmapDecoder** out) override;
    HRESULT STDMETHODCALLTYPE CreateComponentInfo(REFCLSID, IWICComponentInfo** out) override;
    HRESULT STDMETHODCALLTYPE CreateDecoder(REFGUID, const GUID*, IWICBitmapDecoder** out) override;
    HRESULT STDMETHODCALLTYPE CreateEncoder(REFGUID, const GUID*, IWICBitmapEncoder** out) override;
    HRESULT STDMETHODCALLTYPE CreatePalette(IWICPalette** out) override;
    HRESULT STDMETHODCALLTYPE CreateFormatConverter(IWICFormatConverter** out) override;
    HRESULT STDMETHODCALLTYPE CreateBitmapScaler(IWICBitmapScaler** out) override;
    HRESULT STDMETHODCALLTYPE CreateBitmapClipper(IWICBitmapClipper** out) override;
    HRESULT STDMETHODCALLTYPE CreateBitmapFlipRotator(IWICBitmapFlipRotator** out) override;
    HRESULT STDMETHODCALLTYPE CreateStream(IWICStream** out) override;
    HRESULT STDMETHODCALLTYPE CreateColorContext(IWICColorContext** out) override;
    HRESULT STDMETHODCALLTYPE CreateColorTransformer(IWICColorTransform** out) override;
    HRESULT STDMETHODCALLTYPE CreateBitmap(UINT, UINT, REFWICPixelFormatGUID, WICBitmapCreateCacheOption,
                                           IWICBitmap** out) override;
    HRESULT STDMETHODCALLTYPE CreateBitmapFromSource(IWICBitmapSource*, WICBitmapCreateCacheOption,
                                                     IWICBitmap** out) override;
    HRESULT STDMETHODCALLTYPE CreateBitmapFromSourceRect(IWICBitmapSource*, UINT, UINT, UINT, UINT,
                                                         IWICBitmap** out) override;
    HRESULT STDMETHODCALLTYPE CreateBitmapFromMemory(UINT, UINT, REFWICPixelFormatGUID, UINT, UINT, BYTE*,
                                                     IWICBitmap** out) override;
    HRESULT STDMETHODCALLTYPE CreateBitmapFromHBITMAP(HBITMAP, HPALETTE, WICBitmapAlphaChannelOption,
                                                      IWICBitmap** out) override;
    HRESULT STDMETHODCALLTYPE CreateBitmapFromHICON(HICON, IWICBitmap** out) override;
    HRESULT STDMETHODCALLTYPE CreateComponentEnumerator(DWORD, DWORD, IEnumUnknown** out) override;
    HRESULT STDMETHODCALLTYPE CreateFastMetadataEncoderFromDecoder(IWICBitmapDecoder*,
                                                                   IWICFastMetadataEncoder** out) override;
    HRESULT STDMETHODCALLTYPE CreateFastMetadataEncoderFromFrameDecode(IWICBitmapFrameDecode*,
                                                                       IWICFastMetadataEncoder** out) override;
    HRESULT STDMETHODCALLTYPE CreateQueryWriter(REFGUID, const GUID*, IWICMetadataQueryWriter** out) override;
    HRESULT STDMETHODCALLTYPE CreateQueryWriterFromReader(IWICMetadataQueryReader*, const GUID*,
                                                          IWICMetadataQueryWriter** out) override;
};

// InitializeFromMemory takes a pointer and size, and GetData and GetDataSize read mData and mSize
// back.
class CBrixWICStream : public CBrixWICObject<IWICStream>
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream** out) override;
    HRESULT STDMETHODCALLTYPE InitializeFromIStream(IStream*) override;
    HRESULT STDMETHODCALLTYPE InitializeFromFilename(LPCWSTR, DWORD) override;
    HRESULT STDMETHODCALLTYPE InitializeFromMemory(BYTE* data, DWORD size) override;
    HRESULT STDMETHODCALLTYPE InitializeFromIStreamRegion(IStream*, ULARGE_INTEGER, ULARGE_INTEGER) override;

    const BYTE* GetData() const { return mData; }
    DWORD GetDataSize() const { return mSize; }

  private:
    // The pointer is kept const although InitializeFromMemory receives a non-const BYTE*, and
    // GetData only hands it out as const. Both fields start as null and 0, so a stream that was
    // never initialised reports no data.
    const BYTE* mData = nullptr;
    DWORD mSize = 0;
};

// The decoder holds the image that its frames and metadata reader are built over; data and size
// are the encoded bytes given to the constructor.
class CBrixWICBitmapDecoder : public CBrixWICObject<IWICBitmapDecoder>
{
  public:
    CBrixWICBitmapDecoder(const BYTE* data, DWORD size);
    ~CBrixWICBitmapDecoder() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE QueryCapability(IStream*, DWORD* capability) override;
    HRESULT STDMETHODCALLTYPE Initialize(IStream*, WICDecodeOptions) override;
    HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetDecoderInfo(IWICBitmapDecoderInfo** out) override;
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override;
    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** out) override;
    HRESULT STDMETHODCALLTYPE GetPreview(IWICBitmapSource** out) override;
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext** out, UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** out) override;
    HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** out) override;

    // The decoder's image is returned by reference, not ownership. Because mImage is dereferenced
    // unchecked, this may only be called while the decoder holds an image.
    CImage& GetImage() { return *mImage; }

  private:
    // CImage is incomplete in this header, so the out-of-line destructor must be defined where
    // CImage is complete for unique_ptr to delete it.
    std::unique_ptr<CImage> mImage;
    uint32_t mFileType = 0;
};

// A frame keeps its decoder and a frame index; it has no image of its own.
class CBrixWICBitmapFrameDecode : public CBrixWICObject<IWICBitmapFrameDecode>
{
  public:
    CBrixWICBitmapFrameDecode(CBrixWICBitmapDecoder* decoder, int32_t index);
    ~CBrixWICBitmapFrameDecode() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override;
    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override;
    HRESULT STDMETHODCALLTYPE GetResolution(double* x, double* y) override;
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override;
    // Under the WIC contract, a null rect means the whole frame, stride is the caller's row pitch
    // in bytes and size is the buffer length in bytes.
    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) override;
    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** out) override;
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext** out, UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** out) override;

  private:
    CBrixWICBitmapDecoder* mDecoder; // internal reference
    int32_t mIndex;
};

// The reader answers metadata queries against the decoder it was created from; like a frame, it
// keeps only that decoder pointer.
class CBrixWICMetadataQueryReader : public CBrixWICObject<IWICMetadataQueryReader>
{
  public:
    explicit CBrixWICMetadataQueryReader(CBrixWICBitmapDecoder* decoder);
    ~CBrixWICMetadataQueryReader() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID*) override;
    HRESULT STDMETHODCALLTYPE GetLocation(UINT, WCHAR*, UINT*) override;
    // Under the WIC contract, value receives a PROPVARIANT that the caller must clear.
    HRESULT STDMETHODCALLTYPE GetMetadataByName(LPCWSTR name, PROPVARIANT* value) override;
    HRESULT STDMETHODCALLTYPE GetEnumerator(IEnumString**) override;

  private:
    CBrixWICBitmapDecoder* mDecoder; // internal reference
};
