// WIC decoding over the framework image class. Methods WIC has but this layer does not serve answer
// E_NOTIMPL with their outputs nulled.

#include "WIC/CBrixWICImaging.h"

#include "COM/BrixCOMRegistry.h"

#include "Images/CImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace CBrixWICImagingLocal
{
// Clears the output pointer before failing, so a caller never reads a stale interface.
template <class T> HRESULT NotImplemented(T** out)
{
    if (out != nullptr)
        *out = nullptr;
    return E_NOTIMPL;
}
} // namespace CBrixWICImagingLocal

using CBrixWICImagingLocal::NotImplemented;

namespace Brixwin
{
// Puts the imaging factory into the COM class registry.
void RegisterWICImagingFactory()
{
    CBrixWICImagingFactory::Register();
}
} // namespace Brixwin

// Imaging factory.

IUnknown* CBrixWICImagingFactory::Create(const GUID&)
{
    // The class id is ignored; each call makes a new factory holding one external reference for
    // the caller.
    auto* factory = new CBrixWICImagingFactory;
    factory->ExternalAddRef();
    return static_cast<IWICImagingFactory*>(factory);
}

void CBrixWICImagingFactory::Register()
{
    // The factory is registered under CLSID_WICImagingFactory2 alone.
    Brixwin::BrixwinCoRegisterClass(&CBrixWICImagingFactory::Create, CLSID_WICImagingFactory2);
}

HRESULT CBrixWICImagingFactory::QueryInterface(REFIID riid, void** ppv)
{
    // Answer serves only the interface ids listed for this object.
    return Answer(riid, ppv, {IID_IWICImagingFactory});
}

HRESULT CBrixWICImagingFactory::CreateDecoderFromStream(IStream* stream, const GUID*, WICDecodeOptions,
                                                        IWICBitmapDecoder** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // Only the factory's own memory streams carry a block to decode.
    auto* memory = dynamic_cast<CBrixWICStream*>(stream);
    // The cast fails for any other IStream, and for null, giving E_INVALIDARG. The format hint and
    // decode options are ignored.
    if (memory == nullptr)
        return E_INVALIDARG;
    // The decoder gets the stream's block pointer and size, and decodes in its constructor.
    auto* decoder = new CBrixWICBitmapDecoder(memory->GetData(), memory->GetDataSize());
    decoder->ExternalAddRef();
    *out = decoder;
    return S_OK;
}

HRESULT CBrixWICImagingFactory::CreateStream(IWICStream** out)
{
    if (out == nullptr)
        return E_POINTER;
    // The new stream holds no block until InitializeFromMemory gives it one.
    auto* stream = new CBrixWICStream;
    stream->ExternalAddRef();
    *out = stream;
    return S_OK;
}

