/*
 * Records render, compute and blit work into a command buffer as closures that the GPU worker
 * later runs in order. Setters update the open encoder's bindings and render state. Each draw or
 * dispatch copies that state into a pooled record, and its closure runs the device's known copy,
 * fill and draw-argument programs on the CPU, updates visibility counters and logs the record.
 * Blits check their arguments when encoded and move bytes when run. Objects that recorded work
 * points to are retained on the command buffer until it has run, and a buffer has at most one open
 * encoder.
 */
#include "MTLInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace MetalStandIn;

namespace MetalStandIn
{
// Copies a region of a texture level and slice to or from linear bytes laid out with the given row
// and image pitches; toTexture chooses the direction.
void CopyTextureRegion(const TextureImpl& t, NSUInteger level, NSUInteger slice, MTLRegion region, uint8_t* linear,
                       uint64_t bytesPerRow, uint64_t bytesPerImage, bool toTexture);
// Checks that a region laid out linearly with these pitches fits in the bytes available. The last
// argument is the plane size per pixel, 0 when whole texel blocks are copied.
bool CheckLinear(DeviceImpl& device, const char* what, const TextureImpl& t, MTLRegion region, uint64_t bytesPerRow,
                 uint64_t bytesPerImage, uint64_t available, uint32_t bytesPerPixel);

// True while the encoder is open. After it has ended, every call is reported under its own name
// and dropped, which is why each setter and draw tests this before touching state.
bool EncoderImpl::Open(const char* call) const
{
    if (!mEnded)
        return true;
    mBuffer->mDevice->Validation(call, ": encoder already ended");
    return false;
}

// Commands run on the worker in the order they are appended here. All encoders of a buffer share
// this one list, so their work runs in encoding order.
void EncoderImpl::Record(std::function<void(CommandBufferImpl&)> command)
{
    mBuffer->mCommands.push_back(std::move(command));
}

// Recorded work holds raw pointers (pipeline and depth-stencil states, fences, index buffers), so
// the object is retained on the command buffer. Execute clears that list only after every command
// and present has run. A null object is ignored.
void EncoderImpl::Keep(Object* object)
{
    if (object)
        mBuffer->mRetained.emplace_back(object);
}

void EncoderImpl::End()
{
    // A second call returns at once, so an encoder already ended by BeginEncoder, commit or its
    // destructor is not ended twice.
    if (mEnded)
        return;
    mEnded = true;
    // The buffer's slot is cleared only if it still names this encoder, so ending an older encoder
    // leaves a newer one open.
    if (mBuffer->mOpenEncoder == this)
        mBuffer->mOpenEncoder = nullptr;
    // Only render passes have end-of-pass work: the multisample resolves that their store actions
    // ask for.
    if (mKind != Kind::Render)
        return;
    // Copied at the end so that store actions changed after the encoder began, through
    // setColorStoreAction and its kin, take effect.
    MTLRenderPassDescriptor pass = mPass;
    // Tells whether the attachment asks for a resolve and has both a texture and a resolve
    // texture. A resolve asked for without a resolve texture is reported and skipped.
    auto resolves = [&](const MTLRenderPassAttachmentDescriptor& a) {
        bool resolve = a.storeAction == MTLStoreActionMultisampleResolve ||
                       a.storeAction == MTLStoreActionStoreAndMultisampleResolve;
        if (resolve && a.texture && !a.resolveTexture)
            Device().Validation("endEncoding: multisample resolve without a resolve texture");
        return resolve && a.texture && a.resolveTexture;
    };
    // Every attachment is checked (each may leave a validation message), so no short-circuit here.
    int any = int(resolves(pass.depthAttachment)) + int(resolves(pass.stencilAttachment));
    for (const auto& a : pass.colorAttachments)
        any += int(resolves(a));
    // With nothing to resolve, no command is recorded, so passes without multisample resolves add
    // no work.
    if (!any)
        return;
    // Recorded as the encoder's last command, the resolve runs after all of its clears and draws.
    // The captured pass copy decides again, at run time, which attachments resolve.
    Record([pass](CommandBufferImpl& buffer) {
        auto resolve = [&](const MTLRenderPassAttachmentDescriptor& a) {
            if ((a.storeAction == MTLStoreActionMultisampleResolve ||
                 a.storeAction == MTLStoreActionStoreAndMultisampleResolve) &&
                a.texture && a.resolveTexture)
                ResolveTexture(*buffer.mDevice, *a.texture.get().get(), a.level, a.slice, a.depthPlane,
                               *a.resolveTexture.get().get(), a.resolveLevel, a.resolveSlice, a.resolveDepthPlane);
        };
        for (const auto& a : pass.colorAttachments)
            resolve(a);
        resolve(pass.depthAttachment);
        // A combined depth-stencil texture attached as both depth and stencil is resolved once,
        // through the depth attachment.
        if (pass.stencilAttachment.texture.get() != pass.depthAttachment.texture.get())
            resolve(pass.stencilAttachment);
    });
}

EncoderImpl::~EncoderImpl()
{
    // An encoder released while still open is reported and then ended, so its resolves are still
    // recorded and the buffer no longer points at it.
    if (!mEnded && mBuffer)
    {
        mBuffer->mDevice->Validation("encoder released without endEncoding");
        End();
    }
}

// Creates an encoder of `kind` on `buffer`, ending one still open there.
EncoderImpl* BeginEncoder(CommandBufferImpl& buffer, EncoderImpl::Kind kind, const char* call)
{
    {
        // The status is read under the buffer's mutex because the worker thread writes it. A
        // committed buffer gets no new encoder.
        std::lock_guard lock(buffer.mMutex);
        if (buffer.mStatus >= MTLCommandBufferStatusCommitted)
        {
            buffer.mDevice->Validation(call, ": command buffer already committed");
            return nullptr;
        }
    }
    // One encoder at a time: an open one is reported and ended first, so its resolve commands come
    // before the new encoder's work.
    if (buffer.mOpenEncoder)
    {
        buffer.mDevice->Validation(call, ": another encoder is still open");
        buffer.mOpenEncoder->End();
    }
    auto* encoder = new EncoderImpl;
    encoder->mBuffer = &buffer;
    encoder->mKind = kind;
    // The buffer keeps a plain pointer to its open encoder; the callers wrap the new encoder in an
    // autoreleased handle.
    buffer.mOpenEncoder = encoder;
    return encoder;
}
} // namespace MetalStandIn

namespace
{
// Binding null clears the slot entirely. Otherwise the object is retained on the command buffer
// and the slot's record is replaced. That drops any inline bytes at the slot and resets the LOD
// clamps to the defaults the sampler overloads use.
void SetBinding(std::map<NSUInteger, MTLBindingRecord>& table, EncoderImpl& e, Object* object, NSUInteger offset,
                NSUInteger index)
{
    if (!object)
    {
        table.erase(index);
        return;
    }
    e.Keep(object);
    table[index] = MTLBindingRecord{object, offset, {}, 0.0f, 3.402823466e+38f};
}

// The bytes are copied now, so the caller may reuse its memory at once. The record has no object,
// and the built-in kernels use that to tell inline bytes from a bound buffer. Null bytes give an
// empty record whatever the length.
void SetBytes(std::map<NSUInteger, MTLBindingRecord>& table, const void* bytes, NSUInteger length, NSUInteger index)
{
    MTLBindingRecord record;
    if (bytes)
        record.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    table[index] = std::move(record);
}

// Only an existing binding is moved. An index with nothing bound is ignored without a message, and
// the index is not range-checked here.
void SetOffset(std::map<NSUInteger, MTLBindingRecord>& table, NSUInteger offset, NSUInteger index)
{
    auto it = table.find(index);
    if (it != table.end())
        it->second.offset = offset;
}

void SetSampler(std::map<NSUInteger, MTLBindingRecord>& table, EncoderImpl& e, Object* sampler, float minClamp,
                float maxClamp, NSUInteger index)
{
    // A null sampler erases the slot, so the clamps are written only when a record exists; writing
    // them otherwise would create an empty record.
    SetBinding(table, e, sampler, 0, index);
    if (sampler)
    {
        table[index].lodMinClamp = minClamp;
        table[index].lodMaxClamp = maxClamp;
    }
}

// The message names the highest allowed index, limit - 1: setVertexBuffer at index 31 with limit
// 31 reports "index 31 above 30". Viewport and scissor counts reuse this check with limit 17, so
// the largest count accepted is 16.
bool CheckIndex(EncoderImpl& e, const char* call, NSUInteger index, NSUInteger limit)
{
    if (index < limit)
        return true;
    e.Device().Validation(std::string(call) + ": index " + std::to_string(index) + " above " +
                          std::to_string(limit - 1));
    return false;
}

// A null buffer is reported before any range test. A range that does not fit gives a message such
// as "fillBuffer: 16 bytes at 8 outside a buffer of 20".
bool CheckBufferRange(EncoderImpl& e, const char* call, const MTLBuffer& buffer, NSUInteger offset, NSUInteger size)
{
    if (!buffer)
    {
        e.Device().Validation(call, ": no buffer");
        return false;
    }
    if (buffer.get()->Contains(offset, size))
        return true;
    e.Device().Validation(std::string(call) + ": " + std::to_string(size) + " bytes at " + std::to_string(offset) +
                          " outside a buffer of " + std::to_string(buffer.length()));
    return false;
}

// Binding slots per stage. Buffer, inline-bytes and threadgroup-memory indices must be below 31,
// textures below 128 and samplers below 16.
constexpr NSUInteger kBufferSlots = 31, kTextureSlots = 128, kSamplerSlots = 16;

// Compares two source texels. The common four-byte case is a single word comparison, and memcpy
// loads each word whatever the alignment.
bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t count)
{
    if (count == 4)
    {
        uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x == y;
    }
    return std::memcmp(a, b, count) == 0;
}

