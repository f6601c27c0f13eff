/*
 * Draws one CPU image as a blended, textured rectangle, using GPU objects the overlay owns.
 * SetImage keeps a copy of the image and makes the texture and its view when none exists or the
 * format or size changed. It then uploads level 0 and regenerates the mips. Draw calls
 * InitResources to make any missing buffers, shaders, state objects and vertex array, computes the
 * corners and texture coordinates, and writes them with six indices into the mapped buffers.
 * SetDrawState then binds everything before the indexed draw, and a StFragmentBindings puts the
 * fragment stage's texture and sampler 0 back afterwards.
 */
#include "Core/Vodir3DOverlay.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShader.h"
#include "Device/Vodir3DStates.h"
#include "Device/Vodir3DTexture.h"
#include "Geometry/CVodirVector3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kCompareAlways = 7;

// The fragment stage's texture and sampler 0 are the renderer's bindings too: the overlay puts them back
// after its draw so that it changes no record beyond blend, depth-stencil, rasterizer and vertex array.
class StFragmentBindings
{
  public:
    // Reads the current texture and sampler at slot 0 when constructed, so it must exist before
    // SetDrawState binds the overlay's own; Draw makes it just before that call.
    explicit StFragmentBindings(Vodir3DDevice& device)
        : mDevice(device), mView(device.GetShaderStageResource(Vodir3D::ShaderType::Pixel, 0)),
          mSampler(device.GetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0))
    {
    }
    // Runs as Draw returns, after the indexed draw has been issued, putting back whatever was read
    // at construction, null included.
    ~StFragmentBindings()
    {
        mDevice.SetShaderStageResource(Vodir3D::ShaderType::Pixel, 0, mView);
        mDevice.SetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0, mSampler);
    }

  private:
    Vodir3DDevice& mDevice;
    Vodir3DResourceView* mView;
    Vodir3DSamplerState* mSampler;
};
} // namespace

// Makes nothing: the texture comes from SetImage and every other GPU object from the first Draw.
Vodir3DOverlay::Vodir3DOverlay(Vodir3DDevice& device) : mDevice(device) {}

Vodir3DOverlay::~Vodir3DOverlay()
{
    // Reverse order of the members.
    mVertexArray.reset();
    mLinearSampler.reset();
    mPointSampler.reset();
    mTextureView.reset();
    mRasterizerState.reset();
    mDepthStencilState.reset();
    mBlendState.reset();
    mTexture.reset();
    mVertexBuffer.reset();
    // The index buffer is released only after the vertex array that holds it as its element
    // binding.
    mIndexBuffer.reset();
    mFragmentShader.reset();
    mVertexShader.reset();
}

void Vodir3DOverlay::SetImage(const NImage& image, Vodir3D::Format format, bool premultiplied)
{
    // Taken before mImage is overwritten so that a size change can be seen: going from 256x256 to
    // 512x256 rebuilds the texture, while a new 256x256 image in the same format is only
    // re-uploaded.
    const NSizeT<float> previous = mImage.GetSize();
    mImage = image;
    mPremultiplied = premultiplied;
    const bool sameFormat = mTexture != nullptr && mTexture->GetDesc().GetFormat() == format;
    if (mTexture == nullptr || !sameFormat || !(previous == image.GetSize()))
        CreateTexture(image.GetSize(), image.GetPixels(), format);
    // CreateTexture can fail; the image copy and the premultiplied flag are still kept, but
    // nothing is uploaded or drawn until a later SetImage succeeds.
    if (mTexture == nullptr)
        return;
    const uint32_t width = mImage.GetWidth();
    const uint32_t height = mImage.GetHeight();
    const uint64_t packedPitch = Vodir3DPixelFormat::CalculatePitchForFormat(format, width);
    // Padded rows are read with the image's own pitch, so they do not skew; an image holding fewer bytes than
    // the format's rows need (or none) uploads nothing.
    const uint64_t rowPitch = std::max<uint64_t>(packedPitch, mImage.GetRowBytes());
    // Worked example: R8G8B8A8_UNORM at width 100 packs to 400 bytes per row; with 512-byte image
    // rows the pitch used is 512, and height 50 gives a 25600-byte slice, which the image must
    // hold. For block formats the slice counts rows of blocks, not pixels.
    const uint64_t slicePitch = rowPitch * Vodir3DPixelFormat::CalculateBlockRowsForFormat(format, height);
    // The upload also needs a known format and a nonzero width, since packedPitch is 0 otherwise.
    // The slice must also fit the call's 32-bit pitch arguments.
    if (mImage.GetPixels() != nullptr && packedPitch != 0 && slicePitch <= mImage.GetByteSize() &&
        slicePitch <= UINT32_MAX)
        mTexture->UpdateSubresource(mImage.GetPixels(), unsigned(rowPitch), unsigned(slicePitch),
                                    CVodirVector3<unsigned>(), CVodirVector3<unsigned>(width, height, 1), 0,
                                    0);
    // Mips are rebuilt from level 0 even when the upload above was skipped.
    if (mTextureView != nullptr)
        mTextureView->GenerateMips();
}

