/*
 * Declares enough of the Windows Imaging Component to decode an image from memory: error HRESULTs,
 * class, interface and format GUIDs, and pure-virtual COM interfaces. A typical path creates the
 * factory by CLSID_WICImagingFactory2, calls CreateStream and then InitializeFromMemory, hands the
 * stream to CreateDecoderFromStream, takes a frame with GetFrame and reads pixels through
 * CopyPixels, converting first with WICConvertBitmapSource if needed. Declaration order fixes each
 * method's vtable slot, so no method may be moved, removed or inserted. Interfaces that are only
 * forward-declared appear solely as pointer parameters, which lets the vtables stay complete
 * without them.
 */
#pragma once

// The Windows Imaging Component as far as decoding an image held in memory goes.

#include "objbase.h"

// Each value has its top bit set, so as a signed HRESULT it is negative, and FAILED reports it as
// an error.
#define WINCODEC_ERR_INSUFFICIENTBUFFER ((HRESULT)0x8007007A)
#define WINCODEC_ERR_FRAMEMISSING ((HRESULT)0x88982F62)
#define WINCODEC_ERR_WRONGSTATE ((HRESULT)0x88982F04)

// This is the class id passed when creating the imaging factory object.
DEFINE_GUID(CLSID_WICImagingFactory2, 0x317d06e8, 0x5f24, 0x433d, 0xbd, 0xf7, 0x79, 0xce, 0x68, 0xd8, 0xab, 0xc2);
// Container-format ids are what GetContainerFormat reports. Compare them by value, all sixteen
// bytes, rather than by address.
DEFINE_GUID(GUID_ContainerFormatBmp, 0x0af1d87e, 0xfcfe, 0x4188, 0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3);
DEFINE_GUID(GUID_ContainerFormatPng, 0x1b7cfaf4, 0x713f, 0x473c, 0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf);
DEFINE_GUID(GUID_ContainerFormatJpeg, 0x19e4a5aa, 0x5662, 0x4fc5, 0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57);
// In 32bppBGRA, each pixel takes four bytes in blue, green, red, alpha order, so a 100-pixel row
// needs at least 400 bytes. DontCare differs from it only in the last byte.
DEFINE_GUID(GUID_WICPixelFormat32bppBGRA, 0x6fddc324, 0x4e03, 0x4bfe, 0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0f);
DEFINE_GUID(GUID_WICPixelFormatDontCare, 0x6fddc324, 0x4e03, 0x4bfe, 0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x00);
// These interface ids are passed to QueryInterface and CoCreateInstance, one for each interface
// declared below.
DEFINE_GUID(IID_IStream, 0x0000000c, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IWICImagingFactory, 0xec5ec8a9, 0xc395, 0x4314, 0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70);
DEFINE_GUID(IID_IWICStream, 0x135ff860, 0x22b7, 0x4ddf, 0xb0, 0xf6, 0x21, 0x8f, 0x4f, 0x29, 0x9a, 0x43);
DEFINE_GUID(IID_IWICBitmapDecoder, 0x9edde9e7, 0x8dee, 0x47ea, 0x99, 0xdf, 0xe6, 0xfa, 0xf2, 0xed, 0x44, 0xbf);
DEFINE_GUID(IID_IWICBitmapSource, 0x00000120, 0xa8f2, 0x4877, 0xba, 0x0a, 0xfd, 0x2b, 0x66, 0x45, 0xfb, 0x94);
DEFINE_GUID(IID_IWICBitmapFrameDecode, 0x3b16811b, 0x6a43, 0x4ec9, 0xa8, 0x13, 0x3d, 0x93, 0x0c, 0x13, 0xb9, 0x40);
DEFINE_GUID(IID_IWICMetadataQueryReader, 0x30989668, 0xe1c9, 0x4597, 0xb3, 0x95, 0x45, 0x8e, 0xed, 0xb8, 0x08, 0xdf);

using WICPixelFormatGUID = GUID;
using REFWICPixelFormatGUID = const GUID&;
using WICDecodeOptions = int32_t;
using WICBitmapCreateCacheOption = int32_t;
using WICBitmapAlphaChannelOption = int32_t;

// Gives the sub-rectangle that CopyPixels reads. X and Y are the top-left pixel, and Width and
// Height count pixels.
struct WICRect
{
    INT X;
    INT Y;
    INT Width;
    INT Height;
};
// Four INT fields give 4 × 4 = 16 bytes.
static_assert(sizeof(WICRect) == 16);