// The device's own copy and fill programs, known by their function names, run on the CPU: a colour fill writes
// the float4 at fragment buffer 0, a blit samples fragment texture 0 (nearest texel, also for the linear
// filters) into colour attachment 0, both over the first viewport. Other programs draw nothing.
void RunBuiltinProgram(DeviceImpl& device, const MTLCommandRecord& record, TextureImpl* target, NSUInteger level,
                       NSUInteger slice)
{
    const auto* pipeline = static_cast<const RenderPipelineStateImpl*>(record.pipelineState);
    // Nothing is drawn if the pipeline, target or fragment function is missing. The same holds for
    // formats without a texel codec, formats whose blocks are larger than one texel, or a level or
    // slice outside the target.
    if (pipeline == nullptr || target == nullptr || !pipeline->mDescriptor.fragmentFunction || !target->mInfo ||
        !target->mInfo->hasCodec || target->mInfo->blockWidth != 1 || target->mInfo->blockHeight != 1 ||
        level >= target->mLevels || slice >= target->SliceCount())
        return;
    const std::string name = pipeline->mDescriptor.fragmentFunction->name();
    // Programs are recognised only by their fragment-function names. The non-preserved-alpha blit
    // differs from the linear blit only in writing alpha 1.
    const bool fill = name == "VODIR_fill_color_fragment";
    const bool opaque = name == "VODIR_blit_linear_nonpreserved_alpha_fs";
    const bool blit = opaque || name == "VODIR_blit_linear_fs" || name == "VODIR_blit_nearest_fs";
    if (!fill && !blit)
        return;
    // The drawing area starts as the whole target level and, when a viewport is set, is cut to the
    // first one. For example, origin -10 with width 100 on a level 64 texels wide gives x0 0 and
    // x1 64.
    const double width = double(target->LevelWidth(level));
    const double height = double(target->LevelHeight(level));
    double x0 = 0, y0 = 0, x1 = width, y1 = height;
    if (!record.renderState.viewports.empty())
    {
        const MTLViewport& v = record.renderState.viewports.front();
        x0 = std::max(v.originX, 0.0);
        y0 = std::max(v.originY, 0.0);
        x1 = std::min(v.originX + v.width, width);
        y1 = std::min(v.originY + v.height, height);
    }
    // Written as negated comparisons, so that both an empty area and NaN bounds return.
    if (!(x1 > x0) || !(y1 > y0))
        return;
    // Opaque black until a fill colour or a decoded source texel replaces it; it also serves as
    // the scratch value while the conversion tables are built.
    double colour[4] = {0, 0, 0, 1};
    const TextureImpl* source = nullptr;
    if (fill)
    {
        auto bytes = record.fragment.buffers.find(0);
        // A fill needs four floats, 16 bytes, set inline at fragment buffer index 0; with fewer,
        // nothing is drawn.
        if (bytes == record.fragment.buffers.end() || bytes->second.bytes.size() < 16)
            return;
        float values[4];
        std::memcpy(values, bytes->second.bytes.data(), 16);
        for (int i = 0; i < 4; i++)
            colour[i] = values[i];
    }
    else
    {
        auto texture = record.fragment.textures.find(0);
        if (texture == record.fragment.textures.end())
            return;
        // A missing texture draws nothing without a message. A bound object that is not a
        // single-sample texture with a codec and one-texel blocks is reported.
        source = dynamic_cast<const TextureImpl*>(static_cast<const Object*>(texture->second.object));
        if (source == nullptr || !source->mInfo || !source->mInfo->hasCodec || source->mInfo->blockWidth != 1 ||
            source->mInfo->blockHeight != 1 || source->mSamples != 1)
        {
            device.Validation("blit program: fragment texture 0 cannot be sampled");
            return;
        }
    }
    const uint32_t bytesPerTexel = target->mInfo->bytesPerBlock;
    // Partly covered pixels are included: left and top truncate while right and bottom round up,
    // so x0 0.5 and x1 10.2 give columns 0 through 10.
    const NSUInteger left = NSUInteger(x0), top = NSUInteger(y0);
    const NSUInteger right = NSUInteger(std::ceil(x1)), bottom = NSUInteger(std::ceil(y1));
    // Sample 0 of each pixel is written: a row's texels are side by side unless the target has more samples.
    const uint64_t stride = uint64_t(bytesPerTexel) * target->mRoot->mSamples;
    uint8_t texel[16] = {};
    if (fill)
    {
        // The colour is encoded once and stored row by row.
        MTLEncodeTexel(target->mFormat, colour, texel);
        for (NSUInteger y = top; y < bottom; y++)
        {
            uint8_t* row = target->Block(level, slice, left, y, 0);
            // FillPattern repeats the texel along a contiguous row; with several samples per
            // pixel, each texel is copied into its own pixel instead.
            if (stride == bytesPerTexel)
                FillPattern(row, uint64_t(right - left) * bytesPerTexel, texel, bytesPerTexel);
            else
                for (NSUInteger x = left; x < right; x++)
                    std::memcpy(row + (x - left) * stride, texel, bytesPerTexel);
        }
        return;
    }
    // Nearest sampling: the source column of each target column, the source row of each target row.
    const NSUInteger sw = source->LevelWidth(0), sh = source->LevelHeight(0);
    std::vector<NSUInteger> columns(right - left);
    for (NSUInteger x = left; x < right; x++)
    {
        // u is the pixel centre's position across the drawing area. With an area from 0 to 64 and
        // a source 32 wide, target column 0 reads source column 0 and column 63 (u about 0.992)
        // reads column 31. The min keeps any rounding edge inside the source.
        const double u = (double(x) + 0.5 - x0) / (x1 - x0);
        columns[x - left] = std::min<NSUInteger>(NSUInteger(u * double(sw)), sw - 1);
    }
    // Between formats of four 8-bit channels each channel converts on its own: a table per channel, made with
    // the texel codecs themselves, gives the bytes they give.
    uint32_t from[4], to[4];
    // The table path needs both formats to report four one-byte channels. from[c] and to[c] are
    // then the byte of channel c within a source texel and a target texel, as the lookups below
    // use them.
    const bool byTable = MTLGetByteChannels(source->mFormat, from) && MTLGetByteChannels(target->mFormat, to);
    uint8_t table[4][256];
    if (byTable)
        for (uint32_t value = 0; value < 256; value++)
        {
            // All four bytes take the same value, so one decode and encode fills that value's
            // entry in every channel's table at once.
            uint8_t in[4] = {uint8_t(value), uint8_t(value), uint8_t(value), uint8_t(value)}, out[4] = {};
            MTLDecodeTexel(source->mFormat, in, colour);
            // Forcing alpha before encoding makes the alpha table constant, and the mask test
            // below can then treat alpha as a fixed byte.
            if (opaque)
                colour[3] = 1.0;
            MTLEncodeTexel(target->mFormat, colour, out);
            for (uint32_t c = 0; c < 4; c++)
                table[c][value] = out[to[c]];
        }
    // Where each channel either keeps its byte in place or is one value, over columns taken one for one, a row
    // is a copy with those bytes set: (texel & keep) | fixed.
    bool masked = byTable && stride == 4 && source->mInfo->bytesPerBlock == 4;
    // keepBytes marks with 0xFF the target bytes that are copied unchanged; fixedBytes holds the
    // byte written for channels that convert to a single value.
    uint8_t keepBytes[4] = {}, fixedBytes[4] = {};
    for (uint32_t c = 0; masked && c < 4; c++)
    {
        // A channel is kept when it sits at the same byte in both formats and each value converts
        // to itself. It is constant when every value gives the byte that value 0 gives, as the
        // forced alpha does. Any other channel rules out the mask.
        bool same = from[c] == to[c], constant = true;
        for (uint32_t value = 0; value < 256; value++)
        {
            same = same && table[c][value] == value;
            constant = constant && table[c][value] == table[c][0];
        }
        if (same)
            keepBytes[to[c]] = 0xFF;
        else if (constant)
            fixedBytes[to[c]] = table[c][0];
        else
            masked = false;
    }
    // The mask also needs consecutive source columns, one per target column. Columns 5, 6, 7 pass;
    // columns 0, 0, 1 of an enlarging blit do not.
    for (NSUInteger i = 0; masked && i < right - left; i++)
        masked = columns[i] == columns[0] + i;
    // Loaded with memcpy, keep and fixed line up byte for byte with texels loaded the same way, so
    // the byte positions hold on either byte order.
    uint32_t keep = 0, fixed = 0;
    std::memcpy(&keep, keepBytes, 4);
    std::memcpy(&fixed, fixedBytes, 4);
    // The table as whole target texels: each source channel's byte already in its place.
    uint32_t wide[4][256] = {};
    // wide[c][value] is a whole target texel with only channel c's converted byte set, so OR-ing
    // one lookup per channel builds the full texel.
    if (byTable)
        for (uint32_t c = 0; c < 4; c++)
            for (uint32_t value = 0; value < 256; value++)
            {
                uint8_t bytes[4] = {};
                bytes[to[c]] = table[c][value];
                std::memcpy(&wide[c][value], bytes, 4);
            }
    // The per-texel path steps through a source row by the source's own block size.
    const uint32_t sourceBytes = source->mInfo->bytesPerBlock;
    // Otherwise each texel is decoded and encoded, but a run of equal source texels (a cleared target) converts once.
    uint8_t lastSource[16] = {};
    // Texels larger than the 16-byte buffer are converted each time. haveLast stays false until a
    // first texel has been converted and remembered.
    const bool memo = sourceBytes <= sizeof(lastSource);
    bool haveLast = false;
    for (NSUInteger y = top; y < bottom; y++)
    {
        // The same centre mapping as for columns picks the source row for each target row.
        const double v = (double(y) + 0.5 - y0) / (y1 - y0);
        const NSUInteger sy = std::min<NSUInteger>(NSUInteger(v * double(sh)), sh - 1);
        // Source rows come from level 0, slice 0 and depth 0; target rows come from the
        // attachment's level and slice, starting at the left column.
        const uint8_t* sourceRow = source->Block(0, 0, 0, sy, 0);
        uint8_t* row = target->Block(level, slice, left, y, 0);
        if (masked)
        {
            // Mask path: four-byte texels are read from consecutive source columns starting at
            // columns[0], then masked and written one for one.
            const uint8_t* from4 = sourceRow + columns[0] * 4;
            for (NSUInteger i = 0; i < right - left; i++)
            {
                uint32_t texel4;
                std::memcpy(&texel4, from4 + i * 4, 4);
                texel4 = (texel4 & keep) | fixed;
                std::memcpy(row + i * 4, &texel4, 4);
            }
            continue;
        }
        // row advances by the target stride, so only sample 0 of each pixel is written.
        for (NSUInteger i = 0; i < right - left; i++, row += stride)
        {
            const uint8_t* s = sourceRow + columns[i] * sourceBytes;
            if (byTable)
            {
                // Four table lookups take the place of a decode and an encode for four-channel
                // byte formats; the result is one four-byte target texel.
                const uint32_t out = wide[0][s[from[0]]] | wide[1][s[from[1]]] | wide[2][s[from[2]]] |
                                     wide[3][s[from[3]]];
                std::memcpy(row, &out, 4);
                continue;
            }
            // A source texel equal to the previous one reuses the encoded bytes still held in
            // texel, so a run of identical texels is converted once.
            if (!memo || !haveLast || !SameBytes(s, lastSource, sourceBytes))
            {
                MTLDecodeTexel(source->mFormat, s, colour);
                if (opaque)
                    colour[3] = 1.0;
                MTLEncodeTexel(target->mFormat, colour, texel);
                if (memo)
                    std::memcpy(lastSource, s, sourceBytes);
                // haveLast becomes true only when the texel was remembered in lastSource.
                haveLast = memo;
            }
            std::memcpy(row, texel, bytesPerTexel);
        }
    }
}

