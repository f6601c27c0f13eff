#pragma once

#include "Core/Vodir3DFormat.h"
#include "Forward.h"
#include "NGeometry.h"
#include "NImage.h"

#include <memory>

class Vodir3DBlendState;
class Vodir3DDepthStencilState;
class Vodir3DRasterizerState;
class Vodir3DSamplerState;

// One CPU image drawn as a textured rectangle over the finished frame, straight into the drawable about to be
// presented, with buffers, shaders and states of its own. Everything is made lazily; the backend's subclass
// supplies the shaders. Called by one owner at a time, on the presenting thread.
class Vodir3DOverlay
{
  public:
    static constexpr unsigned kVertexBytes = 64; // four corners of clip x, y, u, v
    static constexpr unsigned kIndexBytes = 12;  // two triangles of 16-bit indices

    explicit Vodir3DOverlay(Vodir3DDevice& device);
    virtual ~Vodir3DOverlay();
    Vodir3DOverlay(const Vodir3DOverlay&) = delete;
    Vodir3DOverlay& operator=(const Vodir3DOverlay&) = delete;

    // Keeps a copy of the image, makes the texture when there is none or the format or size changed, and
    // uploads level 0 and regenerates the mips.
    void SetImage(const NImage& image, Vodir3D::Format format, bool premultiplied);
    void CreateTexture(const NSizeT<float>& size, const unsigned char* data, Vodir3D::Format format);
    // Draws the image with its top-left corner at `position` (frame-buffer pixels, y down); `fit` stretches
    // it over the whole target keeping its aspect, sampled with filtering.
    void Draw(const NPointT<float>& position, bool fit);

    void InitResources();
    void CreateBuffers();

    Vodir3DDevice& GetDevice() const { return mDevice; }
    const NImage& GetImage() const { return mImage; }
    Vodir3DTexture* GetTexture() const { return mTexture.get(); }
    Vodir3DBuffer* GetVertexBuffer() const { return mVertexBuffer.get(); }
    Vodir3DBuffer* GetIndexBuffer() const { return mIndexBuffer.get(); }
    Vodir3DShader* GetVertexShader() const { return mVertexShader.get(); }
    Vodir3DShader* GetFragmentShader() const { return mFragmentShader.get(); }
    Vodir3DBlendState* GetBlendState() const { return mBlendState.get(); }
    Vodir3DVertexArray* GetVertexArray() const { return mVertexArray.get(); }
    Vodir3DSamplerState* GetPointSampler() const { return mPointSampler.get(); }
    Vodir3DSamplerState* GetLinearSampler() const { return mLinearSampler.get(); }
    // The four vertices written by the last Draw (x, y, u, v each).
    const float (&GetLastVertices() const)[16] { return mLastVertices; }

  protected:
    virtual void SetDrawState(unsigned long vertexOffset, unsigned long& indexOffset, bool fit);
    virtual void CreateStateObjects();
    virtual void CreateShaders() {}

    Vodir3DDevice& mDevice;
    std::unique_ptr<Vodir3DShader> mVertexShader;
    std::unique_ptr<Vodir3DShader> mFragmentShader;
    std::unique_ptr<Vodir3DBuffer> mIndexBuffer;
    std::unique_ptr<Vodir3DBuffer> mVertexBuffer;
    float mMinLOD = -1000.0f;
    NImage mImage;
    bool mPremultiplied = false;
    std::unique_ptr<Vodir3DTexture> mTexture;
    std::unique_ptr<Vodir3DBlendState> mBlendState;
    std::unique_ptr<Vodir3DDepthStencilState> mDepthStencilState;
    std::unique_ptr<Vodir3DRasterizerState> mRasterizerState;
    std::unique_ptr<Vodir3DResourceView> mTextureView;
    std::unique_ptr<Vodir3DSamplerState> mPointSampler;
    std::unique_ptr<Vodir3DSamplerState> mLinearSampler;
    std::unique_ptr<Vodir3DVertexArray> mVertexArray;

  private:
    float mLastVertices[16] = {};
};