// Declared only so they can appear as pointer parameters; nothing in this header calls through
// them.
struct STATSTG;
struct IEnumString;
struct IEnumUnknown;
struct IWICComponentInfo;
struct IWICBitmapDecoderInfo;
struct IWICBitmapEncoder;
struct IWICPalette;
struct IWICFormatConverter;
struct IWICBitmapScaler;
struct IWICBitmapClipper;
struct IWICBitmapFlipRotator;
struct IWICColorContext;
struct IWICColorTransform;
struct IWICBitmap;
struct IWICFastMetadataEncoder;
struct IWICMetadataQueryWriter;

// Read and Write report the bytes actually moved through pcbRead and pcbWritten, which can be
// fewer than cb. A short Read marks the end of the data.
struct ISequentialStream : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

struct IStream : ISequentialStream
{
    // dwOrigin picks the start, the current position or the end as the base for the signed
    // dlibMove. plibNewPosition may be null; otherwise it receives the resulting offset.
    virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                             ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
    virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) = 0;
};

// An IWICStream from CreateStream has no data until one of these Initialize calls runs, so the
// call comes before any Read, Seek or decoder creation.
struct IWICStream : IStream
{
    virtual HRESULT STDMETHODCALLTYPE InitializeFromIStream(IStream* pIStream) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitializeFromFilename(LPCWSTR wzFileName, DWORD dwDesiredAccess) = 0;
    // The stream's contents are the cbBufferSize bytes at pbBuffer.
    virtual HRESULT STDMETHODCALLTYPE InitializeFromMemory(BYTE* pbBuffer, DWORD cbBufferSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE InitializeFromIStreamRegion(IStream* pIStream, ULARGE_INTEGER ulOffset,
                                                                  ULARGE_INTEGER ulMaxSize) = 0;
};

struct IWICMetadataQueryReader : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* pguidContainerFormat) = 0;
    // The namespace is written into wzNamespace, which has room for cchMaxLength characters;
    // pcchActualLength receives the length needed.
    virtual HRESULT STDMETHODCALLTYPE GetLocation(UINT cchMaxLength, WCHAR* wzNamespace, UINT* pcchActualLength) = 0;
    // The value is written into a caller-supplied PROPVARIANT, which the caller later clears with
    // PropVariantClear.
    virtual HRESULT STDMETHODCALLTYPE GetMetadataByName(LPCWSTR wzName, PROPVARIANT* pvarValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEnumerator(IEnumString** ppIEnumString) = 0;
};

struct IWICBitmapSource : IUnknown
{
    // Sizes are in pixels, and together with the pixel format they determine the stride and buffer
    // size CopyPixels needs.
    virtual HRESULT STDMETHODCALLTYPE GetSize(UINT* puiWidth, UINT* puiHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* pPixelFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResolution(double* pDpiX, double* pDpiY) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* pIPalette) = 0;
    // cbStride is the number of bytes from one row to the next, and cbBufferSize the size of
    // pbBuffer. For 32bppBGRA at width 100 and height 50, a stride of 400 needs 400 × 50 = 20,000
    // bytes. A null prc copies the whole image.
    virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* prc, UINT cbStride, UINT cbBufferSize,
                                                 BYTE* pbBuffer) = 0;
};

struct IWICBitmapFrameDecode : IWICBitmapSource
{
    // Frames add metadata, colour contexts and a thumbnail to the pixel access of
    // IWICBitmapSource.
    virtual HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** ppIMetadataQueryReader) = 0;
    // To learn the count, pass cCount 0 with a null array; then call again with an array of at
    // least *pcActualCount entries.
    virtual HRESULT STDMETHODCALLTYPE GetColorContexts(UINT cCount, IWICColorContext** ppIColorContexts,
                                                       UINT* pcActualCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** ppIThumbnail) = 0;
};

struct IWICBitmapDecoder : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE QueryCapability(IStream* pIStream, DWORD* pdwCapability) = 0;
    // Binds the decoder to a stream. CreateDecoderFromStream returns a decoder already
    // initialized, so this call is for decoders made with CreateDecoder.
    virtual HRESULT STDMETHODCALLTYPE Initialize(IStream* pIStream, WICDecodeOptions cacheOptions) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* pguidContainerFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDecoderInfo(IWICBitmapDecoderInfo** ppIDecoderInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* pIPalette) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** ppIMetadataQueryReader) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPreview(IWICBitmapSource** ppIBitmapSource) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetColorContexts(UINT cCount, IWICColorContext** ppIColorContexts,
                                                       UINT* pcActualCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** ppIThumbnail) = 0;
    // Valid frame indices run from 0 to the count minus one, and GetFrame takes an index in that
    // range.
    virtual HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* pCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** ppIBitmapFrame) = 0;
};