// The buffer bound at `index` of a kernel's record and its offset; null when none is.
BufferImpl* KernelBuffer(const MTLCommandRecord& record, unsigned index, NSUInteger& offset)
{
    // Null when the index is unbound or holds inline bytes, which have no object (dynamic_cast of
    // a null pointer gives null). The offset is written only when a binding exists.
    const auto bound = record.compute.buffers.find(index);
    if (bound == record.compute.buffers.end())
        return nullptr;
    offset = bound->second.offset;
    return dynamic_cast<BufferImpl*>(const_cast<Object*>(static_cast<const Object*>(bound->second.object)));
}

// The device's buffer copy and fill kernels and its draw-argument reset and conversion, known by their
// function names, run on the CPU. Copy and fill: buffer 2 holds (bytes per thread, last thread, bytes of the
// last thread), buffer 1 the destination, buffer 0 the source buffer, the bytes to copy or the one fill byte.
void RunBuiltinKernel(DeviceImpl& device, const MTLCommandRecord& record)
{
    const auto* pipeline = static_cast<const ComputePipelineStateImpl*>(record.pipelineState);
    // Without a compute function, nothing runs and the dispatch is only logged.
    if (pipeline == nullptr || !pipeline->mDescriptor.computeFunction)
        return;
    const std::string name = pipeline->mDescriptor.computeFunction->name();
    // The draw-argument kernels write one four-word draw record into buffer 1: the reset from the words at
    // buffer 0, the conversion from the words a GPU wrote into the buffer at 0 (laid out as the record).
    const bool reset = name == "VODIR_reset_drawinstancedindirect_arguments_kernel";
    // Both kernels write 16 bytes to the buffer at index 1. The reset copies inline bytes set at
    // index 0; the conversion copies from the buffer bound at index 0, at its offset.
    if (reset || name == "InitialiseDrawIndirectArguments")
    {
        NSUInteger at = 0, sourceAt = 0;
        BufferImpl* destination = KernelBuffer(record, 1, at);
        const uint8_t* words = nullptr;
        if (reset)
        {
            const auto bound = record.compute.buffers.find(0);
            if (bound != record.compute.buffers.end() && bound->second.bytes.size() >= 16)
                words = bound->second.bytes.data();
        }
        else if (const BufferImpl* source = KernelBuffer(record, 0, sourceAt);
                 source != nullptr && source->Contains(sourceAt, 16))
            words = source->mBytes.get() + sourceAt;
        // Any missing or short input is reported and the destination is left unchanged.
        if (words == nullptr || destination == nullptr || !destination->Contains(at, 16))
            return device.Validation(name + ": arguments missing");
        // memmove, because the source and destination may lie in the same buffer and overlap.
        std::memmove(destination->mBytes.get() + at, words, 16);
        return;
    }
    const bool fill = name == "BufferToBufferComputeFill";
    // Other kernel names run nothing; their dispatches are only logged.
    if (!fill && name != "BufferToBufferComputeBlit")
        return;
    const auto layout = record.compute.buffers.find(2);
    const auto target = record.compute.buffers.find(1);
    const auto from = record.compute.buffers.find(0);
    // The layout needs three 32-bit words, 12 bytes, set inline at index 2, and bindings must
    // exist at indices 1 and 0.
    if (layout == record.compute.buffers.end() || layout->second.bytes.size() < 12 ||
        target == record.compute.buffers.end() || from == record.compute.buffers.end())
    {
        device.Validation(name + ": arguments missing");
        return;
    }
    uint32_t words[3];
    std::memcpy(words, layout->second.bytes.data(), sizeof(words));
    // The byte count is words[1] threads of words[0] bytes plus words[2] for the last thread,
    // computed in 64 bits: 16 bytes per thread, 3 and 8 give 3 × 16 + 8 = 56.
    const uint64_t size = uint64_t(words[1]) * words[0] + words[2];
    auto* destination = dynamic_cast<BufferImpl*>(const_cast<Object*>(static_cast<const Object*>(target->second.object)));
    // The destination must be a buffer holding that many bytes at its bound offset before anything
    // is written.
    if (destination == nullptr || !destination->Contains(target->second.offset, NSUInteger(size)))
    {
        device.Validation(name + ": destination range outside its buffer");
        return;
    }
    uint8_t* out = destination->mBytes.get() + target->second.offset;
    if (fill)
    {
        // The fill byte is the first inline byte at index 0; the whole counted range is set to it.
        if (from->second.bytes.empty())
            return device.Validation(name + ": no fill byte");
        std::memset(out, from->second.bytes[0], size_t(size));
        return;
    }
    // Index 0 without an object holds inline source bytes, and they must cover the whole count.
    if (from->second.object == nullptr)
    {
        if (from->second.bytes.size() < size)
            return device.Validation(name + ": fewer source bytes than copied");
        std::memmove(out, from->second.bytes.data(), size_t(size));
        return;
    }
    // Otherwise the source must be a buffer with the counted bytes available at its bound offset.
    const auto* source = dynamic_cast<const BufferImpl*>(static_cast<const Object*>(from->second.object));
    if (source == nullptr || !source->Contains(from->second.offset, NSUInteger(size)))
        return device.Validation(name + ": source range outside its buffer");
    std::memmove(out, source->mBytes.get() + from->second.offset, size_t(size));
}

// A record from the device's pool holding the call's fields and the encoder's state. The pooled record's
// containers are set aside, the call's record moved in, and the containers assigned back: their map nodes and
// vector capacity are reused.
MTLCommandRecord& PooledRecord(EncoderImpl& e, MTLCommandRecord&& call)
{
    CommandBufferImpl& buffer = *e.mBuffer;
    // The record stays in the buffer's list until Execute or the destructor hands the list back to
    // the device.
    buffer.mRecords.push_back(buffer.mDevice->TakeRecord());
    MTLCommandRecord& record = *buffer.mRecords.back();
    MTLStageBindings vertex = std::move(record.vertex), fragment = std::move(record.fragment),
                     compute = std::move(record.compute);
    MTLRenderStateRecord render = std::move(record.renderState);
    std::map<NSUInteger, NSUInteger> threadgroupMemory = std::move(record.threadgroupMemoryLengths);
    std::vector<NSRange> vertexBufferCalls = std::move(record.vertexBufferCalls);
    std::vector<uint32_t> indices = std::move(record.indices);
    std::string label = std::move(record.encoderLabel);
    // Moving the call in also moves its empty containers, which is why the pooled ones were set
    // aside first.
    record = std::move(call);
    record.vertex = std::move(vertex);
    record.vertex = e.mState.vertex;
    record.fragment = std::move(fragment);
    record.fragment = e.mState.fragment;
    record.compute = std::move(compute);
    record.compute = e.mState.compute;
    record.renderState = std::move(render);
    record.renderState = e.mState.render;
    record.threadgroupMemoryLengths = std::move(threadgroupMemory);
    record.threadgroupMemoryLengths = e.mState.threadgroupMemory;
    record.vertexBufferCalls = std::move(vertexBufferCalls);
    record.vertexBufferCalls = e.mState.vertexBufferCalls;
    // Emptied after each draw or dispatch, so a record lists only the setVertexBuffers ranges
    // given since the previous one.
    e.mState.vertexBufferCalls.clear();
    // Indices start empty but keep their capacity; the worker fills them for indexed draws when
    // the device keeps records.
    indices.clear();
    record.indices = std::move(indices);
    record.encoderLabel = std::move(label);
    record.encoderLabel = e.mLabel;
    // The pipeline pointer and the stage-in region are plain values copied directly; the pipeline
    // itself was retained when it was set.
    record.pipelineState = e.mState.pipelineState;
    record.stageInRegion = e.mState.stageInRegion;
    return record;
}

// Records a draw or dispatch with the state in force, or refuses it without a pipeline state.
void RecordWork(EncoderImpl& e, const char* call, MTLCommandRecord&& work)
{
    if (!e.Open(call))
        return;
    // A draw or dispatch is also refused after a null pipeline state was set, because that clears
    // mHasPipeline.
    if (!e.mHasPipeline)
    {
        e.Device().Validation(call, ": no pipeline state set");
        return;
    }
    RecordingTime time;
    MTLCommandRecord& record = PooledRecord(e, std::move(work));
    Ref<BufferImpl> visibility;
    uint64_t samples = 0;
    // Visibility counting applies to render draws with a mode set. The pass's visibility buffer
    // needs 8 bytes at the offset; otherwise the draw is reported but still recorded, with no
    // counter update.
    if (e.mKind == EncoderImpl::Kind::Render && record.renderState.visibilityResultMode != MTLVisibilityResultModeDisabled)
    {
        visibility = e.mPass.visibilityResultBuffer.get().get();
        // Each draw adds the configured number of samples per draw, as set in the current
        // settings.
        samples = CurrentSettings().visibilitySamplesPerDraw;
        if (!visibility || !visibility->Contains(record.renderState.visibilityResultOffset, 8))
        {
            e.Device().Validation(call, ": visibility result offset outside the pass's buffer");
            visibility = Ref<BufferImpl>();
        }
    }
    Ref<BufferImpl> indexSource;
    // Held as a retained reference so that the index bytes can be read when the draw runs. It is
    // the buffer that drawIndexedPrimitives already range-checked.
    if (record.kind == MTLCommandKind::DrawIndexed && record.indexBuffer != nullptr)
        indexSource = static_cast<BufferImpl*>(const_cast<void*>(record.indexBuffer));
    Ref<TextureImpl> target;
    NSUInteger targetLevel = 0, targetSlice = 0;
    // The built-in fill and blit programs run only for non-indexed draws on a render encoder, into
    // colour attachment 0 at its level and slice.
    if (e.mKind == EncoderImpl::Kind::Render && record.kind == MTLCommandKind::Draw)
    {
        const MTLRenderPassColorAttachmentDescriptor& color = e.mPass.colorAttachments[0];
        target = color.texture.get().get();
        targetLevel = color.level;
        targetSlice = color.slice;
    }
    // The closure keeps a pointer to the pooled record, not a copy. Records are held through
    // pointers in mRecords, so later records do not move this one, and the list is given back only
    // after the commands have run and been cleared.
    e.Record([record = &record, visibility, samples, target, targetLevel, targetSlice,
              indexSource](CommandBufferImpl& buffer) {
        // The record learns its buffer's execution position only when it runs; at encoding time
        // that position is not yet known.
        record->commandBufferIndex = buffer.mGpuIndex;
        // The index values as the draw ran, for the records kept for the test controls (the log file has none).
        if (indexSource && indexSource->mBytes && buffer.mDevice->KeepsRecords())
        {
            // The range was checked when the draw was encoded.
            const size_t size = record->indexType == MTLIndexTypeUInt16 ? 2 : 4;
            // Because they are read at run time, the indices are the values left by the commands
            // that ran before this draw. UInt16 indices take 2 bytes, and each value is stored as
            // 32 bits.
            record->indices.resize(record->indexCount);
            const uint8_t* from = indexSource->mBytes.get() + record->indexBufferOffset;
            for (size_t i = 0; i < record->indexCount; ++i)
            {
                uint32_t value = 0;
                std::memcpy(&value, from + i * size, size);
                record->indices[i] = value;
            }
        }
        if (target)
            RunBuiltinProgram(*buffer.mDevice, *record, target.get(), targetLevel, targetSlice);
        // Only threadgroup dispatches reach the built-in kernels; dispatchThreads and indirect
        // dispatches are only logged.
        if (record->kind == MTLCommandKind::DispatchThreadgroups)
            RunBuiltinKernel(*buffer.mDevice, *record);
        if (visibility)
        {
            uint8_t* counter = visibility->mBytes.get() + record->renderState.visibilityResultOffset;
            uint64_t value;
            std::memcpy(&value, counter, 8);
            // Counting mode adds the samples: a counter of 5 and 3 samples gives 8. In the other
            // mode, the counter becomes 1 when the sample count is non-zero and keeps its value
            // when it is 0.
            value = record->renderState.visibilityResultMode == MTLVisibilityResultModeCounting ? value + samples
                                                                                                 : (samples ? 1 : value);
            std::memcpy(counter, &value, 8);
        }
        // The log entry is written after the draw's effects, so it carries the indices read and
        // the execution position.
        buffer.mDevice->AppendLog(*record);
    });
}