void Vodir3DOverlay::CreateTexture(const NSizeT<float>& size, const unsigned char*, Vodir3D::Format format)
{
    // The old view goes first so that it never refers to a texture that is being replaced.
    mTextureView.reset();
    // Float sizes are truncated; zero, negative or NaN sides become 0.
    const uint32_t width = size.width > 0.0f ? uint32_t(size.width) : 0;
    const uint32_t height = size.height > 0.0f ? uint32_t(size.height) : 0;
    const uint32_t longest = std::max(width, height);
    Vodir3DTextureDesc desc;
    desc.type = Vodir3D::ResourceType::Texture2D;
    desc.binding = Vodir3D::kBindShaderResource;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.sampleCount = 1;
    desc.arraySize = 1;
    // Worked numbers: a longest side of 512 gives floor(log2 512) = 9 levels, 300 gives 8, and 1
    // or 0 gives 1.
    desc.mipCount = longest > 1 ? uint32_t(std::floor(std::log2(double(longest)))) : 1;
    desc.mipCount = std::max(desc.mipCount, 1u);
    desc.SetFormat(format);
    mTexture = mDevice.CreateTexture(desc, {}, false, "K3DOverlay texture");
    // On failure both the texture and the view stay null, which SetImage and Draw test before use.
    if (mTexture == nullptr)
        return;
    Vodir3DResourceViewDesc view;
    view.count = 1;
    view.mipCount = uint8_t(desc.mipCount);
    view.binding = Vodir3D::kBindShaderResource;
    view.type = Vodir3D::ResourceType::Texture2D;
    view.SetFormat(format);
    mTextureView = mTexture->CreateResourceView(view);
}

void Vodir3DOverlay::CreateBuffers()
{
    // Both buffers are dynamic and CPU-writable, sized by the header constants. Every Draw
    // rewrites them in full through discard mapping.
    auto make = [this](uint64_t size, uint32_t binding, const char* name)
    {
        Vodir3DBufferDesc desc;
        desc.type = Vodir3D::ResourceType::Buffer;
        desc.mapAccess = 2;
        desc.binding = binding;
        desc.usage = 1; // dynamic
        desc.storageFlags = Vodir3D::kStorageCPUWrite;
        desc.size = size;
        return mDevice.CreateBuffer(desc, nullptr, name, false);
    };
    mVertexBuffer = make(kVertexBytes, 0, "K3DOverlayVertexBuffer");
    mIndexBuffer = make(kIndexBytes, Vodir3D::kBindIndexBuffer, "K3DOverlayIndexBuffer");
}

