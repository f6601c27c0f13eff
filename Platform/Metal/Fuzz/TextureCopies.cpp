// Drives buffer and texture creation and the blit copies between them with arbitrary sizes, offsets and
// pitches. Every byte these calls touch belongs to the stand-in, so whatever validation lets through must
// stay inside its buffers and textures (CPU copies read the caller's memory and are left to the tests).

#include "MTLTestControls.h"
#include "Metal.h"

#include <cstddef>
#include <cstdint>

namespace
{
class Reader
{
  public:
    // The reader does not own the data; it only moves through it.
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool Empty() const { return mSize == 0; }

    uint8_t Byte()
    {
        // Once the input runs out, every read yields 0, so a short input still decodes
        // deterministically.
        if (mSize == 0)
            return 0;
        mSize--;
        return *mData++;
    }

    // A size, favouring small values and powers of two so that products wrap often.
    NSUInteger Size()
    {
        uint8_t kind = Byte();
        // Cases 0 to 2 give 0 to 255 and case 3 gives multiples of 16 up to 4080. Cases 4 and 5
        // give a power of two up to 2^63, plus a byte in case 5. The remaining cases read eight
        // bytes, most significant first.
        switch (kind % 8)
        {
            case 0:
            case 1:
            case 2:
                return Byte();
            case 3:
                return NSUInteger(Byte()) << 4;
            case 4:
                return NSUInteger(1) << (Byte() % 64);
            case 5:
                return (NSUInteger(1) << (Byte() % 64)) + Byte();
            default:
            {
                NSUInteger value = 0;
                for (int i = 0; i < 8; i++)
                    value = value << 8 | Byte();
                return value;
            }
        }
    }

    // A small dimension of at least 1.
    NSUInteger Extent(NSUInteger limit) { return 1 + Byte() % limit; }