size_t IndexSize(MTLIndexType type)
{
    // Any type other than UInt32 counts as 2 bytes.
    return type == MTLIndexTypeUInt32 ? 4 : 2;
}
} // namespace

// Common encoder operations.

MTLDevice MTLCommandEncoderBase::device() const
{
    return mImpl ? MTLDevice(mImpl->mBuffer->mDevice) : MTLDevice();
}

void MTLCommandEncoderBase::endEncoding() const
{
    // A second endEncoding is reported by Open and does nothing more.
    if (mImpl && mImpl->Open("endEncoding"))
        mImpl->End();
}

void MTLCommandEncoderBase::insertDebugSignpost(const std::string&) const
{
    // The signpost label is dropped; the call only checks that the encoder is still open.
    if (mImpl)
        mImpl->Open("insertDebugSignpost");
}

void MTLCommandEncoderBase::pushDebugGroup(const std::string& label) const
{
    // Debug groups form a stack kept on the encoder alone; they do not reach the records or the
    // log.
    if (mImpl && mImpl->Open("pushDebugGroup"))
        mImpl->mDebugGroups.push_back(label);
}

void MTLCommandEncoderBase::popDebugGroup() const
{
    if (!mImpl || !mImpl->Open("popDebugGroup"))
        return;
    // A pop without a matching push is reported, and the stack stays empty.
    if (mImpl->mDebugGroups.empty())
        mImpl->Device().Validation("popDebugGroup: no debug group pushed");
    else
        mImpl->mDebugGroups.pop_back();
}

// Command buffer factories.

MTLRenderCommandEncoder MTLCommandBuffer::renderCommandEncoderWithDescriptor(const MTLRenderPassDescriptor& pass) const
{
    if (!mImpl)
        return {};
    RecordingTime time;
    // A committed buffer gives a null encoder; an encoder still open on the buffer is ended first.
    EncoderImpl* e = BeginEncoder(*mImpl, EncoderImpl::Kind::Render, "renderCommandEncoderWithDescriptor");
    if (!e)
        return {};
    // The encoder keeps its own copy of the pass. The store-action setters change that copy, and
    // End reads it to decide the resolves.
    e->mPass = pass;
    // A render target array length of 0 clears a single layer.
    NSUInteger layers = pass.renderTargetArrayLength ? pass.renderTargetArrayLength : 1;
    MTLCommandRecord begin;
    begin.kind = MTLCommandKind::RenderPass;
    // The log record lists the colour attachments in order, then depth, then stencil, with their
    // load actions in the same order; attachments without a texture add null.
    for (const auto& a : pass.colorAttachments)
    {
        begin.targets.push_back(a.texture.get().get());
        begin.loadActions.push_back(a.loadAction);
    }
    begin.targets.push_back(pass.depthAttachment.texture.get().get());
    begin.targets.push_back(pass.stencilAttachment.texture.get().get());
    begin.loadActions.push_back(pass.depthAttachment.loadAction);
    begin.loadActions.push_back(pass.stencilAttachment.loadAction);
    // The logged clear colour and destination are those of colour attachment 0.
    begin.clearColor = pass.colorAttachments[0].clearColor;
    begin.destination = begin.targets[0];
    // The clears are the encoder's first command, so they run before its draws. The lambda is
    // mutable because the logged record receives its execution position when it runs.
    e->Record([pass, layers, begin](CommandBufferImpl& buffer) mutable {
        DeviceImpl& device = *buffer.mDevice;
        for (const auto& a : pass.colorAttachments)
            if (a.texture && a.loadAction == MTLLoadActionClear)
            {
                double value[4] = {a.clearColor.red, a.clearColor.green, a.clearColor.blue, a.clearColor.alpha};
                // The last argument selects what is cleared: 0 for colour here, 1 for depth, 2 for
                // stencil and 3 for depth and stencil together in one pass.
                ClearTexture(device, *a.texture.get().get(), a.level, a.slice, a.depthPlane, layers, value, 0);
            }
        const auto& depth = pass.depthAttachment;
        const auto& stencil = pass.stencilAttachment;
        const bool clearDepth = depth.texture && depth.loadAction == MTLLoadActionClear;
        const bool clearStencil = stencil.texture && stencil.loadAction == MTLLoadActionClear;
        // Depth and stencil of one combined texture are cleared together, in one pass over its texels.
        const bool together = clearDepth && clearStencil && depth.texture.get().get() == stencil.texture.get().get() &&
                              depth.level == stencil.level && depth.slice == stencil.slice &&
                              depth.depthPlane == stencil.depthPlane;
        if (clearDepth)
        {
            // Depth goes in value[0] and stencil in value[1], cut to its low byte, so a clear
            // stencil of 0x1FF clears to 255.
            double value[4] = {depth.clearDepth, double(stencil.clearStencil & 0xFF), 0, 0};
            ClearTexture(device, *depth.texture.get().get(), depth.level, depth.slice, depth.depthPlane, layers, value,
                         together ? 3 : 1);
        }
        // A stencil already cleared together with depth is not cleared a second time.
        if (clearStencil && !together)
        {
            double value[4] = {0, double(stencil.clearStencil & 0xFF), 0, 0};
            ClearTexture(device, *stencil.texture.get().get(), stencil.level, stencil.slice, stencil.depthPlane, layers,
                         value, 2);
        }
        // The pass start is logged after the clears, once the execution position is known.
        begin.commandBufferIndex = buffer.mGpuIndex;
        device.AppendLog(begin);
    });
    return MTLRenderCommandEncoder(e).autorelease();
}

MTLComputeCommandEncoder MTLCommandBuffer::computeCommandEncoder() const
{
    // The plain compute encoder uses the serial dispatch type.
    return computeCommandEncoderWithDispatchType(MTLDispatchTypeSerial);
}

MTLComputeCommandEncoder MTLCommandBuffer::computeCommandEncoderWithDispatchType(MTLDispatchType type) const
{
    if (!mImpl)
        return {};
    EncoderImpl* e = BeginEncoder(*mImpl, EncoderImpl::Kind::Compute, "computeCommandEncoder");
    if (!e)
        return {};
    // Stored only so that dispatchType() can return it; the recorded work does not depend on it.
    e->mDispatchType = type;
    return MTLComputeCommandEncoder(e).autorelease();
}

MTLBlitCommandEncoder MTLCommandBuffer::blitCommandEncoder() const
{
    if (!mImpl)
        return {};
    EncoderImpl* e = BeginEncoder(*mImpl, EncoderImpl::Kind::Blit, "blitCommandEncoder");
    // A null encoder comes back when the buffer is already committed.
    return e ? MTLBlitCommandEncoder(e).autorelease() : MTLBlitCommandEncoder();
}

// Render command encoder.

void MTLRenderCommandEncoder::setRenderPipelineState(MTLRenderPipelineState state) const
{
    if (!mImpl || !mImpl->Open("setRenderPipelineState"))
        return;
    // Retained before the raw pointer is stored, so the pipeline outlives every draw recorded with
    // it.
    mImpl->Keep(state.get());
    mImpl->mState.pipelineState = state.get();
    // A null state makes later draws refused until a non-null one is set.
    mImpl->mHasPipeline = bool(state);
}

void MTLRenderCommandEncoder::setVertexBytes(const void* bytes, NSUInteger length, NSUInteger index) const
{
    // Inline bytes replace any buffer bound at the same index, and a later buffer binding replaces
    // the bytes.
    if (mImpl && mImpl->Open("setVertexBytes") && CheckIndex(*mImpl, "setVertexBytes", index, kBufferSlots))
        SetBytes(mImpl->mState.vertex.buffers, bytes, length, index);
}

void MTLRenderCommandEncoder::setVertexBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) const
{
    if (mImpl && mImpl->Open("setVertexBuffer") && CheckIndex(*mImpl, "setVertexBuffer", index, kBufferSlots))
        SetBinding(mImpl->mState.vertex.buffers, *mImpl, buffer.get(), offset, index);
}

void MTLRenderCommandEncoder::setVertexBufferOffset(NSUInteger offset, NSUInteger index) const
{
    // There is no index check here: an offset for an unbound index changes nothing.
    if (mImpl && mImpl->Open("setVertexBufferOffset"))
        SetOffset(mImpl->mState.vertex.buffers, offset, index);
}

void MTLRenderCommandEncoder::setVertexBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) const
{
    if (mImpl)
        mImpl->mState.vertexBufferCalls.push_back(range);
    // Each slot goes through setVertexBuffer and its checks; a null array unbinds the slots and
    // null offsets count as 0.
    for (NSUInteger i = 0; mImpl && i < range.length; i++)
        setVertexBuffer(buffers ? buffers[i] : MTLBuffer(), offsets ? offsets[i] : 0, range.location + i);
}