void Vodir3DOverlay::CreateStateObjects()
{
    // Premultiplied images already carry colour times alpha, so the source colour factor is One;
    // straight-alpha images use SourceAlpha. Alpha blends the same way in both cases, and every
    // render target gets identical settings.
    Vodir3DBlendDesc blend;
    for (Vodir3DRenderTargetBlendDesc& target : blend.renderTargets)
    {
        target.blendEnable = 1;
        target.sourceColor = mPremultiplied ? Vodir3D::Blend::One : Vodir3D::Blend::SourceAlpha;
        target.destinationColor = Vodir3D::Blend::OneMinusSourceAlpha;
        target.colorOp = Vodir3D::BlendOp::Add;
        target.sourceAlpha = Vodir3D::Blend::SourceAlpha;
        target.destinationAlpha = Vodir3D::Blend::OneMinusSourceAlpha;
        target.alphaOp = Vodir3D::BlendOp::Add;
        target.writeMask = Vodir3D::kColorWriteAll;
    }
    mBlendState = mDevice.CreateBlendState(blend);

    Vodir3DDepthStencilDesc depth;
    depth.depthCompare = kCompareAlways;
    for (Vodir3DStencilFaceDesc* face : {&depth.frontFace, &depth.backFace})
    {
        face->stencilCompare = kCompareAlways;
        face->readMask = 0xFF;
        face->writeMask = 0xFF;
    }
    mDepthStencilState = mDevice.CreateDepthStencilState(depth);

    Vodir3DRasterizerDesc rasterizer;
    rasterizer.fillMode = Vodir3D::FillMode::Solid;
    rasterizer.frontCounterClockwise = 1;
    mRasterizerState = mDevice.CreateRasterizerState(rasterizer);

    // Unscaled draws use the point sampler and fit draws the linear one, as chosen in
    // SetDrawState. Point uses border addressing, while linear clamps, so coordinates outside 0..1
    // from a fitted draw repeat the edge texels.
    Vodir3DSamplerDesc point;
    point.minFilter = point.magFilter = point.mipFilter = Vodir3D::Filter::Point;
    point.addressU = point.addressV = point.addressW = Vodir3D::Address::Border;
    point.minLOD = -1000.0f;
    point.maxLOD = 1000.0f;
    point.maxAnisotropy = 1.0f;
    mPointSampler = mDevice.CreateSamplerState(point);

    Vodir3DSamplerDesc linear;
    linear.minFilter = linear.magFilter = linear.mipFilter = Vodir3D::Filter::Linear;
    linear.addressU = linear.addressV = linear.addressW = Vodir3D::Address::Clamp;
    // mMinLOD is read when the samplers are made, so a later change does not reach an existing
    // linear sampler.
    linear.minLOD = mMinLOD;
    linear.maxLOD = 1000.0f;
    linear.maxAnisotropy = 1.0f;
    mLinearSampler = mDevice.CreateSamplerState(linear);
}

// Each group is made only while its first member is null, so a failed creation is tried again on
// the next Draw. The base CreateShaders makes nothing, so the shaders come from a subclass.
void Vodir3DOverlay::InitResources()
{
    if (mVertexBuffer == nullptr)
        CreateBuffers();
    if (mVertexShader == nullptr)
        CreateShaders();
    if (mBlendState == nullptr)
        CreateStateObjects();
    if (mVertexArray == nullptr)
    {
        // One attribute at location 0 reads four floats from slot 0, matching the x, y, u, v
        // vertices Draw writes with a 16-byte stride.
        Vodir3DVertexInputDesc element;
        element.attributeLocation = 0;
        element.format = uint16_t(Vodir3D::Format::R32G32B32A32_FLOAT);
        element.slot = 0;
        element.offset = 0;
        mVertexArray = mDevice.CreateVertexArray(&element, 1, nullptr, nullptr, 1);
        if (mVertexArray != nullptr && mIndexBuffer != nullptr)
            mVertexArray->SetElementArrayBinding(*mIndexBuffer);
    }
}