  private:
    const uint8_t* mData;
    size_t mSize;
};

const MTLPixelFormat kFormats[] = {
    MTLPixelFormatRGBA8Unorm,
    MTLPixelFormatR8Uint,
    MTLPixelFormatRGBA16Float,
    MTLPixelFormatRGBA32Float,
    MTLPixelFormatBC1_RGBA,
    MTLPixelFormatASTC_10x6_LDR,
    MTLPixelFormatDepth32Float,
    MTLPixelFormatStencil8,
    MTLPixelFormatDepth24Unorm_Stencil8,
    MTLPixelFormatDepth32Float_Stencil8,
};

MTLTextureDescriptor Descriptor(Reader& in)
{
    MTLTextureDescriptor d;
    // The byte is taken modulo 10, giving one of the ten values 0 to 9.
    d.textureType = MTLTextureType(in.Byte() % 10);
    d.pixelFormat = kFormats[in.Byte() % (sizeof kFormats / sizeof kFormats[0])];
    d.width = in.Extent(64);
    d.height = in.Extent(64);
    d.depth = in.Extent(8);
    d.mipmapLevelCount = in.Extent(7);
    d.arrayLength = in.Extent(4);
    d.sampleCount = in.Extent(4);
    // One of three storage modes shifted into place, giving 0, 16 or 32.
    d.resourceOptions = (in.Byte() % 3) << 4;
    return d;
}

MTLOrigin Origin(Reader& in)
{
    return {in.Size(), in.Size(), in.Size()};
}

MTLSize Extent(Reader& in)
{
    return {in.Size(), in.Size(), in.Size()};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MTLAutoreleasePool pool;
    // The device and queue are static, so they are made once and shared by every input; the pool
    // is made per input and frees that input's command buffer.
    static MTLDevice device = MTLCreateSystemDefaultDevice();
    static MTLCommandQueue queue = device.newCommandQueue();
    Reader in(data, size);
    MTLStrong<MTLBuffer> buffers[2];
    MTLStrong<MTLTexture> textures[2];
    MTLCommandBuffer commands = queue.commandBuffer();
    MTLBlitCommandEncoder blit = commands.blitCommandEncoder();
    for (int step = 0; step < 16 && !in.Empty(); step++)
    {
        uint8_t op = in.Byte();
        // Bits 4 and 5 pick the slots and the low three bits pick the operation. For example, op
        // 35 gives operation 3 (buffer to texture), a = 0 and b = 1.
        int a = op >> 4 & 1, b = op >> 5 & 1;
        switch (op % 8)
        {
            case 0:
                buffers[a] =
                    MTLStrong<MTLBuffer>::Adopt(device.newBufferWithLength(1 + in.Size() % 65536, 0));
                break;
            case 1:
                textures[a] = MTLStrong<MTLTexture>::Adopt(device.newTextureWithDescriptor(Descriptor(in)));
                break;
            case 2:
                if (buffers[b])
                {
                    // The descriptor, offset and pitch are read only when buffer b exists, so the
                    // position in the input depends on earlier steps.
                    MTLTextureDescriptor d = Descriptor(in);
                    NSUInteger offset = in.Size(), bytesPerRow = in.Size();
                    textures[a] = MTLStrong<MTLTexture>::Adopt(
                        buffers[b]->newTextureWithDescriptor(d, offset, bytesPerRow));
                }
                break;
            case 3:
            {
                NSUInteger offset = in.Size(), bytesPerRow = in.Size(), bytesPerImage = in.Size();
                MTLSize extent = Extent(in);
                NSUInteger slice = in.Byte() % 8, level = in.Byte() % 8;
                MTLOrigin origin = Origin(in);
                auto options = MTLBlitOption(in.Byte() % 3);
                // Every argument is read before the slots are checked, so the bytes used do not
                // depend on which slots are filled.
                if (buffers[b] && textures[a])
                    blit.copyFromBufferToTexture(buffers[b], offset, bytesPerRow, bytesPerImage, extent,
                                                 textures[a], slice, level, origin, options);
                break;
            }
            case 4:
            {
                NSUInteger slice = in.Byte() % 8, level = in.Byte() % 8;
                MTLOrigin origin = Origin(in);
                MTLSize extent = Extent(in);
                NSUInteger offset = in.Size(), bytesPerRow = in.Size(), bytesPerImage = in.Size();
                auto options = MTLBlitOption(in.Byte() % 3);
                if (buffers[b] && textures[a])
                    blit.copyFromTextureToBuffer(textures[a], slice, level, origin, extent, buffers[b],
                                                 offset, bytesPerRow, bytesPerImage, options);
                break;
            }
            case 5:
            {
                NSUInteger sourceSlice = in.Byte() % 8, sourceLevel = in.Byte() % 8;
                MTLOrigin from = Origin(in), to = Origin(in);
                MTLSize extent = Extent(in);
                NSUInteger slice = in.Byte() % 8, level = in.Byte() % 8;
                if (textures[a] && textures[b])
                    blit.copyFromTextureToTexture(textures[a], sourceSlice, sourceLevel, from, extent,
                                                  textures[b], slice, level, to);
                break;
            }
            case 6:
            {
                // A clearing pass on its own, between two blit encoders.
                MTLRenderPassDescriptor pass;
                MTLRenderPassAttachmentDescriptor& target =
                    in.Byte() % 2 ? static_cast<MTLRenderPassAttachmentDescriptor&>(pass.colorAttachments[0])
                                  : static_cast<MTLRenderPassAttachmentDescriptor&>(pass.depthAttachment);
                target.level = in.Byte() % 8;
                // The slice, depth plane and array length take wide values, so validation of the
                // attachment against the texture is exercised.
                target.slice = in.Size();
                target.depthPlane = in.Size();
                target.loadAction = MTLLoadActionClear;
                pass.renderTargetArrayLength = in.Size();
                if (!textures[a])
                    break;
                target.texture = textures[a];
                // Only one encoder may be open on a command buffer, so the blit encoder is ended
                // before the pass and a new one is opened after it.
                blit.endEncoding();
                commands.renderCommandEncoderWithDescriptor(pass).endEncoding();
                blit = commands.blitCommandEncoder();
                break;
            }
            default:
            {
                NSUInteger from = in.Size(), to = in.Size(), length = in.Size();
                if (buffers[a] && buffers[b])
                    blit.copyFromBufferToBuffer(buffers[a], from, buffers[b], to, length);
                break;
            }
        }
    }
    blit.endEncoding();
    commands.commit();
    // The wait makes this input's copies run to completion before the function returns.
    commands.waitUntilCompleted();
    // Both are called and their results dropped; the run judges only whether the copies stayed
    // inside their memory.
    MTLTestControls::TakeCommandLog(device);
    MTLTestControls::TakeValidationMessages(device);
    return 0;
}