void MTLRenderCommandEncoder::setVertexTexture(MTLTexture texture, NSUInteger index) const
{
    if (mImpl && mImpl->Open("setVertexTexture") && CheckIndex(*mImpl, "setVertexTexture", index, kTextureSlots))
        SetBinding(mImpl->mState.vertex.textures, *mImpl, texture.get(), 0, index);
}

void MTLRenderCommandEncoder::setVertexTextures(const MTLTexture* textures, NSRange range) const
{
    for (NSUInteger i = 0; mImpl && i < range.length; i++)
        setVertexTexture(textures ? textures[i] : MTLTexture(), range.location + i);
}

void MTLRenderCommandEncoder::setVertexSamplerState(MTLSamplerState sampler, NSUInteger index) const
{
    // The defaults apply no LOD clamping: a minimum of 0 and the same maximum the array overloads
    // use.
    setVertexSamplerState(sampler, 0.0f, 3.402823466e+38f, index);
}

void MTLRenderCommandEncoder::setVertexSamplerStates(const MTLSamplerState* samplers, NSRange range) const
{
    for (NSUInteger i = 0; mImpl && i < range.length; i++)
        setVertexSamplerState(samplers ? samplers[i] : MTLSamplerState(), range.location + i);
}

void MTLRenderCommandEncoder::setVertexSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                                                    NSUInteger index) const
{
    if (mImpl && mImpl->Open("setVertexSamplerState") &&
        CheckIndex(*mImpl, "setVertexSamplerState", index, kSamplerSlots))
        SetSampler(mImpl->mState.vertex.samplers, *mImpl, sampler.get(), lodMinClamp, lodMaxClamp, index);
}

void MTLRenderCommandEncoder::setVertexSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                                                     const float* lodMaxClamps, NSRange range) const
{
    for (NSUInteger i = 0; mImpl && i < range.length; i++)
        setVertexSamplerState(samplers ? samplers[i] : MTLSamplerState(), lodMinClamps ? lodMinClamps[i] : 0.0f,
                              lodMaxClamps ? lodMaxClamps[i] : 3.402823466e+38f, range.location + i);
}

void MTLRenderCommandEncoder::setFragmentBytes(const void* bytes, NSUInteger length, NSUInteger index) const
{
    if (mImpl && mImpl->Open("setFragmentBytes") && CheckIndex(*mImpl, "setFragmentBytes", index, kBufferSlots))
        SetBytes(mImpl->mState.fragment.buffers, bytes, length, index);
}

void MTLRenderCommandEncoder::setFragmentBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) const
{
    if (mImpl && mImpl->Open("setFragmentBuffer") && CheckIndex(*mImpl, "setFragmentBuffer", index, kBufferSlots))
        SetBinding(mImpl->mState.fragment.buffers, *mImpl, buffer.get(), offset, index);
}

void MTLRenderCommandEncoder::setFragmentBufferOffset(NSUInteger offset, NSUInteger index) const
{
    if (mImpl && mImpl->Open("setFragmentBufferOffset"))
        SetOffset(mImpl->mState.fragment.buffers, offset, index);
}

void MTLRenderCommandEncoder::setFragmentBuffers(const MTLBuffer* buffers, const NSUInteger* offsets,
                                                 NSRange range) const
{
    for (NSUInteger i = 0; mImpl && i < range.length; i++)
        setFragmentBuffer(buffers ? buffers[i] : MTLBuffer(), offsets ? offsets[i] : 0, range.location + i);
}

void MTLRenderCommandEncoder::setFragmentTexture(MTLTexture texture, NSUInteger index) const
{
    if (mImpl && mImpl->Open("setFragmentTexture") && CheckIndex(*mImpl, "setFragmentTexture", index, kTextureSlots))
        SetBinding(mImpl->mState.fragment.textures, *mImpl, texture.get(), 0, index);
}

void MTLRenderCommandEncoder::setFragmentTextures(const MTLTexture* textures, NSRange range) const
{
    for (NSUInteger i = 0; mImpl && i < range.length; i++)
        setFragmentTexture(textures ? textures[i] : MTLTexture(), range.location + i);
}

void MTLRenderCommandEncoder::setFragmentSamplerState(MTLSamplerState sampler, NSUInteger index) const
{
    setFragmentSamplerState(sampler, 0.0f, 3.402823466e+38f, index);
}

void MTLRenderCommandEncoder::setFragmentSamplerStates(const MTLSamplerState* samplers, NSRange range) const
{
    for (NSUInteger i = 0; mImpl && i < range.length; i++)
        setFragmentSamplerState(samplers ? samplers[i] : MTLSamplerState(), range.location + i);
}

void MTLRenderCommandEncoder::setFragmentSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                                                      NSUInteger index) const
{
    if (mImpl && mImpl->Open("setFragmentSamplerState") &&
        CheckIndex(*mImpl, "setFragmentSamplerState", index, kSamplerSlots))
        SetSampler(mImpl->mState.fragment.samplers, *mImpl, sampler.get(), lodMinClamp, lodMaxClamp, index);
}

void MTLRenderCommandEncoder::setFragmentSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                                                       const float* lodMaxClamps, NSRange range) const
{
    for (NSUInteger i = 0; mImpl && i < range.length; i++)
        setFragmentSamplerState(samplers ? samplers[i] : MTLSamplerState(), lodMinClamps ? lodMinClamps[i] : 0.0f,
                                lodMaxClamps ? lodMaxClamps[i] : 3.402823466e+38f, range.location + i);
}

void MTLRenderCommandEncoder::setViewport(MTLViewport viewport) const
{
    setViewports(&viewport, 1);
}

void MTLRenderCommandEncoder::setViewports(const MTLViewport* viewports, NSUInteger count) const
{
    // A null array is ignored; otherwise the list is replaced. A count of 0 empties it, and the
    // built-in programs then cover the whole level.
    if (!mImpl || !mImpl->Open("setViewports") || !viewports || !CheckIndex(*mImpl, "setViewports", count, 17))
        return;
    mImpl->mState.render.viewports.assign(viewports, viewports + count);
}

void MTLRenderCommandEncoder::setScissorRect(MTLScissorRect rect) const
{
    setScissorRects(&rect, 1);
}

void MTLRenderCommandEncoder::setScissorRects(const MTLScissorRect* rects, NSUInteger count) const
{
    if (!mImpl || !mImpl->Open("setScissorRects") || !rects || !CheckIndex(*mImpl, "setScissorRects", count, 17))
        return;
    // Scissor rects are stored for the log; the built-in programs clip only to the first viewport.
    mImpl->mState.render.scissorRects.assign(rects, rects + count);
}

void MTLRenderCommandEncoder::setFrontFacingWinding(MTLWinding winding) const
{
    if (mImpl && mImpl->Open("setFrontFacingWinding"))
        mImpl->mState.render.frontFacingWinding = winding;
}

void MTLRenderCommandEncoder::setCullMode(MTLCullMode mode) const
{
    if (mImpl && mImpl->Open("setCullMode"))
        mImpl->mState.render.cullMode = mode;
}

void MTLRenderCommandEncoder::setDepthClipMode(MTLDepthClipMode mode) const
{
    if (mImpl && mImpl->Open("setDepthClipMode"))
        mImpl->mState.render.depthClipMode = mode;
}

void MTLRenderCommandEncoder::setDepthBias(float bias, float slopeScale, float clamp) const
{
    if (!mImpl || !mImpl->Open("setDepthBias"))
        return;
    mImpl->mState.render.depthBias = bias;
    mImpl->mState.render.depthSlopeScale = slopeScale;
    mImpl->mState.render.depthBiasClamp = clamp;
}

void MTLRenderCommandEncoder::setTriangleFillMode(MTLTriangleFillMode mode) const
{
    if (mImpl && mImpl->Open("setTriangleFillMode"))
        mImpl->mState.render.triangleFillMode = mode;
}

void MTLRenderCommandEncoder::setBlendColorRed(float red, float green, float blue, float alpha) const
{
    if (!mImpl || !mImpl->Open("setBlendColor"))
        return;
    // Stored as red, green, blue, alpha, in that order.
    float* color = mImpl->mState.render.blendColor;
    color[0] = red;
    color[1] = green;
    color[2] = blue;
    color[3] = alpha;
}

void MTLRenderCommandEncoder::setDepthStencilState(MTLDepthStencilState state) const
{
    if (!mImpl || !mImpl->Open("setDepthStencilState"))
        return;
    // Retained for the same reason as the pipeline state; a null state is stored as null.
    mImpl->Keep(state.get());
    mImpl->mState.render.depthStencilState = state.get();
}

void MTLRenderCommandEncoder::setStencilReferenceValue(uint32_t value) const
{
    // A single value sets both the front and the back reference.
    setStencilFrontReferenceValue(value, value);
}

void MTLRenderCommandEncoder::setStencilFrontReferenceValue(uint32_t front, uint32_t back) const
{
    if (!mImpl || !mImpl->Open("setStencilReferenceValue"))
        return;
    mImpl->mState.render.stencilFrontReference = front;
    mImpl->mState.render.stencilBackReference = back;
}

void MTLRenderCommandEncoder::setVisibilityResultMode(MTLVisibilityResultMode mode, NSUInteger offset) const
{
    if (!mImpl || !mImpl->Open("setVisibilityResultMode"))
        return;
    // Offsets that are not a multiple of 8 are refused and leave the mode and offset as they were:
    // 12 is refused, 16 is accepted.
    if (offset % 8)
    {
        mImpl->Device().Validation("setVisibilityResultMode: offset not a multiple of 8");
        return;
    }
    mImpl->mState.render.visibilityResultMode = mode;
    mImpl->mState.render.visibilityResultOffset = offset;
}

void MTLRenderCommandEncoder::setColorStoreAction(MTLStoreAction action, NSUInteger index) const
{
    // Changes the encoder's pass copy, so End resolves according to the new action; colour indices
    // must be below 8.
    if (mImpl && mImpl->Open("setColorStoreAction") && CheckIndex(*mImpl, "setColorStoreAction", index, 8))
        mImpl->mPass.colorAttachments[index].storeAction = action;
}

void MTLRenderCommandEncoder::setDepthStoreAction(MTLStoreAction action) const
{
    if (mImpl && mImpl->Open("setDepthStoreAction"))
        mImpl->mPass.depthAttachment.storeAction = action;
}

void MTLRenderCommandEncoder::setStencilStoreAction(MTLStoreAction action) const
{
    if (mImpl && mImpl->Open("setStencilStoreAction"))
        mImpl->mPass.stencilAttachment.storeAction = action;
}