// Needs a prior successful SetImage; without it, or if a drawing object could not be made, Draw
// returns before touching any device state.
void Vodir3DOverlay::Draw(const NPointT<float>& position, bool fit)
{
    InitResources();
    if (mTexture == nullptr || mVertexBuffer == nullptr || mIndexBuffer == nullptr || mVertexArray == nullptr)
        return;
    NSizeT<float> frame = mDevice.GetFrameBufferSize();
    const float w = mImage.GetSize().width;
    const float h = mImage.GetSize().height;
    if (w <= 0.0f || h <= 0.0f || frame.width <= 0.0f || frame.height <= 0.0f)
        return; // no image area or no frame: nothing to place
    float sx = 1.0f;
    float sy = 1.0f;
    if (fit)
    {
        // Fit example: a 200x100 image on an 800x800 frame gives r = 0.125 / 0.25 = 0.5, so sx =
        // 1, sy = 0.5 and frame becomes 200x100. At position (0,0) the quad then spans the whole
        // target, and v runs from -0.5 to 1.5, placing the image in the middle half of the height.
        const float r = (h / frame.height) / (w / frame.width);
        sx = r < 1.0f ? 1.0f : 1.0f / r;
        sy = std::min(r, 1.0f);
        frame = NSizeT<float>(w, h);
    }
    // Pixels, with y pointing down, map to clip space, with y pointing up. Example: a 200x100
    // image at (100,50) on an 800x600 frame gives left -0.75, right -0.25, top about 0.833 and
    // bottom 0.5.
    const float left = 2.0f * position.x / frame.width - 1.0f;
    const float right = 2.0f * (position.x + w) / frame.width - 1.0f;
    const float top = 1.0f - 2.0f * position.y / frame.height;
    const float bottom = 1.0f - 2.0f * (position.y + h) / frame.height;
    const float tw = float(mTexture->GetDesc().width);
    const float th = float(mTexture->GetDesc().height);
    // When the texture matches the image's size and fit is off, us and vs are 1 and both offsets
    // are 0, so the quad samples the whole texture once.
    const float us = w / (sx * tw);
    const float vs = h / (sy * th);
    const float uOff = (w / tw - us) / 2.0f;
    const float vOff = (h / th - vs) / 2.0f;
    // The corners go bottom-left, top-left, bottom-right, top-right, and kIndices splits them into
    // triangles 0-1-2 and 1-3-2.
    const float vertices[16] = {left,  bottom, uOff,      vOff + vs, left,  top, uOff,      vOff,
                                right, bottom, uOff + us, vOff + vs, right, top, uOff + us, vOff};
    static constexpr uint16_t kIndices[6] = {0, 1, 2, 1, 3, 2};
    // Saved before mapping, so GetLastVertices reflects this call even when the draw is then
    // skipped.
    std::memcpy(mLastVertices, vertices, sizeof(vertices));

    // Both buffers are mapped before either is unmapped. Each is unmapped only if its own map
    // succeeded, and a failure of either skips the draw.
    void* vertexBytes = mVertexBuffer->Map(Vodir3D::kBufferMapWriteDiscard, 0, kVertexBytes);
    void* indexBytes = mIndexBuffer->Map(Vodir3D::kBufferMapWriteDiscard, 0, kIndexBytes);
    if (vertexBytes != nullptr)
        std::memcpy(vertexBytes, vertices, kVertexBytes);
    if (indexBytes != nullptr)
        std::memcpy(indexBytes, kIndices, kIndexBytes);
    if (vertexBytes != nullptr)
        mVertexBuffer->Unmap();
    if (indexBytes != nullptr)
        mIndexBuffer->Unmap();
    if (vertexBytes == nullptr || indexBytes == nullptr)
        return;

    // Must be constructed before SetDrawState rebinds slot 0; its destructor restores the caller's
    // bindings after the draw.
    StFragmentBindings restore(mDevice);
    unsigned long indexOffset = 0;
    // The base SetDrawState never writes indexOffset, so the draw starts at index 0 unless an
    // override sets it.
    SetDrawState(0, indexOffset, fit);
    mDevice.SetPrimitiveType(Vodir3D::Primitive::TriangleList, 0);
    mDevice.DrawIndexedPrimitivesForOverlay(6, Vodir3D::Index::UInt16, indexOffset, 0);
}

void Vodir3DOverlay::SetDrawState(unsigned long vertexOffset, unsigned long&, bool fit)
{
    mDevice.PrepareForOverlayDraw();
    mDevice.SetBlendState(mBlendState.get());
    mDevice.SetDepthStencilState(mDepthStencilState.get(), 0, 0.0f, 1.0f);
    mDevice.SetRasterizerState(mRasterizerState.get());
    // The viewport spans the device's whole frame buffer, even when Draw replaced its local frame
    // size with the image size for fit.
    const NSizeT<float> frame = mDevice.GetFrameBufferSize();
    const Vodir3D::Viewport viewport{0.0f, 0.0f, frame.width, frame.height, 0.0f, 1.0f};
    mDevice.SetViewports(1, &viewport);
    // Stages other than vertex and pixel are left null.
    Vodir3DShader* shaders[Vodir3D::kRenderStageCount] = {};
    shaders[unsigned(Vodir3D::ShaderType::Vertex)] = mVertexShader.get();
    shaders[unsigned(Vodir3D::ShaderType::Pixel)] = mFragmentShader.get();
    mDevice.SetRenderPipelineShaders(shaders);
    Vodir3DBuffer* buffers[1] = {mVertexBuffer.get()};
    const unsigned long offsets[1] = {vertexOffset};
    const unsigned strides[1] = {16};
    // Slot and element bindings are reapplied on every draw, with one 16-byte x, y, u, v vertex
    // per stride.
    mVertexArray->SetSlotBindings(1, buffers, offsets, strides, false);
    mVertexArray->SetElementArrayBinding(*mIndexBuffer);
    mDevice.SetVertexArray(mVertexArray.get());
    mDevice.SetShaderStageResource(Vodir3D::ShaderType::Pixel, 0, mTextureView.get());
    // Unscaled draws sample by point; fit draws, which stretch the image, use linear filtering.
    mDevice.SetShaderStageSampler(Vodir3D::ShaderType::Pixel, 0,
                                  fit ? mLinearSampler.get() : mPointSampler.get());
}