HRESULT CBrixWICImagingFactory::CreateDecoderFromFilename(LPCWSTR, const GUID*, DWORD, WICDecodeOptions,
                                                          IWICBitmapDecoder** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateDecoderFromFileHandle(ULONG_PTR, const GUID*, WICDecodeOptions,
                                                            IWICBitmapDecoder** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateComponentInfo(REFCLSID, IWICComponentInfo** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateDecoder(REFGUID, const GUID*, IWICBitmapDecoder** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateEncoder(REFGUID, const GUID*, IWICBitmapEncoder** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreatePalette(IWICPalette** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateFormatConverter(IWICFormatConverter** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateBitmapScaler(IWICBitmapScaler** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateBitmapClipper(IWICBitmapClipper** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateBitmapFlipRotator(IWICBitmapFlipRotator** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateColorContext(IWICColorContext** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateColorTransformer(IWICColorTransform** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateBitmap(UINT, UINT, REFWICPixelFormatGUID, WICBitmapCreateCacheOption,
                                             IWICBitmap** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateBitmapFromSource(IWICBitmapSource*, WICBitmapCreateCacheOption,
                                                       IWICBitmap** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateBitmapFromSourceRect(IWICBitmapSource*, UINT, UINT, UINT, UINT,
                                                           IWICBitmap** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateBitmapFromMemory(UINT, UINT, REFWICPixelFormatGUID, UINT, UINT, BYTE*,
                                                       IWICBitmap** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateBitmapFromHBITMAP(HBITMAP, HPALETTE, WICBitmapAlphaChannelOption,
                                                        IWICBitmap** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateBitmapFromHICON(HICON, IWICBitmap** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateComponentEnumerator(DWORD, DWORD, IEnumUnknown** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateFastMetadataEncoderFromDecoder(IWICBitmapDecoder*,
                                                                     IWICFastMetadataEncoder** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateFastMetadataEncoderFromFrameDecode(IWICBitmapFrameDecode*,
                                                                         IWICFastMetadataEncoder** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateQueryWriter(REFGUID, const GUID*, IWICMetadataQueryWriter** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICImagingFactory::CreateQueryWriterFromReader(IWICMetadataQueryReader*, const GUID*,
                                                            IWICMetadataQueryWriter** out)
{
    return NotImplemented(out);
}

// Memory stream.

HRESULT CBrixWICStream::QueryInterface(REFIID riid, void** ppv)
{
    return Answer(riid, ppv, {IID_IWICStream, IID_IStream});
}

HRESULT CBrixWICStream::InitializeFromMemory(BYTE* data, DWORD size)
{
    // Only the pointer is kept, so the caller's block must stay valid until a decoder has been
    // made from it. A null block always means size 0.
    mData = data;
    mSize = data != nullptr ? size : 0;
    return S_OK;
}

// Reading, writing and seeking are not served: the stream exists only to carry its
// InitializeFromMemory block to CreateDecoderFromStream.
HRESULT CBrixWICStream::Read(void*, ULONG, ULONG* pcbRead)
{
    if (pcbRead != nullptr)
        *pcbRead = 0;
    return E_NOTIMPL;
}
HRESULT CBrixWICStream::Write(const void*, ULONG, ULONG* pcbWritten)
{
    if (pcbWritten != nullptr)
        *pcbWritten = 0;
    return E_NOTIMPL;
}
HRESULT CBrixWICStream::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER* position)
{
    if (position != nullptr)
        position->QuadPart = 0;
    return E_NOTIMPL;
}
HRESULT CBrixWICStream::SetSize(ULARGE_INTEGER)
{
    return E_NOTIMPL;
}
HRESULT CBrixWICStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER* read, ULARGE_INTEGER* written)
{
    for (ULARGE_INTEGER* out : {read, written})
        if (out != nullptr)
            out->QuadPart = 0;
    return E_NOTIMPL;
}
HRESULT CBrixWICStream::Commit(DWORD)
{
    return E_NOTIMPL;
}
HRESULT CBrixWICStream::Revert()
{
    return E_NOTIMPL;
}
HRESULT CBrixWICStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}
HRESULT CBrixWICStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return E_NOTIMPL;
}
HRESULT CBrixWICStream::Stat(STATSTG*, DWORD)
{
    return E_NOTIMPL;
}
HRESULT CBrixWICStream::Clone(IStream** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICStream::InitializeFromIStream(IStream*)
{
    return E_NOTIMPL;
}
HRESULT CBrixWICStream::InitializeFromFilename(LPCWSTR, DWORD)
{
    return E_NOTIMPL;
}
HRESULT CBrixWICStream::InitializeFromIStreamRegion(IStream*, ULARGE_INTEGER, ULARGE_INTEGER)
{
    return E_NOTIMPL;
}

// Decoder.

CBrixWICBitmapDecoder::CBrixWICBitmapDecoder(const BYTE* data, DWORD size)
    : mImage(std::make_unique<CImage>(0, 0, 32, 1))
{
    // Null or empty data leaves the image as constructed and the file type at its default.
    // Otherwise the bytes are decoded once here, and the type is guessed from the same bytes.
    if (data != nullptr && size != 0)
    {
        mImage->CreateFromData(data, size);
        mFileType = CImage::GuessFileTypeFromDataInMemory(data, size);
    }
}

// mImage is a unique_ptr, so the image is freed with the decoder.
CBrixWICBitmapDecoder::~CBrixWICBitmapDecoder() = default;

HRESULT CBrixWICBitmapDecoder::QueryInterface(REFIID riid, void** ppv)
{
    return Answer(riid, ppv, {IID_IWICBitmapDecoder});
}

HRESULT CBrixWICBitmapDecoder::GetContainerFormat(GUID* format)
{
    if (format == nullptr)
        return E_POINTER;
    // An image that did not decode answers S_FALSE and leaves format untouched.
    if (!mImage->IsValid())
        return S_FALSE;
    switch (mFileType)
    {
        case kCImageFileBMP: *format = GUID_ContainerFormatBmp; return S_OK;
        case kCImageFilePNG: *format = GUID_ContainerFormatPng; return S_OK;
        case kCImageFileJPEG: *format = GUID_ContainerFormatJpeg; return S_OK;
        // Only BMP, PNG and JPEG map to a container format; any other type is S_FALSE.
        default: return S_FALSE;
    }
}

// Each layer of the decoded image counts as one frame.
HRESULT CBrixWICBitmapDecoder::GetFrameCount(UINT* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = mImage->GetLayerCount();
    return S_OK;
}

HRESULT CBrixWICBitmapDecoder::GetFrame(UINT index, IWICBitmapFrameDecode** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // Valid indexes run from 0 to the layer count less one.
    if (index >= mImage->GetLayerCount())
        return WINCODEC_ERR_FRAMEMISSING;
    // Each call makes a new frame object that holds its own decoder reference and one external
    // reference for the caller.
    auto* frame = new CBrixWICBitmapFrameDecode(this, int32_t(index));
    frame->ExternalAddRef();
    *out = frame;
    return S_OK;
}

HRESULT CBrixWICBitmapDecoder::QueryCapability(IStream*, DWORD* capability)
{
    if (capability != nullptr)
        *capability = 0;
    return E_NOTIMPL;
}
HRESULT CBrixWICBitmapDecoder::Initialize(IStream*, WICDecodeOptions)
{
    return E_NOTIMPL;
}
HRESULT CBrixWICBitmapDecoder::GetDecoderInfo(IWICBitmapDecoderInfo** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICBitmapDecoder::CopyPalette(IWICPalette*)
{
    return E_NOTIMPL;
}
HRESULT CBrixWICBitmapDecoder::GetMetadataQueryReader(IWICMetadataQueryReader** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICBitmapDecoder::GetPreview(IWICBitmapSource** out)
{
    return NotImplemented(out);
}
HRESULT CBrixWICBitmapDecoder::GetColorContexts(UINT, IWICColorContext** out, UINT* count)
{
    if (count != nullptr)
        *count = 0;
    return NotImplemented(out);
}
HRESULT CBrixWICBitmapDecoder::GetThumbnail(IWICBitmapSource** out)
{
    return NotImplemented(out);
}

// Frame.

CBrixWICBitmapFrameDecode::CBrixWICBitmapFrameDecode(CBrixWICBitmapDecoder* decoder, int32_t index)
    : mDecoder(decoder), mIndex(index)
{
    // The internal reference keeps the decoder, and so its image, alive as long as the frame
    // exists; the destructor gives it back.
    mDecoder->InternalAddRef();
}

CBrixWICBitmapFrameDecode::~CBrixWICBitmapFrameDecode()
{
    mDecoder->InternalRelease();
}

HRESULT CBrixWICBitmapFrameDecode::QueryInterface(REFIID riid, void** ppv)
{
    return Answer(riid, ppv, {IID_IWICBitmapFrameDecode, IID_IWICBitmapSource});
}

// The size comes from the decoder's image and does not depend on mIndex.
HRESULT CBrixWICBitmapFrameDecode::GetSize(UINT* width, UINT* height)
{
    if (width == nullptr || height == nullptr)
        return E_POINTER;
    *width = mDecoder->GetImage().GetWidth();
    *height = mDecoder->GetImage().GetHeight();
    return S_OK;
}

// Only the A8R8G8B8 layout is named, as 32bpp BGRA; every other layout is reported as DontCare.
HRESULT CBrixWICBitmapFrameDecode::GetPixelFormat(WICPixelFormatGUID* format)
{
    if (format == nullptr)
        return E_POINTER;
    *format = mDecoder->GetImage().GetFormat() == kIBPixelFormatA8R8G8B8 ? GUID_WICPixelFormat32bppBGRA
                                                                         : GUID_WICPixelFormatDontCare;
    return S_OK;
}

HRESULT CBrixWICBitmapFrameDecode::CopyPixels(const WICRect* rect, UINT, UINT size, BYTE* buffer)
{
    if (rect != nullptr)
        return S_FALSE; // only whole frames are copied
    CImage& image = mDecoder->GetImage();
    // Selecting the layer changes the shared image, so the choice stays in place for other frames
    // of the same decoder. An index out of range keeps the current layer.
    if (uint32_t(mIndex) < image.GetLayerCount())
        image.SetCurrentLayerIndex(uint32_t(mIndex));
    // Output rows are packed at row bytes and the stride argument is ignored: a width of 100 at 32
    // bits gives 400-byte rows, and a height of 50 needs 20000 bytes.
    const uint64_t row = uint64_t(image.GetWidth()) * uint64_t(image.GetBitsPerPixel() / 8);
    const uint64_t needed = row * image.GetHeight();
    // The size check runs before the null-buffer check, so a too-small size with a null buffer
    // still answers insufficient buffer.
    if (uint64_t(size) < needed)
        return WINCODEC_ERR_INSUFFICIENTBUFFER;
    if (buffer == nullptr)
        return E_INVALIDARG;
    const auto* source = static_cast<const uint8_t*>(image.GetImageBuffer().GetData());
    const uint64_t sourceRow = image.GetImageBuffer().GetRowBytes();
    // Missing pixel data, or source rows narrower than output rows, is E_FAIL unless nothing was
    // needed.
    if (source == nullptr || sourceRow < row)
        return needed == 0 ? S_OK : E_FAIL;
    // Source rows may be wider than output rows, so each row is copied from its own offset, and y
    // * row is worked in 64 bits because row is uint64_t.
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
        std::memcpy(buffer + y * row, source + y * sourceRow, size_t(row));
    return S_OK;
}

HRESULT CBrixWICBitmapFrameDecode::GetMetadataQueryReader(IWICMetadataQueryReader** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (!mDecoder->GetImage().IsValid())
        return S_FALSE;
    // The reader shares the decoder's image through its own decoder reference.
    auto* reader = new CBrixWICMetadataQueryReader(mDecoder);
    reader->ExternalAddRef();
    *out = reader;
    return S_OK;
}

HRESULT CBrixWICBitmapFrameDecode::GetResolution(double* x, double* y)
{
    if (x != nullptr)
        *x = 0;
    if (y != nullptr)
        *y = 0;
    return E_NOTIMPL;
}
HRESULT CBrixWICBitmapFrameDecode::CopyPalette(IWICPalette*)
{
    return E_NOTIMPL;
}
HRESULT CBrixWICBitmapFrameDecode::GetColorContexts(UINT, IWICColorContext** out, UINT* count)
{
    if (count != nullptr)
        *count = 0;
    return NotImplemented(out);
}
HRESULT CBrixWICBitmapFrameDecode::GetThumbnail(IWICBitmapSource** out)
{
    return NotImplemented(out);
}

// Metadata.

CBrixWICMetadataQueryReader::CBrixWICMetadataQueryReader(CBrixWICBitmapDecoder* decoder) : mDecoder(decoder)
{
    // The same reference rule as for the frame: taken at construction, released in the destructor.
    mDecoder->InternalAddRef();
}

CBrixWICMetadataQueryReader::~CBrixWICMetadataQueryReader()
{
    mDecoder->InternalRelease();
}

HRESULT CBrixWICMetadataQueryReader::QueryInterface(REFIID riid, void** ppv)
{
    return Answer(riid, ppv, {IID_IWICMetadataQueryReader});
}

HRESULT CBrixWICMetadataQueryReader::GetMetadataByName(LPCWSTR name, PROPVARIANT* value)
{
    CImage& image = mDecoder->GetImage();
    // Only "/sRGB/RenderingIntent" is answered, with the name read as UTF-16. Any other name, a
    // null name, or an image that did not decode gives S_FALSE.
    if (!image.IsValid() || name == nullptr || std::u16string(name) != u"/sRGB/RenderingIntent")
        return S_FALSE;
    const auto found = image.GetMetaData().find(kCImageMetaDataSRGBIntent);
    // Without that metadata entry, or with a null value, the call still returns S_OK and value is
    // left untouched.
    if (found != image.GetMetaData().end() && value != nullptr)
    {
        value->vt = 17; // VT_UI1
        // The stored text is parsed as decimal and cut to one byte, so "0" gives 0.
        value->bVal = UCHAR(std::strtoul(found->second.GetUTF8(), nullptr, 10));
    }
    return S_OK;
}

// Returns S_FALSE and leaves the output untouched.
HRESULT CBrixWICMetadataQueryReader::GetContainerFormat(GUID*)
{
    return S_FALSE;
}
HRESULT CBrixWICMetadataQueryReader::GetLocation(UINT, WCHAR*, UINT*)
{
    return S_FALSE;
}
HRESULT CBrixWICMetadataQueryReader::GetEnumerator(IEnumString** out)
{
    if (out != nullptr)
        *out = nullptr;
    return S_FALSE;
}

extern "C"
{
    // No conversion is done: for any source and format the output is nulled and S_FALSE returned.
    HRESULT WINAPI WICConvertBitmapSource(REFWICPixelFormatGUID, IWICBitmapSource*, IWICBitmapSource** ppIDst)
    {
        if (ppIDst != nullptr)
            *ppIDst = nullptr;
        return S_FALSE;
    }
}