void MTLRenderCommandEncoder::setTessellationFactorBuffer(MTLBuffer buffer, NSUInteger offset,
                                                          NSUInteger instanceStride) const
{
    if (!mImpl || !mImpl->Open("setTessellationFactorBuffer"))
        return;
    // The factor buffer is retained, and its offset and stride are stored for the log.
    mImpl->Keep(buffer.get());
    MTLRenderStateRecord& render = mImpl->mState.render;
    render.tessellationFactorBuffer = buffer.get();
    render.tessellationFactorOffset = offset;
    render.tessellationFactorInstanceStride = instanceStride;
}

void MTLRenderCommandEncoder::setTessellationFactorScale(float scale) const
{
    if (mImpl && mImpl->Open("setTessellationFactorScale"))
        mImpl->mState.render.tessellationFactorScale = scale;
}

void MTLRenderCommandEncoder::drawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart,
                                             NSUInteger vertexCount) const
{
    // Draws one instance, with base instance 0.
    drawPrimitives(type, vertexStart, vertexCount, 1, 0);
}

void MTLRenderCommandEncoder::drawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount,
                                             NSUInteger instanceCount) const
{
    drawPrimitives(type, vertexStart, vertexCount, instanceCount, 0);
}

void MTLRenderCommandEncoder::drawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount,
                                             NSUInteger instanceCount, NSUInteger baseInstance) const
{
    if (!mImpl)
        return;
    MTLCommandRecord r;
    r.kind = MTLCommandKind::Draw;
    r.primitiveType = type;
    r.vertexStart = vertexStart;
    r.vertexCount = vertexCount;
    r.instanceCount = instanceCount;
    r.baseInstance = baseInstance;
    RecordWork(*mImpl, "drawPrimitives", std::move(r));
}

void MTLRenderCommandEncoder::drawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount,
                                                    MTLIndexType indexType, MTLBuffer indexBuffer,
                                                    NSUInteger indexBufferOffset) const
{
    drawIndexedPrimitives(type, indexCount, indexType, indexBuffer, indexBufferOffset, 1, 0, 0);
}

void MTLRenderCommandEncoder::drawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount,
                                                    MTLIndexType indexType, MTLBuffer indexBuffer,
                                                    NSUInteger indexBufferOffset, NSUInteger instanceCount) const
{
    drawIndexedPrimitives(type, indexCount, indexType, indexBuffer, indexBufferOffset, instanceCount, 0, 0);
}

void MTLRenderCommandEncoder::drawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount,
                                                    MTLIndexType indexType, MTLBuffer indexBuffer,
                                                    NSUInteger indexBufferOffset, NSUInteger instanceCount,
                                                    NSInteger baseVertex, NSUInteger baseInstance) const
{
    uint64_t indexBytes = 0;
    if (!mImpl || !mImpl->Open("drawIndexedPrimitives"))
        return;
    // The index bytes are the index count times the index size, with a check for overflow. For
    // example, 3 UInt16 indices give 6 bytes, which must fit at the offset in the index buffer.
    if (!SizeMultiply(indexCount, IndexSize(indexType), indexBytes))
    {
        mImpl->Device().Validation("drawIndexedPrimitives: index count " + std::to_string(indexCount) +
                                   " past the address space");
        return;
    }
    if (!CheckBufferRange(*mImpl, "drawIndexedPrimitives", indexBuffer, indexBufferOffset, indexBytes))
        return;
    // Retained so that the worker can read the indices when the draw runs.
    mImpl->Keep(indexBuffer.get());
    MTLCommandRecord r;
    r.kind = MTLCommandKind::DrawIndexed;
    r.primitiveType = type;
    r.indexCount = indexCount;
    r.indexType = indexType;
    r.indexBuffer = indexBuffer.get();
    r.indexBufferOffset = indexBufferOffset;
    r.instanceCount = instanceCount;
    r.baseVertex = baseVertex;
    r.baseInstance = baseInstance;
    RecordWork(*mImpl, "drawIndexedPrimitives", std::move(r));
}

void MTLRenderCommandEncoder::drawPrimitives(MTLPrimitiveType type, MTLBuffer indirectBuffer,
                                             NSUInteger indirectBufferOffset) const
{
    // The indirect arguments need 16 bytes at the offset.
    if (!mImpl || !mImpl->Open("drawPrimitives") ||
        !CheckBufferRange(*mImpl, "drawPrimitives (indirect)", indirectBuffer, indirectBufferOffset, 16))
        return;
    mImpl->Keep(indirectBuffer.get());
    MTLCommandRecord r;
    r.kind = MTLCommandKind::DrawIndirect;
    r.primitiveType = type;
    r.indirectBuffer = indirectBuffer.get();
    r.indirectBufferOffset = indirectBufferOffset;
    RecordWork(*mImpl, "drawPrimitives", std::move(r));
}

void MTLRenderCommandEncoder::drawIndexedPrimitives(MTLPrimitiveType type, MTLIndexType indexType,
                                                    MTLBuffer indexBuffer, NSUInteger indexBufferOffset,
                                                    MTLBuffer indirectBuffer, NSUInteger indirectBufferOffset) const
{
    // The index buffer is checked only at its offset, with size 0, because the count comes from
    // the indirect arguments; those need 20 bytes.
    if (!mImpl || !mImpl->Open("drawIndexedPrimitives") ||
        !CheckBufferRange(*mImpl, "drawIndexedPrimitives (indirect)", indexBuffer, indexBufferOffset, 0) ||
        !CheckBufferRange(*mImpl, "drawIndexedPrimitives (indirect)", indirectBuffer, indirectBufferOffset, 20))
        return;
    mImpl->Keep(indexBuffer.get());
    mImpl->Keep(indirectBuffer.get());
    MTLCommandRecord r;
    r.kind = MTLCommandKind::DrawIndexedIndirect;
    r.primitiveType = type;
    r.indexType = indexType;
    r.indexBuffer = indexBuffer.get();
    r.indexBufferOffset = indexBufferOffset;
    r.indirectBuffer = indirectBuffer.get();
    r.indirectBufferOffset = indirectBufferOffset;
    RecordWork(*mImpl, "drawIndexedPrimitives", std::move(r));
}

void MTLRenderCommandEncoder::drawPatches(NSUInteger controlPoints, NSUInteger patchStart, NSUInteger patchCount,
                                          MTLBuffer patchIndexBuffer, NSUInteger patchIndexBufferOffset,
                                          NSUInteger instanceCount, NSUInteger baseInstance) const
{
    if (!mImpl)
        return;
    // The patch index buffer may be null, and Keep ignores null.
    mImpl->Keep(patchIndexBuffer.get());
    MTLCommandRecord r;
    r.kind = MTLCommandKind::DrawPatches;
    r.controlPoints = controlPoints;
    r.patchStart = patchStart;
    r.patchCount = patchCount;
    r.patchIndexBuffer = patchIndexBuffer.get();
    r.patchIndexBufferOffset = patchIndexBufferOffset;
    r.instanceCount = instanceCount;
    r.baseInstance = baseInstance;
    RecordWork(*mImpl, "drawPatches", std::move(r));
}

void MTLRenderCommandEncoder::drawIndexedPatches(NSUInteger controlPoints, NSUInteger patchStart,
                                                 NSUInteger patchCount, MTLBuffer patchIndexBuffer,
                                                 NSUInteger patchIndexBufferOffset, MTLBuffer controlPointIndexBuffer,
                                                 NSUInteger controlPointIndexBufferOffset, NSUInteger instanceCount,
                                                 NSUInteger baseInstance) const
{
    // The control-point index buffer must exist, and it is checked at its offset with size 0.
    if (!mImpl || !mImpl->Open("drawIndexedPatches") ||
        !CheckBufferRange(*mImpl, "drawIndexedPatches", controlPointIndexBuffer, controlPointIndexBufferOffset, 0))
        return;
    mImpl->Keep(patchIndexBuffer.get());
    mImpl->Keep(controlPointIndexBuffer.get());
    MTLCommandRecord r;
    r.kind = MTLCommandKind::DrawIndexedPatches;
    r.controlPoints = controlPoints;
    r.patchStart = patchStart;
    r.patchCount = patchCount;
    r.patchIndexBuffer = patchIndexBuffer.get();
    r.patchIndexBufferOffset = patchIndexBufferOffset;
    r.indexBuffer = controlPointIndexBuffer.get();
    r.indexBufferOffset = controlPointIndexBufferOffset;
    r.instanceCount = instanceCount;
    r.baseInstance = baseInstance;
    RecordWork(*mImpl, "drawIndexedPatches", std::move(r));
}

// A buffer's commands run one after another on the single worker, so there is nothing to order
// here.
void MTLRenderCommandEncoder::textureBarrier() const {}

namespace
{
// Fences order nothing on the one GPU thread; they are logged so that callers can check where they wait.
void RecordFence(EncoderImpl& e, MTLCommandKind kind, MTLFence fence)
{
    // Retained because the log record keeps a pointer to the fence.
    e.Keep(fence.get());
    MTLCommandRecord record;
    record.kind = kind;
    record.source = fence.get();
    record.encoderLabel = e.mLabel;
    e.Record([record = std::move(record)](CommandBufferImpl& buffer) mutable {
        // Fence records are logged when execution reaches them, with the execution position of
        // their buffer.
        record.commandBufferIndex = buffer.mGpuIndex;
        buffer.mDevice->AppendLog(record);
    });
}
} // namespace

void MTLRenderCommandEncoder::updateFence(MTLFence fence, MTLRenderStages) const
{
    if (mImpl && mImpl->Open("updateFence"))
        RecordFence(*mImpl, MTLCommandKind::UpdateFence, fence);
}

void MTLRenderCommandEncoder::waitForFence(MTLFence fence, MTLRenderStages) const
{
    if (mImpl && mImpl->Open("waitForFence"))
        RecordFence(*mImpl, MTLCommandKind::WaitForFence, fence);
}

// Compute command encoder.

MTLDispatchType MTLComputeCommandEncoder::dispatchType() const
{
    return mImpl ? mImpl->mDispatchType : MTLDispatchTypeSerial;
}

void MTLComputeCommandEncoder::setComputePipelineState(MTLComputePipelineState state) const
{
    if (!mImpl || !mImpl->Open("setComputePipelineState"))
        return;
    mImpl->Keep(state.get());
    mImpl->mState.pipelineState = state.get();
    // As for render pipelines, a null state makes later dispatches refused.
    mImpl->mHasPipeline = bool(state);
}

void MTLComputeCommandEncoder::setBytes(const void* bytes, NSUInteger length, NSUInteger index) const
{
    if (mImpl && mImpl->Open("setBytes") && CheckIndex(*mImpl, "setBytes", index, kBufferSlots))
        SetBytes(mImpl->mState.compute.buffers, bytes, length, index);
}