struct IWICImagingFactory : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE CreateDecoderFromFilename(LPCWSTR wzFilename, const GUID* pguidVendor,
                                                                DWORD dwDesiredAccess, WICDecodeOptions metadataOptions,
                                                                IWICBitmapDecoder** ppIDecoder) = 0;
    // pguidVendor may be null to accept any decoder. The decoder reads from pIStream, so the
    // stream must stay usable while the decoder does.
    virtual HRESULT STDMETHODCALLTYPE CreateDecoderFromStream(IStream* pIStream, const GUID* pguidVendor,
                                                              WICDecodeOptions metadataOptions,
                                                              IWICBitmapDecoder** ppIDecoder) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDecoderFromFileHandle(ULONG_PTR hFile, const GUID* pguidVendor,
                                                                  WICDecodeOptions metadataOptions,
                                                                  IWICBitmapDecoder** ppIDecoder) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateComponentInfo(REFCLSID clsidComponent, IWICComponentInfo** ppIInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDecoder(REFGUID guidContainerFormat, const GUID* pguidVendor,
                                                    IWICBitmapDecoder** ppIDecoder) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateEncoder(REFGUID guidContainerFormat, const GUID* pguidVendor,
                                                    IWICBitmapEncoder** ppIEncoder) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePalette(IWICPalette** ppIPalette) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFormatConverter(IWICFormatConverter** ppIFormatConverter) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBitmapScaler(IWICBitmapScaler** ppIBitmapScaler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBitmapClipper(IWICBitmapClipper** ppIBitmapClipper) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBitmapFlipRotator(IWICBitmapFlipRotator** ppIBitmapFlipRotator) = 0;
    // Returns an empty IWICStream, which one Initialize call then prepares for
    // CreateDecoderFromStream.
    virtual HRESULT STDMETHODCALLTYPE CreateStream(IWICStream** ppIWICStream) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateColorContext(IWICColorContext** ppIWICColorContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateColorTransformer(IWICColorTransform** ppIWICColorTransform) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBitmap(UINT uiWidth, UINT uiHeight, REFWICPixelFormatGUID pixelFormat,
                                                   WICBitmapCreateCacheOption option, IWICBitmap** ppIBitmap) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBitmapFromSource(IWICBitmapSource* pIBitmapSource,
                                                             WICBitmapCreateCacheOption option,
                                                             IWICBitmap** ppIBitmap) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBitmapFromSourceRect(IWICBitmapSource* pIBitmapSource, UINT x, UINT y,
                                                                 UINT width, UINT height, IWICBitmap** ppIBitmap) = 0;
    // Wraps caller memory laid out as cbStride bytes per row. cbBufferSize must cover the stride
    // times uiHeight, for example 400 × 50 = 20,000 bytes.
    virtual HRESULT STDMETHODCALLTYPE CreateBitmapFromMemory(UINT uiWidth, UINT uiHeight,
                                                             REFWICPixelFormatGUID pixelFormat, UINT cbStride,
                                                             UINT cbBufferSize, BYTE* pbBuffer,
                                                             IWICBitmap** ppIBitmap) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBitmapFromHBITMAP(HBITMAP hBitmap, HPALETTE hPalette,
                                                              WICBitmapAlphaChannelOption options,
                                                              IWICBitmap** ppIBitmap) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBitmapFromHICON(HICON hIcon, IWICBitmap** ppIBitmap) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateComponentEnumerator(DWORD componentTypes, DWORD options,
                                                                IEnumUnknown** ppIEnumUnknown) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFastMetadataEncoderFromDecoder(
        IWICBitmapDecoder* pIDecoder, IWICFastMetadataEncoder** ppIFastEncoder) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFastMetadataEncoderFromFrameDecode(
        IWICBitmapFrameDecode* pIFrameDecoder, IWICFastMetadataEncoder** ppIFastEncoder) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateQueryWriter(REFGUID guidMetadataFormat, const GUID* pguidVendor,
                                                        IWICMetadataQueryWriter** ppIQueryWriter) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateQueryWriterFromReader(IWICMetadataQueryReader* pIQueryReader,
                                                                  const GUID* pguidVendor,
                                                                  IWICMetadataQueryWriter** ppIQueryWriter) = 0;
};

extern "C"
{
    // Writes to *ppIDst a bitmap source that yields pISrc's pixels in dstFormat; the caller
    // releases the result when done.
    HRESULT WINAPI WICConvertBitmapSource(REFWICPixelFormatGUID dstFormat, IWICBitmapSource* pISrc,
                                          IWICBitmapSource** ppIDst);
}