void MTLComputeCommandEncoder::setBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) const
{
    if (mImpl && mImpl->Open("setBuffer") && CheckIndex(*mImpl, "setBuffer", index, kBufferSlots))
        SetBinding(mImpl->mState.compute.buffers, *mImpl, buffer.get(), offset, index);
}

void MTLComputeCommandEncoder::setBufferOffset(NSUInteger offset, NSUInteger index) const
{
    // As in the vertex form, an unbound index is ignored.
    if (mImpl && mImpl->Open("setBufferOffset"))
        SetOffset(mImpl->mState.compute.buffers, offset, index);
}

void MTLComputeCommandEncoder::setBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) const
{
    for (NSUInteger i = 0; mImpl && i < range.length; i++)
        setBuffer(buffers ? buffers[i] : MTLBuffer(), offsets ? offsets[i] : 0, range.location + i);
}

void MTLComputeCommandEncoder::setTexture(MTLTexture texture, NSUInteger index) const
{
    if (mImpl && mImpl->Open("setTexture") && CheckIndex(*mImpl, "setTexture", index, kTextureSlots))
        SetBinding(mImpl->mState.compute.textures, *mImpl, texture.get(), 0, index);
}

void MTLComputeCommandEncoder::setTextures(const MTLTexture* textures, NSRange range) const
{
    for (NSUInteger i = 0; mImpl && i < range.length; i++)
        setTexture(textures ? textures[i] : MTLTexture(), range.location + i);
}

void MTLComputeCommandEncoder::setSamplerState(MTLSamplerState sampler, NSUInteger index) const
{
    setSamplerState(sampler, 0.0f, 3.402823466e+38f, index);
}

void MTLComputeCommandEncoder::setSamplerStates(const MTLSamplerState* samplers, NSRange range) const
{
    for (NSUInteger i = 0; mImpl && i < range.length; i++)
        setSamplerState(samplers ? samplers[i] : MTLSamplerState(), range.location + i);
}

void MTLComputeCommandEncoder::setSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                                               NSUInteger index) const
{
    if (mImpl && mImpl->Open("setSamplerState") && CheckIndex(*mImpl, "setSamplerState", index, kSamplerSlots))
        SetSampler(mImpl->mState.compute.samplers, *mImpl, sampler.get(), lodMinClamp, lodMaxClamp, index);
}

void MTLComputeCommandEncoder::setSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                                                const float* lodMaxClamps, NSRange range) const
{
    for (NSUInteger i = 0; mImpl && i < range.length; i++)
        setSamplerState(samplers ? samplers[i] : MTLSamplerState(), lodMinClamps ? lodMinClamps[i] : 0.0f,
                        lodMaxClamps ? lodMaxClamps[i] : 3.402823466e+38f, range.location + i);
}

void MTLComputeCommandEncoder::setThreadgroupMemoryLength(NSUInteger length, NSUInteger index) const
{
    if (mImpl && mImpl->Open("setThreadgroupMemoryLength") &&
        CheckIndex(*mImpl, "setThreadgroupMemoryLength", index, kBufferSlots))
        mImpl->mState.threadgroupMemory[index] = length;
}

void MTLComputeCommandEncoder::setStageInRegion(MTLRegion region) const
{
    if (mImpl && mImpl->Open("setStageInRegion"))
        mImpl->mState.stageInRegion = region;
}

void MTLComputeCommandEncoder::setStageInRegionWithIndirectBuffer(MTLBuffer buffer, NSUInteger offset) const
{
    // The 24-byte range is checked and the buffer retained; the stored stage-in region is not
    // changed.
    if (mImpl && mImpl->Open("setStageInRegionWithIndirectBuffer") &&
        CheckBufferRange(*mImpl, "setStageInRegionWithIndirectBuffer", buffer, offset, 24))
        mImpl->Keep(buffer.get());
}

void MTLComputeCommandEncoder::dispatchThreadgroups(MTLSize threadgroupsPerGrid, MTLSize threadsPerThreadgroup) const
{
    if (!mImpl)
        return;
    MTLCommandRecord r;
    r.kind = MTLCommandKind::DispatchThreadgroups;
    r.threadgroups = threadgroupsPerGrid;
    r.threadsPerThreadgroup = threadsPerThreadgroup;
    RecordWork(*mImpl, "dispatchThreadgroups", std::move(r));
}

void MTLComputeCommandEncoder::dispatchThreadgroupsWithIndirectBuffer(MTLBuffer buffer, NSUInteger offset,
                                                                      MTLSize threadsPerThreadgroup) const
{
    // Three 32-bit threadgroup counts, 12 bytes, must fit at the offset.
    if (!mImpl || !mImpl->Open("dispatchThreadgroupsWithIndirectBuffer") ||
        !CheckBufferRange(*mImpl, "dispatchThreadgroupsWithIndirectBuffer", buffer, offset, 12))
        return;
    mImpl->Keep(buffer.get());
    MTLCommandRecord r;
    r.kind = MTLCommandKind::DispatchThreadgroupsIndirect;
    r.indirectBuffer = buffer.get();
    r.indirectBufferOffset = offset;
    r.threadsPerThreadgroup = threadsPerThreadgroup;
    RecordWork(*mImpl, "dispatchThreadgroupsWithIndirectBuffer", std::move(r));
}

void MTLComputeCommandEncoder::dispatchThreads(MTLSize threadsPerGrid, MTLSize threadsPerThreadgroup) const
{
    if (!mImpl)
        return;
    MTLCommandRecord r;
    r.kind = MTLCommandKind::DispatchThreads;
    r.threads = threadsPerGrid;
    r.threadsPerThreadgroup = threadsPerThreadgroup;
    RecordWork(*mImpl, "dispatchThreads", std::move(r));
}

void MTLComputeCommandEncoder::updateFence(MTLFence fence) const
{
    if (mImpl && mImpl->Open("updateFence"))
        RecordFence(*mImpl, MTLCommandKind::UpdateFence, fence);
}

void MTLComputeCommandEncoder::waitForFence(MTLFence fence) const
{
    if (mImpl && mImpl->Open("waitForFence"))
        RecordFence(*mImpl, MTLCommandKind::WaitForFence, fence);
}

// Blit command encoder: each blit checks its arguments now and moves bytes when the GPU runs it.

namespace
{
void RecordBlit(EncoderImpl& e, MTLCommandRecord record, std::function<void(CommandBufferImpl&)> work)
{
    // The label is taken at recording time, so a later label change does not reach this record.
    record.encoderLabel = e.mLabel;
    e.Record([record = std::move(record), work = std::move(work)](CommandBufferImpl& buffer) mutable {
        // The blit's work runs before its record is logged, so the log order matches execution.
        work(buffer);
        record.commandBufferIndex = buffer.mGpuIndex;
        buffer.mDevice->AppendLog(record);
    });
}

// Copies one plane (depth or stencil) of each texel between a texture region and linear bytes.
void CopyPlane(const TextureImpl& t, NSUInteger level, NSUInteger slice, MTLRegion region, uint8_t* linear,
               uint64_t bytesPerRow, uint64_t bytesPerImage, MTLBlitOption plane, bool toTexture)
{
    uint32_t bytes = 0, offset = 0;
    // bytes is the plane's size per texel and offset its position inside the texel, as reported
    // for the format and option.
    MTLGetPlaneLayout(t.mFormat, plane, bytes, offset);
    // Texels are stepped by the root texture's block size, but the linear side by the plane size,
    // so a 1-byte stencil plane packs each linear row at 1 byte per texel.
    uint32_t texelBytes = t.mRoot->mInfo->bytesPerBlock;
    for (NSUInteger z = 0; z < region.size.depth; z++)
        for (NSUInteger y = 0; y < region.size.height; y++)
        {
            uint8_t* texel = t.Block(level, slice, region.origin.x, region.origin.y + y, region.origin.z + z);
            // In the linear layout, image z starts at z × bytesPerImage and row y at y ×
            // bytesPerRow from the start of the linear bytes.
            uint8_t* line = linear + z * bytesPerImage + y * bytesPerRow;
            for (NSUInteger x = 0; x < region.size.width; x++, texel += texelBytes, line += bytes)
            {
                if (plane == MTLBlitOptionDepthFromDepthStencil && texelBytes == 4 && t.mRoot->mInfo->hasStencil)
                {
                    // 24-bit depth travels in a 32-bit word whose top byte is 0; the stencil byte stays.
                    if (toTexture)
                        std::memcpy(texel, line, 3);
                    else
                    {
                        std::memcpy(line, texel, 3);
                        line[3] = 0;
                    }
                }
                else if (toTexture)
                    std::memcpy(texel + offset, line, bytes);
                else
                    std::memcpy(line, texel + offset, bytes);
            }
        }
}

bool CheckTexture(EncoderImpl& e, const char* call, const MTLTexture& texture)
{
    if (!texture)
    {
        e.Device().Validation(call, ": no texture");
        return false;
    }
    return true;
}

// Checks a buffer/texture copy and returns the bytes per pixel of the plane copied (0 for whole blocks).
bool CheckBufferTextureCopy(EncoderImpl& e, const char* call, const MTLBuffer& buffer, NSUInteger offset,
                            NSUInteger bytesPerRow, NSUInteger bytesPerImage, const MTLTexture& texture,
                            NSUInteger slice, NSUInteger level, MTLRegion region, MTLBlitOption options,
                            uint32_t& planeBytes)
{
    // The checks run in this order: the texture is present, the buffer is present with the offset
    // inside it, and the region lies within the level and slice.
    if (!CheckTexture(e, call, texture) || !CheckBufferRange(e, call, buffer, offset, 0))
        return false;
    TextureImpl& t = *texture.get();
    if (!t.CheckRegion(call, region, level, slice))
        return false;
    planeBytes = 0;
    // Only the depth and stencil plane bits of the options are used.
    MTLBlitOption plane = MTLBlitOption(options & (MTLBlitOptionDepthFromDepthStencil | MTLBlitOptionStencilFromDepthStencil));
    uint32_t planeOffset = 0;
    if (plane && !MTLGetPlaneLayout(t.mFormat, plane, planeBytes, planeOffset))
    {
        e.Device().Validation(call, ": blit option does not fit the pixel format");
        return false;
    }
    // Multisample textures are refused for copies through a buffer.
    if (t.mRoot->mSamples > 1)
    {
        e.Device().Validation(call, ": multisample texture");
        return false;
    }
    // Combined depth-stencil formats must name a plane; depth-only or stencil-only formats copy
    // whole texels.
    if (!plane && t.mInfo->hasDepth && t.mInfo->hasStencil)
    {
        e.Device().Validation(call, ": a depth-stencil texture needs a plane option");
        return false;
    }
    // The image pitch is checked only for regions deeper than one. The bytes available run from
    // the offset to the end of the buffer.
    return CheckLinear(e.Device(), call, t, region, bytesPerRow, region.size.depth > 1 ? bytesPerImage : 0,
                       buffer.length() - offset, planeBytes);
}
} // namespace

void MTLBlitCommandEncoder::copyFromTextureToTexture(MTLTexture source, NSUInteger sourceSlice,
                                                     NSUInteger sourceLevel, MTLOrigin sourceOrigin,
                                                     MTLSize sourceSize, MTLTexture destination,
                                                     NSUInteger destinationSlice, NSUInteger destinationLevel,
                                                     MTLOrigin destinationOrigin) const
{
    const char* call = "copyFromTexture:toTexture:";
    if (!mImpl || !mImpl->Open(call) || !CheckTexture(*mImpl, call, source) ||
        !CheckTexture(*mImpl, call, destination))
        return;
    TextureImpl &s = *source.get(), &d = *destination.get();
    MTLRegion from{sourceOrigin, sourceSize}, to{destinationOrigin, sourceSize};
    // The destination region has the source size, placed at the destination origin.
    if (!s.CheckRegion(call, from, sourceLevel, sourceSlice) || !d.CheckRegion(call, to, destinationLevel,
                                                                                destinationSlice))
        return;
    // The formats may differ as long as the texel blocks have the same size and shape and the
    // sample counts match, because bytes are copied unchanged.
    if (s.mInfo->bytesPerBlock != d.mInfo->bytesPerBlock || s.mInfo->blockWidth != d.mInfo->blockWidth ||
        s.mInfo->blockHeight != d.mInfo->blockHeight || s.mRoot->mSamples != d.mRoot->mSamples)
    {
        mImpl->Device().Validation(call, ": textures of different texel sizes or sample counts");
        return;
    }
    // The closure holds references, so both textures live until the copy runs.
    Ref<TextureImpl> keptSource(&s), keptDestination(&d);
    MTLCommandRecord record;
    record.kind = MTLCommandKind::CopyTextureToTexture;
    record.source = &s;
    record.destination = &d;
    RecordBlit(*mImpl, std::move(record), [=](CommandBufferImpl&) {
        const MTLPixelFormatInfo& info = *keptSource->mRoot->mInfo;
        // Rows are counted in whole blocks, rounding up: a width of 10 with 4-wide blocks copies 3
        // blocks per row.
        NSUInteger blocksWide = (sourceSize.width + info.blockWidth - 1) / info.blockWidth;
        NSUInteger blocksHigh = (sourceSize.height + info.blockHeight - 1) / info.blockHeight;
        // Every sample of a block is copied, so a row is blocks × bytes per block × samples.
        size_t rowBytes = blocksWide * info.bytesPerBlock * keptSource->mRoot->mSamples;
        // memmove, because the source and destination may be the same texture with overlapping
        // regions.
        for (NSUInteger z = 0; z < sourceSize.depth; z++)
            for (NSUInteger row = 0; row < blocksHigh; row++)
                std::memmove(keptDestination->Block(destinationLevel, destinationSlice, destinationOrigin.x / info.blockWidth,
                                        destinationOrigin.y / info.blockHeight + row, destinationOrigin.z + z),
                             keptSource->Block(sourceLevel, sourceSlice, sourceOrigin.x / info.blockWidth,
                                          sourceOrigin.y / info.blockHeight + row, sourceOrigin.z + z),
                             rowBytes);
    });
}

void MTLBlitCommandEncoder::copyFromBufferToTexture(MTLBuffer source, NSUInteger sourceOffset,
                                                    NSUInteger sourceBytesPerRow, NSUInteger sourceBytesPerImage,
                                                    MTLSize sourceSize, MTLTexture destination,
                                                    NSUInteger destinationSlice, NSUInteger destinationLevel,
                                                    MTLOrigin destinationOrigin, MTLBlitOption options) const
{
    const char* call = "copyFromBuffer:toTexture:";
    MTLRegion region{destinationOrigin, sourceSize};
    uint32_t planeBytes = 0;
    if (!mImpl || !mImpl->Open(call) ||
        !CheckBufferTextureCopy(*mImpl, call, source, sourceOffset, sourceBytesPerRow, sourceBytesPerImage,
                                destination, destinationSlice, destinationLevel, region, options, planeBytes))
        return;
    Ref<BufferImpl> b(source.get());
    Ref<TextureImpl> t(destination.get());
    MTLCommandRecord record;
    record.kind = MTLCommandKind::CopyBufferToTexture;
    record.source = b.get();
    record.destination = t.get();
    record.blitOptions = options;
    MTLBlitOption plane =
        MTLBlitOption(options & (MTLBlitOptionDepthFromDepthStencil | MTLBlitOptionStencilFromDepthStencil));
    RecordBlit(*mImpl, std::move(record), [=](CommandBufferImpl&) {
        // The buffer's bytes are read when the command runs, so CPU writes made before then are
        // what get copied.
        uint8_t* bytes = b->mBytes.get() + sourceOffset;
        // Plane copies go texel by texel through CopyPlane; other copies move whole blocks.
        if (plane)
            CopyPlane(*t.get(), destinationLevel, destinationSlice, region, bytes, sourceBytesPerRow,
                      sourceBytesPerImage, plane, true);
        else
            CopyTextureRegion(*t.get(), destinationLevel, destinationSlice, region, bytes, sourceBytesPerRow,
                              sourceBytesPerImage, true);
    });
}

void MTLBlitCommandEncoder::copyFromTextureToBuffer(MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel,
                                                    MTLOrigin sourceOrigin, MTLSize sourceSize, MTLBuffer destination,
                                                    NSUInteger destinationOffset, NSUInteger destinationBytesPerRow,
                                                    NSUInteger destinationBytesPerImage, MTLBlitOption options) const
{
    const char* call = "copyFromTexture:toBuffer:";
    MTLRegion region{sourceOrigin, sourceSize};
    uint32_t planeBytes = 0;
    if (!mImpl || !mImpl->Open(call) ||
        !CheckBufferTextureCopy(*mImpl, call, destination, destinationOffset, destinationBytesPerRow,
                                destinationBytesPerImage, source, sourceSlice, sourceLevel, region, options,
                                planeBytes))
        return;
    Ref<BufferImpl> b(destination.get());
    Ref<TextureImpl> t(source.get());
    MTLCommandRecord record;
    record.kind = MTLCommandKind::CopyTextureToBuffer;
    record.source = t.get();
    record.destination = b.get();
    record.blitOptions = options;
    MTLBlitOption plane =
        MTLBlitOption(options & (MTLBlitOptionDepthFromDepthStencil | MTLBlitOptionStencilFromDepthStencil));
    RecordBlit(*mImpl, std::move(record), [=](CommandBufferImpl&) {
        // The buffer's bytes are written when the command runs, not at encoding time.
        uint8_t* bytes = b->mBytes.get() + destinationOffset;
        if (plane)
            CopyPlane(*t.get(), sourceLevel, sourceSlice, region, bytes, destinationBytesPerRow,
                      destinationBytesPerImage, plane, false);
        else
            CopyTextureRegion(*t.get(), sourceLevel, sourceSlice, region, bytes, destinationBytesPerRow,
                              destinationBytesPerImage, false);
    });
}

void MTLBlitCommandEncoder::copyFromBufferToBuffer(MTLBuffer source, NSUInteger sourceOffset, MTLBuffer destination,
                                                   NSUInteger destinationOffset, NSUInteger size) const
{
    const char* call = "copyFromBuffer:toBuffer:";
    // Both ranges are checked before either buffer is retained.
    if (!mImpl || !mImpl->Open(call) || !CheckBufferRange(*mImpl, call, source, sourceOffset, size) ||
        !CheckBufferRange(*mImpl, call, destination, destinationOffset, size))
        return;
    Ref<BufferImpl> s(source.get()), d(destination.get());
    MTLCommandRecord record;
    record.kind = MTLCommandKind::CopyBufferToBuffer;
    record.source = s.get();
    record.destination = d.get();
    record.size = size;
    RecordBlit(*mImpl, std::move(record), [=](CommandBufferImpl&) {
        // memmove allows overlapping ranges within one buffer.
        std::memmove(d->mBytes.get() + destinationOffset, s->mBytes.get() + sourceOffset, size);
    });
}

void MTLBlitCommandEncoder::fillBuffer(MTLBuffer buffer, NSRange range, uint8_t value) const
{
    const char* call = "fillBuffer";
    // range.location is the byte offset and range.length the number of bytes set.
    if (!mImpl || !mImpl->Open(call) || !CheckBufferRange(*mImpl, call, buffer, range.location, range.length))
        return;
    Ref<BufferImpl> b(buffer.get());
    MTLCommandRecord record;
    record.kind = MTLCommandKind::FillBuffer;
    record.destination = b.get();
    record.size = range.length;
    RecordBlit(*mImpl, std::move(record),
               [=](CommandBufferImpl&) { std::memset(b->mBytes.get() + range.location, value, range.length); });
}

void MTLBlitCommandEncoder::generateMipmapsForTexture(MTLTexture texture) const
{
    const char* call = "generateMipmapsForTexture";
    if (!mImpl || !mImpl->Open(call) || !CheckTexture(*mImpl, call, texture))
        return;
    Ref<TextureImpl> t(texture.get());
    MTLCommandRecord record;
    record.kind = MTLCommandKind::GenerateMipmaps;
    record.destination = t.get();
    // Mipmaps are built from the texture's contents as they are when the command runs.
    RecordBlit(*mImpl, std::move(record),
               [=](CommandBufferImpl& buffer) { GenerateMipmaps(*buffer.mDevice, *t.get()); });
}

void MTLBlitCommandEncoder::synchronizeResource(MTLBuffer buffer) const
{
    // Nothing is copied: the buffer is only retained until the command buffer has run.
    if (mImpl && mImpl->Open("synchronizeResource"))
        mImpl->Keep(buffer.get());
}

void MTLBlitCommandEncoder::synchronizeResource(MTLTexture texture) const
{
    if (mImpl && mImpl->Open("synchronizeResource"))
        mImpl->Keep(texture.get());
}

void MTLBlitCommandEncoder::synchronizeTexture(MTLTexture texture, NSUInteger, NSUInteger) const
{
    // Slice and level are ignored, and the whole texture is retained.
    synchronizeResource(texture);
}

void MTLBlitCommandEncoder::updateFence(MTLFence fence) const
{
    if (mImpl && mImpl->Open("updateFence"))
        RecordFence(*mImpl, MTLCommandKind::UpdateFence, fence);
}

void MTLBlitCommandEncoder::waitForFence(MTLFence fence) const
{
    if (mImpl && mImpl->Open("waitForFence"))
        RecordFence(*mImpl, MTLCommandKind::WaitForFence, fence);
}
