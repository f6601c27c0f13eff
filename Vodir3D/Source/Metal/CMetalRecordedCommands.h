/*
 * Defines one record type per encoder operation and CMetalCommandRecorder, a base class that turns
 * every IMetalCommandBufferEncoder call into such a record, in command space supplied by its
 * derived class. Each recording method follows the same order: the derived class's BeginCommand
 * reserves space, the record is filled, and EndCommand completes it. Metal objects are retained as
 * they are recorded, while strings, descriptors and handlers go to the heap and arrays are copied
 * inline. Each Replay then calls the matching method on a CMetalImmediateCommandEncoder and
 * releases or deletes what its record took, so each record is replayed once. The recorder also
 * tracks the encoding state the stream will leave, so GetEncodingState answers without waiting for
 * replay.
 */
#pragma once

#include "Metal/CMetalImmediateCommandEncoder.h"
#include "Metal/IMetalCommandEncoder.h"

#include <cstring>
#include <new>
#include <string>

// The recorded form of every encoder operation, shared by the threaded encoder and the command batch: each
// operation becomes a 16-byte header and one of the records below, holding its own references to the Metal
// objects, copies of strings, descriptors and handler blocks, and inline arrays. Replaying a record performs
// the operation on an immediate encoder and gives up what the record holds.
// The kind in which a batch's recorded stream leaves an encoder.
IMetalCommandBufferEncoder::EncodingState CMetalRecordedKindOf(const CMetalCommandBatch& batch);

namespace CMetalRecordedCommands
{
// Gives up the references an inline array of a record holds.
template <class Object> void ReleaseAll(Object* objects, NSUInteger count)
{
    // Releases each of the count handles in place. The array's memory belongs to the command space
    // and is not freed here.
    for (NSUInteger i = 0; i < count; ++i)
        objects[i].release();
}

// The label is heap-copied at record time because the caller's string may be gone by replay.
// Replay passes it on and then deletes it, since the record is its only owner.
struct alignas(8) OpSetLabel
{
    std::string* label;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetLabel& op)
    {
        e.SetLabel(*op.label);
        delete op.label;
    }
};

// Has no fields: it is recorded with zero data bytes and never constructed, and its Replay does
// not read the record argument.
struct OpEndEncoding
{
    static void Replay(CMetalImmediateCommandEncoder& e, OpEndEncoding&) { e.EndEncoding(); }
};

// Same ownership as OpSetLabel: one heap string, freed right after the signpost is inserted.
struct alignas(8) OpInsertDebugSignpost
{
    std::string* label;

    static void Replay(CMetalImmediateCommandEncoder& e, OpInsertDebugSignpost& op)
    {
        e.InsertDebugSignpost(*op.label);
        delete op.label;
    }
};

// Pushes a debug group on the current encoder; OpPopDebugGroupFromEncoder is the matching pop. The
// label string is freed once it has been pushed.
struct alignas(8) OpPushDebugGroupToEncoder
{
    std::string* label;

    static void Replay(CMetalImmediateCommandEncoder& e, OpPushDebugGroupToEncoder& op)
    {
        e.PushDebugGroupToEncoder(*op.label);
        delete op.label;
    }
};

// Payload-free pop matching OpPushDebugGroupToEncoder.
struct OpPopDebugGroupFromEncoder
{
    static void Replay(CMetalImmediateCommandEncoder& e, OpPopDebugGroupFromEncoder&)
    {
        e.PopDebugGroupFromEncoder();
    }
};

// Pushes onto the command buffer rather than the encoder, and pairs with
// OpPopDebugGroupFromBuffer. The heap label is freed after the push.
struct alignas(8) OpPushDebugGroupToBuffer
{
    std::string* label;

    static void Replay(CMetalImmediateCommandEncoder& e, OpPushDebugGroupToBuffer& op)
    {
        e.PushDebugGroupToBuffer(*op.label);
        delete op.label;
    }
};

// Payload-free pop matching OpPushDebugGroupToBuffer.
struct OpPopDebugGroupFromBuffer
{
    static void Replay(CMetalImmediateCommandEncoder& e, OpPopDebugGroupFromBuffer&)
    {
        e.PopDebugGroupFromBuffer();
    }
};

// Holds the reference retained by SetRenderPipelineState. It is dropped only after the immediate
// encoder has bound the state.
struct alignas(8) OpSetRenderPipelineState
{
    MTLRenderPipelineState state;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetRenderPipelineState& op)
    {
        e.SetRenderPipelineState(op.state);
        op.state.release();
    }
};

// Holds a bare pointer to a future pipeline state, and no reference is taken or released. The
// future object must therefore stay alive until this record has been replayed.
struct alignas(8) OpSetRenderPipelineState2
{
    CMetalFutureRenderPipelineState* state;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetRenderPipelineState2& op)
    {
        e.SetRenderPipelineState(op.state);
    }
};

// The shader stage a bind goes to. The encoder names each stage's binds apart (SetVertexBuffer,
// SetFragmentBuffer, and SetBuffer for compute); what a bind records is the same for every stage.
enum class Stage
{
    Vertex,
    Fragment,
    Compute,
};

// A stage's bind calls on the immediate encoder.
template <Stage> struct StageBinds;

// Each specialisation forwards its arguments unchanged to the stage's named encoder method. The
// argument count picks the overload, so one SetSamplerState entry serves both the plain bind and
// the LOD-clamp bind.
template <> struct StageBinds<Stage::Vertex>
{
    using E = CMetalImmediateCommandEncoder;
    // The arguments arrive as const references and are passed on as lvalues to whichever overload
    // of the stage's encoder method matches them.
    static void SetBytes(E& e, const auto&... a) { e.SetVertexBytes(a...); }
    static void SetBuffer(E& e, const auto&... a) { e.SetVertexBuffer(a...); }
    static void SetBufferOffset(E& e, const auto&... a) { e.SetVertexBufferOffset(a...); }
    static void SetBuffers(E& e, const auto&... a) { e.SetVertexBuffers(a...); }
    static void SetTexture(E& e, const auto&... a) { e.SetVertexTexture(a...); }
    static void SetTextures(E& e, const auto&... a) { e.SetVertexTextures(a...); }
    static void SetSamplerState(E& e, const auto&... a) { e.SetVertexSamplerState(a...); }
    static void SetSamplerStates(E& e, const auto&... a) { e.SetVertexSamplerStates(a...); }
};

// Fragment-stage forwarding, with the same shape as the vertex one.
template <> struct StageBinds<Stage::Fragment>
{
    using E = CMetalImmediateCommandEncoder;
    static void SetBytes(E& e, const auto&... a) { e.SetFragmentBytes(a...); }
    static void SetBuffer(E& e, const auto&... a) { e.SetFragmentBuffer(a...); }
    static void SetBufferOffset(E& e, const auto&... a) { e.SetFragmentBufferOffset(a...); }
    static void SetBuffers(E& e, const auto&... a) { e.SetFragmentBuffers(a...); }
    static void SetTexture(E& e, const auto&... a) { e.SetFragmentTexture(a...); }
    static void SetTextures(E& e, const auto&... a) { e.SetFragmentTextures(a...); }
    static void SetSamplerState(E& e, const auto&... a) { e.SetFragmentSamplerState(a...); }
    static void SetSamplerStates(E& e, const auto&... a) { e.SetFragmentSamplerStates(a...); }
};

// The encoder names compute binds without a stage prefix, so these forward to the unprefixed
// methods.
template <> struct StageBinds<Stage::Compute>
{
    using E = CMetalImmediateCommandEncoder;
    static void SetBytes(E& e, const auto&... a) { e.SetBytes(a...); }
    static void SetBuffer(E& e, const auto&... a) { e.SetBuffer(a...); }
    static void SetBufferOffset(E& e, const auto&... a) { e.SetBufferOffset(a...); }
    static void SetBuffers(E& e, const auto&... a) { e.SetBuffers(a...); }
    static void SetTexture(E& e, const auto&... a) { e.SetTexture(a...); }
    static void SetTextures(E& e, const auto&... a) { e.SetTextures(a...); }
    static void SetSamplerState(E& e, const auto&... a) { e.SetSamplerState(a...); }
    static void SetSamplerStates(E& e, const auto&... a) { e.SetSamplerStates(a...); }
};

// The binds of a stage. Records are laid out alike for every stage; array binds carry their objects (and
// offsets or clamps) inline after the record.
template <Stage S> struct alignas(8) OpSetBytes
{
    // The number of payload bytes copied inline right after the record. When it is 0 no payload
    // exists, and replay passes a null pointer instead.
    NSUInteger length;
    NSUInteger index;

    // The inline bytes start at &op + 1 and are copied values, so nothing needs releasing after
    // the bind.
    static void Replay(CMetalImmediateCommandEncoder& e, OpSetBytes& op)
    {
        StageBinds<S>::SetBytes(e, op.length != 0 ? &op + 1 : nullptr, op.length, op.index);
    }
};

template <Stage S> struct alignas(8) OpSetBuffer
{
    // The buffer reference is retained at record time and released right after the bind.
    MTLBuffer buffer;
    NSUInteger offset;
    NSUInteger index;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetBuffer& op)
    {
        StageBinds<S>::SetBuffer(e, op.buffer, op.offset, op.index);
        op.buffer.release();
    }
};

template <Stage S> struct alignas(8) OpSetBufferOffset
{
    // Changes only the offset of a buffer already bound at index, so this record holds no object.
    NSUInteger offset;
    NSUInteger index;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetBufferOffset& op)
    {
        StageBinds<S>::SetBufferOffset(e, op.offset, op.index);
    }
};

template <Stage S> struct alignas(8) OpSetBuffers
{
    // The first slot of the bound range. After the record come count handles and then count
    // offsets; for example, range {2, 3} stores 3 handles, then 3 offsets, and binds slots 2 to 4.
    NSUInteger location;
    NSUInteger count;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetBuffers& op)
    {
        // The offsets start right after the last handle, the same layout RecordBuffers wrote. The
        // handles are released only after the encoder has taken them.
        auto* objects = reinterpret_cast<MTLBuffer*>(&op + 1);
        auto* values = reinterpret_cast<NSUInteger*>(objects + op.count);
        StageBinds<S>::SetBuffers(e, objects, values, NSRange{op.location, op.count});
        ReleaseAll(objects, op.count);
    }
};

// Single texture bind; its retained reference is released after the bind.
template <Stage S> struct alignas(8) OpSetTexture
{
    MTLTexture texture;
    NSUInteger index;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetTexture& op)
    {
        StageBinds<S>::SetTexture(e, op.texture, op.index);
        op.texture.release();
    }
};

template <Stage S> struct alignas(8) OpSetTextures
{
    // Only handles follow this record, since texture binds carry no offsets.
    NSUInteger location;
    NSUInteger count;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetTextures& op)
    {
        auto* objects = reinterpret_cast<MTLTexture*>(&op + 1);
        StageBinds<S>::SetTextures(e, objects, NSRange{op.location, op.count});
        ReleaseAll(objects, op.count);
    }
};

// Single sampler bind without LOD clamps; the retained sampler is released after the bind.
template <Stage S> struct alignas(8) OpSetSamplerState
{
    MTLSamplerState sampler;
    NSUInteger index;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetSamplerState& op)
    {
        StageBinds<S>::SetSamplerState(e, op.sampler, op.index);
        op.sampler.release();
    }
};

template <Stage S> struct alignas(8) OpSetSamplerStates
{
    // Same layout as OpSetTextures: count sampler handles inline after the record, and no other
    // data.
    NSUInteger location;
    NSUInteger count;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetSamplerStates& op)
    {
        auto* objects = reinterpret_cast<MTLSamplerState*>(&op + 1);
        StageBinds<S>::SetSamplerStates(e, objects, NSRange{op.location, op.count});
        ReleaseAll(objects, op.count);
    }
};

// The LOD-clamp variant of a single sampler bind. The two floats are replayed through the clamp
// overload of the stage's SetSamplerState.
template <Stage S> struct alignas(8) OpSetSamplerState2
{
    MTLSamplerState sampler;
    float lodMinClamp;
    float lodMaxClamp;
    NSUInteger index;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetSamplerState2& op)
    {
        StageBinds<S>::SetSamplerState(e, op.sampler, op.lodMinClamp, op.lodMaxClamp, op.index);
        op.sampler.release();
    }
};

template <Stage S> struct alignas(8) OpSetSamplerStates2
{
    // Inline data after the record: count handles, then count minimum clamps, then count maximum
    // clamps.
    NSUInteger location;
    NSUInteger count;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetSamplerStates2& op)
    {
        auto* objects = reinterpret_cast<MTLSamplerState*>(&op + 1);
        // The maximums start count floats after the minimums, so both float arrays come from this
        // one pointer.
        auto* minimums = reinterpret_cast<const float*>(objects + op.count);
        StageBinds<S>::SetSamplerStates(e, objects, minimums, minimums + op.count,
                                        NSRange{op.location, op.count});
        ReleaseAll(objects, op.count);
    }
};

// The viewport is copied by value, so there is nothing to release.
struct alignas(8) OpSetViewport
{
    MTLViewport viewport;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetViewport& op) { e.SetViewport(op.viewport); }
};

struct alignas(8) OpSetViewports
{
    // The number of MTLViewport values copied inline after the record.
    NSUInteger count;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetViewports& op)
    {
        e.SetViewports(reinterpret_cast<const MTLViewport*>(&op + 1), op.count);
    }
};

// Plain enum value copied at record time.
struct alignas(8) OpSetFrontFacingWinding
{
    MTLWinding winding;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetFrontFacingWinding& op)
    {
        e.SetFrontFacingWinding(op.winding);
    }
};

struct alignas(8) OpSetCullMode
{
    MTLCullMode mode;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetCullMode& op) { e.SetCullMode(op.mode); }
};

// The three floats are stored as given and replayed in the same bias, slope scale, clamp order.
struct alignas(8) OpSetDepthBias
{
    float bias;
    float slopeScale;
    float clamp;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetDepthBias& op)
    {
        e.SetDepthBias(op.bias, op.slopeScale, op.clamp);
    }
};

// The scissor rectangle is copied by value.
struct alignas(8) OpSetScissorRect
{
    MTLScissorRect rect;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetScissorRect& op) { e.SetScissorRect(op.rect); }
};

struct alignas(8) OpSetScissorRects
{
    // The number of MTLScissorRect values copied inline after the record.
    NSUInteger count;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetScissorRects& op)
    {
        e.SetScissorRects(reinterpret_cast<const MTLScissorRect*>(&op + 1), op.count);
    }
};

struct alignas(8) OpSetTriangleFillMode
{
    MTLTriangleFillMode mode;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetTriangleFillMode& op)
    {
        e.SetTriangleFillMode(op.mode);
    }
};

// The four blend colour components, replayed in red, green, blue, alpha order.
struct alignas(8) OpSetBlendColor
{
    float red;
    float green;
    float blue;
    float alpha;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetBlendColor& op)
    {
        e.SetBlendColor(op.red, op.green, op.blue, op.alpha);
    }
};

// Retained depth-stencil state, released after it is bound.
struct alignas(8) OpSetDepthStencilState
{
    MTLDepthStencilState state;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetDepthStencilState& op)
    {
        e.SetDepthStencilState(op.state);
        op.state.release();
    }
};

// Single reference value for both faces; OpStencilReferenceValue2 is the front/back form.
struct alignas(8) OpSetStencilReferenceValue
{
    uint32_t value;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetStencilReferenceValue& op)
    {
        e.SetStencilReferenceValue(op.value);
    }
};

// Separate front and back reference values, replayed through the two-argument overload.
struct alignas(8) OpSetStencilReferenceValue2
{
    uint32_t front;
    uint32_t back;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetStencilReferenceValue2& op)
    {
        e.SetStencilReferenceValue(op.front, op.back);
    }
};

// The visibility mode plus the byte offset where the results are written.
struct alignas(8) OpSetVisibilityResultMode
{
    MTLVisibilityResultMode mode;
    NSUInteger offset;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetVisibilityResultMode& op)
    {
        e.SetVisibilityResultMode(op.mode, op.offset);
    }
};

// Store action for one colour attachment, identified by its index.
struct alignas(8) OpSetColorStoreAction
{
    MTLStoreAction action;
    NSUInteger colorAttachmentIndex;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetColorStoreAction& op)
    {
        e.SetColorStoreAction(op.action, op.colorAttachmentIndex);
    }
};

// Depth attachment store action; a plain value with nothing to release.
struct alignas(8) OpSetDepthStoreAction
{
    MTLStoreAction action;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetDepthStoreAction& op)
    {
        e.SetDepthStoreAction(op.action);
    }
};

// Stencil attachment store action; a plain value with nothing to release.
struct alignas(8) OpSetStencilStoreAction
{
    MTLStoreAction action;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetStencilStoreAction& op)
    {
        e.SetStencilStoreAction(op.action);
    }
};

// The four-argument draw. The records suffixed 2 and 3 stand for the shorter and longer overloads,
// one record type per overload, so replay calls the same overload that was recorded.
struct alignas(8) OpDrawPrimitives
{
    MTLPrimitiveType type;
    NSUInteger vertexStart;
    NSUInteger vertexCount;
    NSUInteger instanceCount;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDrawPrimitives& op)
    {
        e.DrawPrimitives(op.type, op.vertexStart, op.vertexCount, op.instanceCount);
    }
};

// A draw without an instance count, replayed through the three-argument DrawPrimitives.
struct alignas(8) OpDrawPrimitives2
{
    MTLPrimitiveType type;
    NSUInteger vertexStart;
    NSUInteger vertexCount;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDrawPrimitives2& op)
    {
        e.DrawPrimitives(op.type, op.vertexStart, op.vertexCount);
    }
};

// Indexed draw with an instance count. The index buffer reference taken at record time is released
// after the draw.
struct alignas(8) OpDrawIndexedPrimitives
{
    MTLPrimitiveType type;
    NSUInteger indexCount;
    MTLIndexType indexType;
    MTLBuffer indexBuffer;
    NSUInteger indexBufferOffset;
    NSUInteger instanceCount;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDrawIndexedPrimitives& op)
    {
        e.DrawIndexedPrimitives(op.type, op.indexCount, op.indexType, op.indexBuffer, op.indexBufferOffset,
                                op.instanceCount);
        op.indexBuffer.release();
    }
};

// Indexed draw without an instance count; the index buffer is released after the draw.
struct alignas(8) OpDrawIndexedPrimitives2
{
    MTLPrimitiveType type;
    NSUInteger indexCount;
    MTLIndexType indexType;
    MTLBuffer indexBuffer;
    NSUInteger indexBufferOffset;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDrawIndexedPrimitives2& op)
    {
        e.DrawIndexedPrimitives(op.type, op.indexCount, op.indexType, op.indexBuffer, op.indexBufferOffset);
        op.indexBuffer.release();
    }
};

// Non-indexed draw with a base instance, replayed through the five-argument overload.
struct alignas(8) OpDrawPrimitives3
{
    MTLPrimitiveType type;
    NSUInteger vertexStart;
    NSUInteger vertexCount;
    NSUInteger instanceCount;
    NSUInteger baseInstance;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDrawPrimitives3& op)
    {
        e.DrawPrimitives(op.type, op.vertexStart, op.vertexCount, op.instanceCount, op.baseInstance);
    }
};

// The full indexed form. baseVertex is an NSInteger, the only signed field among the draw records.
struct alignas(8) OpDrawIndexedPrimitives3
{
    MTLPrimitiveType type;
    NSUInteger indexCount;
    MTLIndexType indexType;
    MTLBuffer indexBuffer;
    NSUInteger indexBufferOffset;
    NSUInteger instanceCount;
    NSInteger baseVertex;
    NSUInteger baseInstance;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDrawIndexedPrimitives3& op)
    {
        e.DrawIndexedPrimitives(op.type, op.indexCount, op.indexType, op.indexBuffer, op.indexBufferOffset,
                                op.instanceCount, op.baseVertex, op.baseInstance);
        op.indexBuffer.release();
    }
};

// Indirect draw; the retained indirect buffer is released after the draw.
struct alignas(8) OpDrawIndirectPrimitives
{
    MTLPrimitiveType type;
    MTLBuffer indirectBuffer;
    NSUInteger indirectBufferOffset;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDrawIndirectPrimitives& op)
    {
        e.DrawIndirectPrimitives(op.type, op.indirectBuffer, op.indirectBufferOffset);
        op.indirectBuffer.release();
    }
};

// Holds two buffer references, index and indirect, and releases both after the draw.
struct alignas(8) OpDrawIndexedIndirectPrimitives
{
    MTLPrimitiveType type;
    MTLIndexType indexType;
    MTLBuffer indexBuffer;
    NSUInteger indexBufferOffset;
    MTLBuffer indirectBuffer;
    NSUInteger indirectBufferOffset;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDrawIndexedIndirectPrimitives& op)
    {
        e.DrawIndexedIndirectPrimitives(op.type, op.indexType, op.indexBuffer, op.indexBufferOffset,
                                        op.indirectBuffer, op.indirectBufferOffset);
        op.indexBuffer.release();
        op.indirectBuffer.release();
    }
};

// Render-encoder fence update with its stages mask. The fence reference is released once replayed.
struct alignas(8) OpUpdateFence
{
    MTLFence fence;
    MTLRenderStages stages;

    static void Replay(CMetalImmediateCommandEncoder& e, OpUpdateFence& op)
    {
        e.UpdateFence(op.fence, op.stages);
        op.fence.release();
    }
};

// Render-encoder fence wait with its stages mask. The fence reference is released once replayed.
struct alignas(8) OpWaitForFence
{
    MTLFence fence;
    MTLRenderStages stages;

    static void Replay(CMetalImmediateCommandEncoder& e, OpWaitForFence& op)
    {
        e.WaitForFence(op.fence, op.stages);
        op.fence.release();
    }
};

// The tessellation factor buffer together with its offset and per-instance stride; the buffer is
// released after the bind.
struct alignas(8) OpSetTessellationFactorBuffer
{
    MTLBuffer buffer;
    NSUInteger offset;
    NSUInteger instanceStride;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetTessellationFactorBuffer& op)
    {
        e.SetTessellationFactorBuffer(op.buffer, op.offset, op.instanceStride);
        op.buffer.release();
    }
};

// A plain float scale, with nothing to release.
struct alignas(8) OpSetTessellationFactorScale
{
    float scale;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetTessellationFactorScale& op)
    {
        e.SetTessellationFactorScale(op.scale);
    }
};

// Patch draw holding one patch index buffer reference, released after the draw.
struct alignas(8) OpDrawPatches
{
    NSUInteger controlPoints;
    NSUInteger patchStart;
    NSUInteger patchCount;
    MTLBuffer patchIndexBuffer;
    NSUInteger patchIndexBufferOffset;
    NSUInteger instanceCount;
    NSUInteger baseInstance;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDrawPatches& op)
    {
        e.DrawPatches(op.controlPoints, op.patchStart, op.patchCount, op.patchIndexBuffer,
                      op.patchIndexBufferOffset, op.instanceCount, op.baseInstance);
        op.patchIndexBuffer.release();
    }
};

// Indexed patch draw holding two references, the patch index buffer and the control point index
// buffer, both released after the draw.
struct alignas(8) OpDrawIndexedPatches
{
    NSUInteger controlPoints;
    NSUInteger patchStart;
    NSUInteger patchCount;
    MTLBuffer patchIndexBuffer;
    NSUInteger patchIndexBufferOffset;
    MTLBuffer controlPointIndexBuffer;
    NSUInteger controlPointIndexBufferOffset;
    NSUInteger instanceCount;
    NSUInteger baseInstance;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDrawIndexedPatches& op)
    {
        e.DrawIndexedPatches(op.controlPoints, op.patchStart, op.patchCount, op.patchIndexBuffer,
                             op.patchIndexBufferOffset, op.controlPointIndexBuffer,
                             op.controlPointIndexBufferOffset, op.instanceCount, op.baseInstance);
        op.patchIndexBuffer.release();
        op.controlPointIndexBuffer.release();
    }
};

// Retained compute pipeline state, released after it is bound.
struct alignas(8) OpSetComputePipelineState
{
    MTLComputePipelineState state;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetComputePipelineState& op)
    {
        e.SetComputePipelineState(op.state);
        op.state.release();
    }
};

// Like OpSetRenderPipelineState2: a bare future pointer, not retained and not freed by replay.
struct alignas(8) OpSetComputePipelineState2
{
    CMetalFutureComputePipelineState* state;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetComputePipelineState2& op)
    {
        e.SetComputePipelineState(op.state);
    }
};

// Threadgroup memory length for one index; plain values only.
struct alignas(8) OpSetThreadgroupMemoryLength
{
    NSUInteger length;
    NSUInteger index;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetThreadgroupMemoryLength& op)
    {
        e.SetThreadgroupMemoryLength(op.length, op.index);
    }
};

// The stage-in region copied by value.
struct alignas(8) OpSetStageInRegion
{
    MTLRegion region;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetStageInRegion& op)
    {
        e.SetStageInRegion(op.region);
    }
};

// Stage-in region read from an indirect buffer; the buffer is released after the call.
struct alignas(8) OpSetStageInRegionWithIndirectBuffer
{
    MTLBuffer buffer;
    NSUInteger indirectBufferOffset;

    static void Replay(CMetalImmediateCommandEncoder& e, OpSetStageInRegionWithIndirectBuffer& op)
    {
        e.SetStageInRegionWithIndirectBuffer(op.buffer, op.indirectBufferOffset);
        op.buffer.release();
    }
};

// Grid and group sizes copied by value for a threadgroup dispatch.
struct alignas(8) OpDispatchThreadgroups
{
    MTLSize threadgroupsPerGrid;
    MTLSize threadsPerThreadgroup;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDispatchThreadgroups& op)
    {
        e.DispatchThreadgroups(op.threadgroupsPerGrid, op.threadsPerThreadgroup);
    }
};

// Indirect dispatch: the buffer reference is released after the dispatch, while the threadgroup
// size is stored by value.
struct alignas(8) OpDispatchThreadgroupsWithIndirectBuffer
{
    MTLBuffer buffer;
    NSUInteger indirectBufferOffset;
    MTLSize threadsPerThreadgroup;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDispatchThreadgroupsWithIndirectBuffer& op)
    {
        e.DispatchThreadgroupsWithIndirectBuffer(op.buffer, op.indirectBufferOffset,
                                                 op.threadsPerThreadgroup);
        op.buffer.release();
    }
};

// Compute fence update; unlike the render form, it has no stages mask.
struct alignas(8) OpComputeUpdateFence
{
    MTLFence fence;

    static void Replay(CMetalImmediateCommandEncoder& e, OpComputeUpdateFence& op)
    {
        e.ComputeUpdateFence(op.fence);
        op.fence.release();
    }
};

// Compute fence wait without a stages mask; the fence is released after replay.
struct alignas(8) OpComputeWaitForFence
{
    MTLFence fence;

    static void Replay(CMetalImmediateCommandEncoder& e, OpComputeWaitForFence& op)
    {
        e.ComputeWaitForFence(op.fence);
        op.fence.release();
    }
};

// Thread-count dispatch with both sizes stored by value.
struct alignas(8) OpDispatchThreads
{
    MTLSize threadsPerGrid;
    MTLSize threadsPerThreadgroup;

    static void Replay(CMetalImmediateCommandEncoder& e, OpDispatchThreads& op)
    {
        e.DispatchThreads(op.threadsPerGrid, op.threadsPerThreadgroup);
    }
};

// Texture-to-texture copy holding source and destination references, both released after the copy.
struct alignas(8) OpCopyFromTextureToTexture
{
    MTLTexture source;
    NSUInteger sourceSlice;
    NSUInteger sourceLevel;
    MTLOrigin sourceOrigin;
    MTLSize sourceSize;
    MTLTexture destination;
    NSUInteger destinationSlice;
    NSUInteger destinationLevel;
    MTLOrigin destinationOrigin;

    static void Replay(CMetalImmediateCommandEncoder& e, OpCopyFromTextureToTexture& op)
    {
        e.CopyFromTextureToTexture(op.source, op.sourceSlice, op.sourceLevel, op.sourceOrigin, op.sourceSize,
                                   op.destination, op.destinationSlice, op.destinationLevel,
                                   op.destinationOrigin);
        op.source.release();
        op.destination.release();
    }
};

// Buffer-to-texture copy without blit options; source buffer and destination texture are released
// after the copy.
struct alignas(8) OpCopyFromBufferToTexture
{
    MTLBuffer source;
    NSUInteger sourceOffset;
    NSUInteger sourceBytesPerRow;
    NSUInteger sourceBytesPerImage;
    MTLSize sourceSize;
    MTLTexture destination;
    NSUInteger destinationSlice;
    NSUInteger destinationLevel;
    MTLOrigin destinationOrigin;

    static void Replay(CMetalImmediateCommandEncoder& e, OpCopyFromBufferToTexture& op)
    {
        e.CopyFromBufferToTexture(op.source, op.sourceOffset, op.sourceBytesPerRow, op.sourceBytesPerImage,
                                  op.sourceSize, op.destination, op.destinationSlice, op.destinationLevel,
                                  op.destinationOrigin);
        op.source.release();
        op.destination.release();
    }
};

// The same copy with blit options, replayed through the options overload.
struct alignas(8) OpCopyFromBufferToTexture2
{
    MTLBuffer source;
    NSUInteger sourceOffset;
    NSUInteger sourceBytesPerRow;
    NSUInteger sourceBytesPerImage;
    MTLSize sourceSize;
    MTLTexture destination;
    NSUInteger destinationSlice;
    NSUInteger destinationLevel;
    MTLOrigin destinationOrigin;
    MTLBlitOption options;

    static void Replay(CMetalImmediateCommandEncoder& e, OpCopyFromBufferToTexture2& op)
    {
        e.CopyFromBufferToTexture(op.source, op.sourceOffset, op.sourceBytesPerRow, op.sourceBytesPerImage,
                                  op.sourceSize, op.destination, op.destinationSlice, op.destinationLevel,
                                  op.destinationOrigin, op.options);
        op.source.release();
        op.destination.release();
    }
};

// Texture-to-buffer copy without options; both references are released after the copy.
struct alignas(8) OpCopyFromTextureToBuffer
{
    MTLTexture source;
    NSUInteger sourceSlice;
    NSUInteger sourceLevel;
    MTLOrigin sourceOrigin;
    MTLSize sourceSize;
    MTLBuffer destination;
    NSUInteger destinationOffset;
    NSUInteger destinationBytesPerRow;
    NSUInteger destinationBytesPerImage;

    static void Replay(CMetalImmediateCommandEncoder& e, OpCopyFromTextureToBuffer& op)
    {
        e.CopyFromTextureToBuffer(op.source, op.sourceSlice, op.sourceLevel, op.sourceOrigin, op.sourceSize,
                                  op.destination, op.destinationOffset, op.destinationBytesPerRow,
                                  op.destinationBytesPerImage);
        op.source.release();
        op.destination.release();
    }
};

// The same copy with blit options, replayed through the options overload.
struct alignas(8) OpCopyFromTextureToBuffer2
{
    MTLTexture source;
    NSUInteger sourceSlice;
    NSUInteger sourceLevel;
    MTLOrigin sourceOrigin;
    MTLSize sourceSize;
    MTLBuffer destination;
    NSUInteger destinationOffset;
    NSUInteger destinationBytesPerRow;
    NSUInteger destinationBytesPerImage;
    MTLBlitOption options;

    static void Replay(CMetalImmediateCommandEncoder& e, OpCopyFromTextureToBuffer2& op)
    {
        e.CopyFromTextureToBuffer(op.source, op.sourceSlice, op.sourceLevel, op.sourceOrigin, op.sourceSize,
                                  op.destination, op.destinationOffset, op.destinationBytesPerRow,
                                  op.destinationBytesPerImage, op.options);
        op.source.release();
        op.destination.release();
    }
};

// Holds one texture reference, released after mipmap generation.
struct alignas(8) OpGenerateMipmapsForTexture
{
    MTLTexture texture;

    static void Replay(CMetalImmediateCommandEncoder& e, OpGenerateMipmapsForTexture& op)
    {
        e.GenerateMipmapsForTexture(op.texture);
        op.texture.release();
    }
};

// The range is stored as two integers and rebuilt as an NSRange at replay.
struct alignas(8) OpFillBuffer
{
    MTLBuffer buffer;
    NSUInteger rangeLocation;
    NSUInteger rangeLength;
    uint8_t value;

    static void Replay(CMetalImmediateCommandEncoder& e, OpFillBuffer& op)
    {
        e.FillBuffer(op.buffer, NSRange{op.rangeLocation, op.rangeLength}, op.value);
        op.buffer.release();
    }
};

// Buffer-to-buffer copy holding two references, released after the copy.
struct alignas(8) OpCopyFromBufferToBuffer
{
    MTLBuffer source;
    NSUInteger sourceOffset;
    MTLBuffer destination;
    NSUInteger destinationOffset;
    NSUInteger size;

    static void Replay(CMetalImmediateCommandEncoder& e, OpCopyFromBufferToBuffer& op)
    {
        e.CopyFromBufferToBuffer(op.source, op.sourceOffset, op.destination, op.destinationOffset, op.size);
        op.source.release();
        op.destination.release();
    }
};

// Blit fence update; the fence is released after replay.
struct alignas(8) OpBlitUpdateFence
{
    MTLFence fence;

    static void Replay(CMetalImmediateCommandEncoder& e, OpBlitUpdateFence& op)
    {
        e.BlitUpdateFence(op.fence);
        op.fence.release();
    }
};

// Blit fence wait; the fence is released after replay.
struct alignas(8) OpBlitWaitForFence
{
    MTLFence fence;

    static void Replay(CMetalImmediateCommandEncoder& e, OpBlitWaitForFence& op)
    {
        e.BlitWaitForFence(op.fence);
        op.fence.release();
    }
};

// The command buffer reference is retained at record time and released after the immediate encoder
// has been handed the buffer.
struct alignas(8) OpAssignCommandBuffer
{
    MTLCommandBuffer buffer;

    static void Replay(CMetalImmediateCommandEncoder& e, OpAssignCommandBuffer& op)
    {
        e.AssignCommandBuffer(op.buffer);
        op.buffer.release();
    }
};

// Payload-free commit of the command buffer assigned earlier in the stream.
struct OpCommitCommandBuffer
{
    static void Replay(CMetalImmediateCommandEncoder& e, OpCommitCommandBuffer&) { e.CommitCommandBuffer(); }
};

// The descriptor is copied to the heap because the caller passes only a reference. Replay begins
// the encoder from the copy and then deletes it.
struct alignas(8) OpBeginRenderEncoder
{
    MTLRenderPassDescriptor* descriptor;

    static void Replay(CMetalImmediateCommandEncoder& e, OpBeginRenderEncoder& op)
    {
        e.BeginRenderEncoder(*op.descriptor);
        delete op.descriptor;
    }
};

// Serial and concurrent compute encoders are separate payload-free records, so the flag is carried
// by the record type rather than by stored data.
struct OpBeginComputeEncoderSerial
{
    static void Replay(CMetalImmediateCommandEncoder& e, OpBeginComputeEncoderSerial&)
    {
        e.BeginComputeEncoder(false);
    }
};
// Concurrent counterpart of OpBeginComputeEncoderSerial.
struct OpBeginComputeEncoderConcurrent
{
    static void Replay(CMetalImmediateCommandEncoder& e, OpBeginComputeEncoderConcurrent&)
    {
        e.BeginComputeEncoder(true);
    }
};

// Payload-free start of a blit encoder.
struct OpBeginBlitEncoder
{
    static void Replay(CMetalImmediateCommandEncoder& e, OpBeginBlitEncoder&) { e.BeginBlitEncoder(); }
};

// The handler is moved into a heap holder at record time. Replay moves it on to the encoder and
// deletes the emptied holder.
struct alignas(8) OpAddCompletedHandler
{
    MTLCommandBuffer::Handler* handler;

    static void Replay(CMetalImmediateCommandEncoder& e, OpAddCompletedHandler& op)
    {
        e.AddCompletedHandler(std::move(*op.handler));
        delete op.handler;
    }
};

// Same ownership as OpAddCompletedHandler, but for the scheduled handler.
struct alignas(8) OpAddScheduledHandler
{
    MTLCommandBuffer::Handler* handler;

    static void Replay(CMetalImmediateCommandEncoder& e, OpAddScheduledHandler& op)
    {
        e.AddScheduledHandler(std::move(*op.handler));
        delete op.handler;
    }
};

// Retained drawable, released after the present is encoded.
struct alignas(8) OpPresentDrawable
{
    CAMetalDrawable drawable;

    static void Replay(CMetalImmediateCommandEncoder& e, OpPresentDrawable& op)
    {
        e.PresentDrawable(op.drawable);
        op.drawable.release();
    }
};

// Drawable plus the minimum duration in seconds; the drawable is released after replay.
struct alignas(8) OpPresentDrawableAfterMinimumDuration
{
    CAMetalDrawable drawable;
    double seconds;

    static void Replay(CMetalImmediateCommandEncoder& e, OpPresentDrawableAfterMinimumDuration& op)
    {
        e.PresentDrawableAfterMinimumDuration(op.drawable, op.seconds);
        op.drawable.release();
    }
};

// Holds the batch pointer without owning it. Replay hands the batch to EncodeAndDiscardBatch on
// the immediate encoder.
struct alignas(8) OpEncodeAndDiscardBatch
{
    CMetalCommandBatch* batch;

    static void Replay(CMetalImmediateCommandEncoder& e, OpEncodeAndDiscardBatch& op)
    {
        e.EncodeAndDiscardBatch(op.batch);
    }
};
} // namespace CMetalRecordedCommands

// Records every operation through the derived class, which provides the space:
//   template <class Op> void* BeginCommand(size_t dataBytes); // null when the command can never fit
//   void EndCommand(bool wake);
// Operations Metal ignores record nothing; WaitUntilCompleted is the derived class's.
template <class Derived> class CMetalCommandRecorder : public IMetalCommandBufferEncoder
{
  public:
    // Answers from mKind, the state the recorded stream will leave once replayed, so no replay is
    // needed to know it.
    EncodingState GetEncodingState() const override { return mKind; }

    void SetDepthClipMode(MTLDepthClipMode) override {}
    void TextureBarrier() override {}
    void DrawIndirectPatches(NSUInteger, MTLBuffer, NSUInteger, MTLBuffer, NSUInteger) override {}
    void DrawIndexedIndirectPatches(NSUInteger, MTLBuffer, NSUInteger, MTLBuffer, NSUInteger, MTLBuffer,
                                    NSUInteger) override
    {
    }
    void SynchronizeResource(MTLTexture) override {}
    void SynchronizeTexture(MTLTexture, NSUInteger, NSUInteger) override {}

    // Record reserves space and placement-constructs the record, the label is heap-copied into it,
    // and EndCommand(false) completes the command. Every recording method follows this begin,
    // fill, end order.
    void SetLabel(const std::string& label) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetLabel>();
        op->label = new std::string(label);
        Self().EndCommand(false);
    }

    // Payload-free commands reserve zero data bytes and construct no record. After an encoder
    // ends, the stream has a command buffer but no open encoder.
    void EndEncoding() override
    {
        Self().template BeginCommand<CMetalRecordedCommands::OpEndEncoding>(0);
        Self().EndCommand(false);
        mKind = kStateBuffer;
    }

    void InsertDebugSignpost(const std::string& label) override
    {
        auto* op = Record<CMetalRecordedCommands::OpInsertDebugSignpost>();
        op->label = new std::string(label);
        Self().EndCommand(false);
    }

    void PushDebugGroupToEncoder(const std::string& label) override
    {
        auto* op = Record<CMetalRecordedCommands::OpPushDebugGroupToEncoder>();
        op->label = new std::string(label);
        Self().EndCommand(false);
    }

    // Zero-byte command; nothing is constructed because the record has no fields.
    void PopDebugGroupFromEncoder() override
    {
        Self().template BeginCommand<CMetalRecordedCommands::OpPopDebugGroupFromEncoder>(0);
        Self().EndCommand(false);
    }

    void PushDebugGroupToBuffer(const std::string& label) override
    {
        auto* op = Record<CMetalRecordedCommands::OpPushDebugGroupToBuffer>();
        op->label = new std::string(label);
        Self().EndCommand(false);
    }

    void PopDebugGroupFromBuffer() override
    {
        Self().template BeginCommand<CMetalRecordedCommands::OpPopDebugGroupFromBuffer>(0);
        Self().EndCommand(false);
    }

    // retain gives the record its own reference, which keeps the state alive until replay releases
    // it.
    void SetRenderPipelineState(MTLRenderPipelineState state) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetRenderPipelineState>();
        op->state = state.retain();
        Self().EndCommand(false);
    }

    // The future is stored as a bare pointer, and no reference is taken.
    void SetRenderPipelineState(CMetalFutureRenderPipelineState* state) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetRenderPipelineState2>();
        op->state = state;
        Self().EndCommand(false);
    }

    // Vertex binds delegate to the stage-templated recorders below; the fragment and compute binds
    // do the same with their own Stage value.
    void SetVertexBytes(const void* bytes, NSUInteger length, NSUInteger index) override
    {
        RecordBytes<Stage::Vertex>(bytes, length, index);
    }
    void SetVertexBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) override
    {
        RecordBuffer<Stage::Vertex>(buffer, offset, index);
    }
    void SetVertexBufferOffset(NSUInteger offset, NSUInteger index) override
    {
        RecordBufferOffset<Stage::Vertex>(offset, index);
    }
    void SetVertexBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) override
    {
        RecordBuffers<Stage::Vertex>(buffers, offsets, range);
    }
    void SetVertexTexture(MTLTexture texture, NSUInteger index) override
    {
        RecordTexture<Stage::Vertex>(texture, index);
    }
    void SetVertexTextures(const MTLTexture* textures, NSRange range) override
    {
        RecordTextures<Stage::Vertex>(textures, range);
    }
    void SetVertexSamplerState(MTLSamplerState sampler, NSUInteger index) override
    {
        RecordSamplerState<Stage::Vertex>(sampler, index);
    }
    void SetVertexSamplerStates(const MTLSamplerState* samplers, NSRange range) override
    {
        RecordSamplerStates<Stage::Vertex>(samplers, range);
    }
    // The clamp overload records OpSetSamplerState2, a distinct record type from the plain sampler
    // bind.
    void SetVertexSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                               NSUInteger index) override
    {
        RecordSamplerState<Stage::Vertex>(sampler, lodMinClamp, lodMaxClamp, index);
    }
    void SetVertexSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                                const float* lodMaxClamps, NSRange range) override
    {
        RecordSamplerStates<Stage::Vertex>(samplers, lodMinClamps, lodMaxClamps, range);
    }

    void SetViewport(MTLViewport viewport) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetViewport>();
        op->viewport = viewport;
        Self().EndCommand(false);
    }

    // The viewports are copied inline after the record. When the derived class reports that the
    // command can never fit, the call records nothing.
    void SetViewports(const MTLViewport* viewports, NSUInteger count) override
    {
        auto* op = RecordWithData<CMetalRecordedCommands::OpSetViewports>(sizeof(MTLViewport) * count);
        if (op == nullptr)
            return;
        op->count = count;
        // The copy is skipped for a zero count, where viewports may be null.
        if (count != 0)
            std::memcpy(op + 1, viewports, sizeof(MTLViewport) * count);
        Self().EndCommand(false);
    }

    void SetFrontFacingWinding(MTLWinding winding) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetFrontFacingWinding>();
        op->winding = winding;
        Self().EndCommand(false);
    }

    void SetCullMode(MTLCullMode mode) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetCullMode>();
        op->mode = mode;
        Self().EndCommand(false);
    }

    void SetDepthBias(float bias, float slopeScale, float clamp) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetDepthBias>();
        op->bias = bias;
        op->slopeScale = slopeScale;
        op->clamp = clamp;
        Self().EndCommand(false);
    }

    void SetScissorRect(MTLScissorRect rect) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetScissorRect>();
        op->rect = rect;
        Self().EndCommand(false);
    }

    // Same pattern as SetViewports: an inline copy, dropped when it can never fit.
    void SetScissorRects(const MTLScissorRect* rects, NSUInteger count) override
    {
        auto* op = RecordWithData<CMetalRecordedCommands::OpSetScissorRects>(sizeof(MTLScissorRect) * count);
        if (op == nullptr)
            return;
        op->count = count;
        if (count != 0)
            std::memcpy(op + 1, rects, sizeof(MTLScissorRect) * count);
        Self().EndCommand(false);
    }

    void SetTriangleFillMode(MTLTriangleFillMode mode) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetTriangleFillMode>();
        op->mode = mode;
        Self().EndCommand(false);
    }

    // Fragment binds delegate to the same stage-templated recorders as the vertex ones.
    void SetFragmentBytes(const void* bytes, NSUInteger length, NSUInteger index) override
    {
        RecordBytes<Stage::Fragment>(bytes, length, index);
    }
    void SetFragmentBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) override
    {
        RecordBuffer<Stage::Fragment>(buffer, offset, index);
    }
    void SetFragmentBufferOffset(NSUInteger offset, NSUInteger index) override
    {
        RecordBufferOffset<Stage::Fragment>(offset, index);
    }
    void SetFragmentBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) override
    {
        RecordBuffers<Stage::Fragment>(buffers, offsets, range);
    }
    void SetFragmentTexture(MTLTexture texture, NSUInteger index) override
    {
        RecordTexture<Stage::Fragment>(texture, index);
    }
    void SetFragmentTextures(const MTLTexture* textures, NSRange range) override
    {
        RecordTextures<Stage::Fragment>(textures, range);
    }
    void SetFragmentSamplerState(MTLSamplerState sampler, NSUInteger index) override
    {
        RecordSamplerState<Stage::Fragment>(sampler, index);
    }
    void SetFragmentSamplerStates(const MTLSamplerState* samplers, NSRange range) override
    {
        RecordSamplerStates<Stage::Fragment>(samplers, range);
    }
    void SetFragmentSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                                 NSUInteger index) override
    {
        RecordSamplerState<Stage::Fragment>(sampler, lodMinClamp, lodMaxClamp, index);
    }
    void SetFragmentSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                                  const float* lodMaxClamps, NSRange range) override
    {
        RecordSamplerStates<Stage::Fragment>(samplers, lodMinClamps, lodMaxClamps, range);
    }

    void SetBlendColor(float red, float green, float blue, float alpha) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetBlendColor>();
        op->red = red;
        op->green = green;
        op->blue = blue;
        op->alpha = alpha;
        Self().EndCommand(false);
    }

    // The state is retained so the record keeps it alive until replay.
    void SetDepthStencilState(MTLDepthStencilState state) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetDepthStencilState>();
        op->state = state.retain();
        Self().EndCommand(false);
    }

    void SetStencilReferenceValue(uint32_t value) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetStencilReferenceValue>();
        op->value = value;
        Self().EndCommand(false);
    }

    void SetStencilReferenceValue(uint32_t front, uint32_t back) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetStencilReferenceValue2>();
        op->front = front;
        op->back = back;
        Self().EndCommand(false);
    }

    void SetVisibilityResultMode(MTLVisibilityResultMode mode, NSUInteger offset) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetVisibilityResultMode>();
        op->mode = mode;
        op->offset = offset;
        Self().EndCommand(false);
    }

    void SetColorStoreAction(MTLStoreAction action, NSUInteger colorAttachmentIndex) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetColorStoreAction>();
        op->action = action;
        op->colorAttachmentIndex = colorAttachmentIndex;
        Self().EndCommand(false);
    }

    void SetDepthStoreAction(MTLStoreAction action) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetDepthStoreAction>();
        op->action = action;
        Self().EndCommand(false);
    }

    void SetStencilStoreAction(MTLStoreAction action) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetStencilStoreAction>();
        op->action = action;
        Self().EndCommand(false);
    }

    // Each draw overload writes its own record type, so replay calls the matching overload with
    // the same arguments.
    void DrawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount,
                        NSUInteger instanceCount) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDrawPrimitives>();
        op->type = type;
        op->vertexStart = vertexStart;
        op->vertexCount = vertexCount;
        op->instanceCount = instanceCount;
        Self().EndCommand(false);
    }

    void DrawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDrawPrimitives2>();
        op->type = type;
        op->vertexStart = vertexStart;
        op->vertexCount = vertexCount;
        Self().EndCommand(false);
    }

    // The index buffer is retained here and released by the record's replay.
    void DrawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                               MTLBuffer indexBuffer, NSUInteger indexBufferOffset,
                               NSUInteger instanceCount) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDrawIndexedPrimitives>();
        op->type = type;
        op->indexCount = indexCount;
        op->indexType = indexType;
        op->indexBuffer = indexBuffer.retain();
        op->indexBufferOffset = indexBufferOffset;
        op->instanceCount = instanceCount;
        Self().EndCommand(false);
    }

    void DrawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                               MTLBuffer indexBuffer, NSUInteger indexBufferOffset) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDrawIndexedPrimitives2>();
        op->type = type;
        op->indexCount = indexCount;
        op->indexType = indexType;
        op->indexBuffer = indexBuffer.retain();
        op->indexBufferOffset = indexBufferOffset;
        Self().EndCommand(false);
    }

    void DrawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount,
                        NSUInteger instanceCount, NSUInteger baseInstance) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDrawPrimitives3>();
        op->type = type;
        op->vertexStart = vertexStart;
        op->vertexCount = vertexCount;
        op->instanceCount = instanceCount;
        op->baseInstance = baseInstance;
        Self().EndCommand(false);
    }

    // The full indexed form records every argument, including the signed baseVertex.
    void DrawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                               MTLBuffer indexBuffer, NSUInteger indexBufferOffset, NSUInteger instanceCount,
                               NSInteger baseVertex, NSUInteger baseInstance) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDrawIndexedPrimitives3>();
        op->type = type;
        op->indexCount = indexCount;
        op->indexType = indexType;
        op->indexBuffer = indexBuffer.retain();
        op->indexBufferOffset = indexBufferOffset;
        op->instanceCount = instanceCount;
        op->baseVertex = baseVertex;
        op->baseInstance = baseInstance;
        Self().EndCommand(false);
    }

    void DrawIndirectPrimitives(MTLPrimitiveType type, MTLBuffer indirectBuffer,
                                NSUInteger indirectBufferOffset) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDrawIndirectPrimitives>();
        op->type = type;
        op->indirectBuffer = indirectBuffer.retain();
        op->indirectBufferOffset = indirectBufferOffset;
        Self().EndCommand(false);
    }

    // Both buffers are retained separately; replay releases each one.
    void DrawIndexedIndirectPrimitives(MTLPrimitiveType type, MTLIndexType indexType, MTLBuffer indexBuffer,
                                       NSUInteger indexBufferOffset, MTLBuffer indirectBuffer,
                                       NSUInteger indirectBufferOffset) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDrawIndexedIndirectPrimitives>();
        op->type = type;
        op->indexType = indexType;
        op->indexBuffer = indexBuffer.retain();
        op->indexBufferOffset = indexBufferOffset;
        op->indirectBuffer = indirectBuffer.retain();
        op->indirectBufferOffset = indirectBufferOffset;
        Self().EndCommand(false);
    }

    // Fence and stages are recorded for a render fence update; the fence is retained until replay.
    void UpdateFence(MTLFence fence, MTLRenderStages stages) override
    {
        auto* op = Record<CMetalRecordedCommands::OpUpdateFence>();
        op->fence = fence.retain();
        op->stages = stages;
        Self().EndCommand(false);
    }

    void WaitForFence(MTLFence fence, MTLRenderStages stages) override
    {
        auto* op = Record<CMetalRecordedCommands::OpWaitForFence>();
        op->fence = fence.retain();
        op->stages = stages;
        Self().EndCommand(false);
    }

    // The factor buffer is retained along with its offset and stride.
    void SetTessellationFactorBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger instanceStride) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetTessellationFactorBuffer>();
        op->buffer = buffer.retain();
        op->offset = offset;
        op->instanceStride = instanceStride;
        Self().EndCommand(false);
    }

    void SetTessellationFactorScale(float scale) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetTessellationFactorScale>();
        op->scale = scale;
        Self().EndCommand(false);
    }

    void DrawPatches(NSUInteger controlPoints, NSUInteger patchStart, NSUInteger patchCount,
                     MTLBuffer patchIndexBuffer, NSUInteger patchIndexBufferOffset, NSUInteger instanceCount,
                     NSUInteger baseInstance) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDrawPatches>();
        op->controlPoints = controlPoints;
        op->patchStart = patchStart;
        op->patchCount = patchCount;
        op->patchIndexBuffer = patchIndexBuffer.retain();
        op->patchIndexBufferOffset = patchIndexBufferOffset;
        op->instanceCount = instanceCount;
        op->baseInstance = baseInstance;
        Self().EndCommand(false);
    }

    // Two buffers are retained, the patch index buffer and the control point index buffer.
    void DrawIndexedPatches(NSUInteger controlPoints, NSUInteger patchStart, NSUInteger patchCount,
                            MTLBuffer patchIndexBuffer, NSUInteger patchIndexBufferOffset,
                            MTLBuffer controlPointIndexBuffer, NSUInteger controlPointIndexBufferOffset,
                            NSUInteger instanceCount, NSUInteger baseInstance) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDrawIndexedPatches>();
        op->controlPoints = controlPoints;
        op->patchStart = patchStart;
        op->patchCount = patchCount;
        op->patchIndexBuffer = patchIndexBuffer.retain();
        op->patchIndexBufferOffset = patchIndexBufferOffset;
        op->controlPointIndexBuffer = controlPointIndexBuffer.retain();
        op->controlPointIndexBufferOffset = controlPointIndexBufferOffset;
        op->instanceCount = instanceCount;
        op->baseInstance = baseInstance;
        Self().EndCommand(false);
    }

    void SetComputePipelineState(MTLComputePipelineState state) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetComputePipelineState>();
        op->state = state.retain();
        Self().EndCommand(false);
    }

    // As with the render future, only the pointer is stored.
    void SetComputePipelineState(CMetalFutureComputePipelineState* state) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetComputePipelineState2>();
        op->state = state;
        Self().EndCommand(false);
    }

    // Compute binds use the Compute stage, whose forwarding calls the unprefixed encoder methods.
    void SetBytes(const void* bytes, NSUInteger length, NSUInteger index) override
    {
        RecordBytes<Stage::Compute>(bytes, length, index);
    }
    void SetBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index) override
    {
        RecordBuffer<Stage::Compute>(buffer, offset, index);
    }
    void SetBufferOffset(NSUInteger offset, NSUInteger index) override
    {
        RecordBufferOffset<Stage::Compute>(offset, index);
    }
    void SetBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, NSRange range) override
    {
        RecordBuffers<Stage::Compute>(buffers, offsets, range);
    }
    void SetTexture(MTLTexture texture, NSUInteger index) override
    {
        RecordTexture<Stage::Compute>(texture, index);
    }
    void SetTextures(const MTLTexture* textures, NSRange range) override
    {
        RecordTextures<Stage::Compute>(textures, range);
    }
    void SetSamplerState(MTLSamplerState sampler, NSUInteger index) override
    {
        RecordSamplerState<Stage::Compute>(sampler, index);
    }
    void SetSamplerStates(const MTLSamplerState* samplers, NSRange range) override
    {
        RecordSamplerStates<Stage::Compute>(samplers, range);
    }
    void SetSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp,
                         NSUInteger index) override
    {
        RecordSamplerState<Stage::Compute>(sampler, lodMinClamp, lodMaxClamp, index);
    }
    void SetSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                          const float* lodMaxClamps, NSRange range) override
    {
        RecordSamplerStates<Stage::Compute>(samplers, lodMinClamps, lodMaxClamps, range);
    }

    void SetThreadgroupMemoryLength(NSUInteger length, NSUInteger index) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetThreadgroupMemoryLength>();
        op->length = length;
        op->index = index;
        Self().EndCommand(false);
    }

    void SetStageInRegion(MTLRegion region) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetStageInRegion>();
        op->region = region;
        Self().EndCommand(false);
    }

    // The indirect buffer is retained until replay.
    void SetStageInRegionWithIndirectBuffer(MTLBuffer buffer, NSUInteger indirectBufferOffset) override
    {
        auto* op = Record<CMetalRecordedCommands::OpSetStageInRegionWithIndirectBuffer>();
        op->buffer = buffer.retain();
        op->indirectBufferOffset = indirectBufferOffset;
        Self().EndCommand(false);
    }

    void DispatchThreadgroups(MTLSize threadgroupsPerGrid, MTLSize threadsPerThreadgroup) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDispatchThreadgroups>();
        op->threadgroupsPerGrid = threadgroupsPerGrid;
        op->threadsPerThreadgroup = threadsPerThreadgroup;
        Self().EndCommand(false);
    }

    // The indirect buffer is retained, and the threadgroup size is copied.
    void DispatchThreadgroupsWithIndirectBuffer(MTLBuffer buffer, NSUInteger indirectBufferOffset,
                                                MTLSize threadsPerThreadgroup) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDispatchThreadgroupsWithIndirectBuffer>();
        op->buffer = buffer.retain();
        op->indirectBufferOffset = indirectBufferOffset;
        op->threadsPerThreadgroup = threadsPerThreadgroup;
        Self().EndCommand(false);
    }

    void ComputeUpdateFence(MTLFence fence) override
    {
        auto* op = Record<CMetalRecordedCommands::OpComputeUpdateFence>();
        op->fence = fence.retain();
        Self().EndCommand(false);
    }

    void ComputeWaitForFence(MTLFence fence) override
    {
        auto* op = Record<CMetalRecordedCommands::OpComputeWaitForFence>();
        op->fence = fence.retain();
        Self().EndCommand(false);
    }

    void DispatchThreads(MTLSize threadsPerGrid, MTLSize threadsPerThreadgroup) override
    {
        auto* op = Record<CMetalRecordedCommands::OpDispatchThreads>();
        op->threadsPerGrid = threadsPerGrid;
        op->threadsPerThreadgroup = threadsPerThreadgroup;
        Self().EndCommand(false);
    }

    // Both textures are retained, so each stays alive until replay releases it after the copy.
    void CopyFromTextureToTexture(MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel,
                                  MTLOrigin sourceOrigin, MTLSize sourceSize, MTLTexture destination,
                                  NSUInteger destinationSlice, NSUInteger destinationLevel,
                                  MTLOrigin destinationOrigin) override
    {
        auto* op = Record<CMetalRecordedCommands::OpCopyFromTextureToTexture>();
        op->source = source.retain();
        op->sourceSlice = sourceSlice;
        op->sourceLevel = sourceLevel;
        op->sourceOrigin = sourceOrigin;
        op->sourceSize = sourceSize;
        op->destination = destination.retain();
        op->destinationSlice = destinationSlice;
        op->destinationLevel = destinationLevel;
        op->destinationOrigin = destinationOrigin;
        Self().EndCommand(false);
    }

    void CopyFromBufferToTexture(MTLBuffer source, NSUInteger sourceOffset, NSUInteger sourceBytesPerRow,
                                 NSUInteger sourceBytesPerImage, MTLSize sourceSize, MTLTexture destination,
                                 NSUInteger destinationSlice, NSUInteger destinationLevel,
                                 MTLOrigin destinationOrigin) override
    {
        auto* op = Record<CMetalRecordedCommands::OpCopyFromBufferToTexture>();
        op->source = source.retain();
        op->sourceOffset = sourceOffset;
        op->sourceBytesPerRow = sourceBytesPerRow;
        op->sourceBytesPerImage = sourceBytesPerImage;
        op->sourceSize = sourceSize;
        op->destination = destination.retain();
        op->destinationSlice = destinationSlice;
        op->destinationLevel = destinationLevel;
        op->destinationOrigin = destinationOrigin;
        Self().EndCommand(false);
    }

    // The options variant records a separate type so replay reaches the options overload.
    void CopyFromBufferToTexture(MTLBuffer source, NSUInteger sourceOffset, NSUInteger sourceBytesPerRow,
                                 NSUInteger sourceBytesPerImage, MTLSize sourceSize, MTLTexture destination,
                                 NSUInteger destinationSlice, NSUInteger destinationLevel,
                                 MTLOrigin destinationOrigin, MTLBlitOption options) override
    {
        auto* op = Record<CMetalRecordedCommands::OpCopyFromBufferToTexture2>();
        op->source = source.retain();
        op->sourceOffset = sourceOffset;
        op->sourceBytesPerRow = sourceBytesPerRow;
        op->sourceBytesPerImage = sourceBytesPerImage;
        op->sourceSize = sourceSize;
        op->destination = destination.retain();
        op->destinationSlice = destinationSlice;
        op->destinationLevel = destinationLevel;
        op->destinationOrigin = destinationOrigin;
        op->options = options;
        Self().EndCommand(false);
    }

    void CopyFromTextureToBuffer(MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel,
                                 MTLOrigin sourceOrigin, MTLSize sourceSize, MTLBuffer destination,
                                 NSUInteger destinationOffset, NSUInteger destinationBytesPerRow,
                                 NSUInteger destinationBytesPerImage) override
    {
        auto* op = Record<CMetalRecordedCommands::OpCopyFromTextureToBuffer>();
        op->source = source.retain();
        op->sourceSlice = sourceSlice;
        op->sourceLevel = sourceLevel;
        op->sourceOrigin = sourceOrigin;
        op->sourceSize = sourceSize;
        op->destination = destination.retain();
        op->destinationOffset = destinationOffset;
        op->destinationBytesPerRow = destinationBytesPerRow;
        op->destinationBytesPerImage = destinationBytesPerImage;
        Self().EndCommand(false);
    }

    // The options variant of the texture-to-buffer copy uses its own record type.
    void CopyFromTextureToBuffer(MTLTexture source, NSUInteger sourceSlice, NSUInteger sourceLevel,
                                 MTLOrigin sourceOrigin, MTLSize sourceSize, MTLBuffer destination,
                                 NSUInteger destinationOffset, NSUInteger destinationBytesPerRow,
                                 NSUInteger destinationBytesPerImage, MTLBlitOption options) override
    {
        auto* op = Record<CMetalRecordedCommands::OpCopyFromTextureToBuffer2>();
        op->source = source.retain();
        op->sourceSlice = sourceSlice;
        op->sourceLevel = sourceLevel;
        op->sourceOrigin = sourceOrigin;
        op->sourceSize = sourceSize;
        op->destination = destination.retain();
        op->destinationOffset = destinationOffset;
        op->destinationBytesPerRow = destinationBytesPerRow;
        op->destinationBytesPerImage = destinationBytesPerImage;
        op->options = options;
        Self().EndCommand(false);
    }

    void GenerateMipmapsForTexture(MTLTexture texture) override
    {
        auto* op = Record<CMetalRecordedCommands::OpGenerateMipmapsForTexture>();
        op->texture = texture.retain();
        Self().EndCommand(false);
    }

    // The NSRange is split into two integers for storage in the record.
    void FillBuffer(MTLBuffer buffer, NSRange range, uint8_t value) override
    {
        auto* op = Record<CMetalRecordedCommands::OpFillBuffer>();
        op->buffer = buffer.retain();
        op->rangeLocation = range.location;
        op->rangeLength = range.length;
        op->value = value;
        Self().EndCommand(false);
    }

    void CopyFromBufferToBuffer(MTLBuffer source, NSUInteger sourceOffset, MTLBuffer destination,
                                NSUInteger destinationOffset, NSUInteger size) override
    {
        auto* op = Record<CMetalRecordedCommands::OpCopyFromBufferToBuffer>();
        op->source = source.retain();
        op->sourceOffset = sourceOffset;
        op->destination = destination.retain();
        op->destinationOffset = destinationOffset;
        op->size = size;
        Self().EndCommand(false);
    }

    void BlitUpdateFence(MTLFence fence) override
    {
        auto* op = Record<CMetalRecordedCommands::OpBlitUpdateFence>();
        op->fence = fence.retain();
        Self().EndCommand(false);
    }

    void BlitWaitForFence(MTLFence fence) override
    {
        auto* op = Record<CMetalRecordedCommands::OpBlitWaitForFence>();
        op->fence = fence.retain();
        Self().EndCommand(false);
    }

    // Assigning a command buffer puts the stream into the buffer state, with no encoder open.
    void AssignCommandBuffer(MTLCommandBuffer buffer) override
    {
        auto* op = Record<CMetalRecordedCommands::OpAssignCommandBuffer>();
        op->buffer = buffer.retain();
        Self().EndCommand(false);
        mKind = kStateBuffer;
    }

    // One of the two calls here that pass true to EndCommand. After the commit the stream has no
    // command buffer.
    void CommitCommandBuffer() override
    {
        Self().template BeginCommand<CMetalRecordedCommands::OpCommitCommandBuffer>(0);
        Self().EndCommand(true);
        mKind = kStateNoBuffer;
    }

    // Returns this object as the render encoder, so later render calls made through it are
    // recorded too. The descriptor is heap-copied because only a reference is passed.
    IMetalRenderCommandEncoder* BeginRenderEncoder(const MTLRenderPassDescriptor& descriptor) override
    {
        auto* op = Record<CMetalRecordedCommands::OpBeginRenderEncoder>();
        op->descriptor = new MTLRenderPassDescriptor(descriptor);
        Self().EndCommand(false);
        mKind = kStateRender;
        return this;
    }

    // The concurrent flag chooses between two payload-free record types; either way this object is
    // returned as the compute encoder.
    IMetalComputeCommandEncoder* BeginComputeEncoder(bool concurrent) override
    {
        if (concurrent)
            Self().template BeginCommand<CMetalRecordedCommands::OpBeginComputeEncoderConcurrent>(0);
        else
            Self().template BeginCommand<CMetalRecordedCommands::OpBeginComputeEncoderSerial>(0);
        Self().EndCommand(false);
        mKind = kStateCompute;
        return this;
    }

    // Returns this object as the blit encoder after recording the payload-free begin.
    IMetalBlitCommandEncoder* BeginBlitEncoder() override
    {
        Self().template BeginCommand<CMetalRecordedCommands::OpBeginBlitEncoder>(0);
        Self().EndCommand(false);
        mKind = kStateBlit;
        return this;
    }

    // The handler is moved into a heap holder owned by the record until replay.
    void AddCompletedHandler(MTLCommandBuffer::Handler handler) override
    {
        auto* op = Record<CMetalRecordedCommands::OpAddCompletedHandler>();
        op->handler = new MTLCommandBuffer::Handler(std::move(handler));
        Self().EndCommand(false);
    }

    void AddScheduledHandler(MTLCommandBuffer::Handler handler) override
    {
        auto* op = Record<CMetalRecordedCommands::OpAddScheduledHandler>();
        op->handler = new MTLCommandBuffer::Handler(std::move(handler));
        Self().EndCommand(false);
    }

    // The drawable is retained so it stays alive until the present is replayed.
    void PresentDrawable(CAMetalDrawable drawable) override
    {
        auto* op = Record<CMetalRecordedCommands::OpPresentDrawable>();
        op->drawable = drawable.retain();
        Self().EndCommand(false);
    }

    void PresentDrawableAfterMinimumDuration(CAMetalDrawable drawable, double seconds) override
    {
        auto* op = Record<CMetalRecordedCommands::OpPresentDrawableAfterMinimumDuration>();
        op->drawable = drawable.retain();
        op->seconds = seconds;
        Self().EndCommand(false);
    }

    void EncodeAndDiscardBatch(CMetalCommandBatch* batch) override
    {
        // Read first: once posted, the batch may be replayed and back in its pool.
        const EncodingState kind = CMetalRecordedKindOf(*batch);
        // Wake is true here, as for a commit. mKind takes the kind read from the batch, so the
        // recorder's state follows whatever the batch's stream leaves.
        auto* op = Record<CMetalRecordedCommands::OpEncodeAndDiscardBatch>();
        op->batch = batch;
        Self().EndCommand(true);
        mKind = kind;
    }

  protected:
    // Starts with no command buffer. In this class it changes only on begin, end, assign, commit
    // and batch calls.
    EncodingState mKind = kStateNoBuffer;

  private:
    using Stage = CMetalRecordedCommands::Stage;

    // Static downcast for the curiously recurring template pattern, so BeginCommand and EndCommand
    // resolve at compile time in Derived.
    Derived& Self() { return static_cast<Derived&>(*this); }

    // The record of an operation, in space of its command.
    template <class Op> Op* Record() { return new (Self().template BeginCommand<Op>(sizeof(Op))) Op; }
    // The record of an operation followed by `dataBytes` of its own, or null when the command can never fit.
    template <class Op> Op* RecordWithData(size_t dataBytes)
    {
        // The size requested covers the record plus its inline data; for example, 3 viewports ask
        // for sizeof(OpSetViewports) + 3 * sizeof(MTLViewport).
        void* memory = Self().template BeginCommand<Op>(sizeof(Op) + dataBytes);
        return memory != nullptr ? new (memory) Op : nullptr;
    }

    // The binds of a stage.
    template <Stage S> void RecordBytes(const void* bytes, NSUInteger length, NSUInteger index)
    {
        // length payload bytes follow the record, and a null return drops the bind.
        auto* op = RecordWithData<CMetalRecordedCommands::OpSetBytes<S>>(length);
        if (op == nullptr)
            return;
        op->length = length;
        op->index = index;
        // A zero length skips the copy, so a null bytes pointer is accepted then.
        if (length != 0)
            std::memcpy(op + 1, bytes, length);
        Self().EndCommand(false);
    }

    template <Stage S> void RecordBuffer(MTLBuffer buffer, NSUInteger offset, NSUInteger index)
    {
        auto* op = Record<CMetalRecordedCommands::OpSetBuffer<S>>();
        op->buffer = buffer.retain();
        op->offset = offset;
        op->index = index;
        Self().EndCommand(false);
    }

    template <Stage S> void RecordBufferOffset(NSUInteger offset, NSUInteger index)
    {
        auto* op = Record<CMetalRecordedCommands::OpSetBufferOffset<S>>();
        op->offset = offset;
        op->index = index;
        Self().EndCommand(false);
    }

    template <Stage S>
    void RecordBuffers(const MTLBuffer* buffers, const NSUInteger* offsets, const NSRange& range)
    {
        // Reserves 16 bytes per slot, a handle and an offset, so range {2, 3} asks for 48 bytes
        // after the record.
        auto* op = RecordWithData<CMetalRecordedCommands::OpSetBuffers<S>>(16 * range.length);
        if (op == nullptr)
            return;
        op->location = range.location;
        op->count = range.length;
        auto* objects = reinterpret_cast<MTLBuffer*>(op + 1);
        auto* values = reinterpret_cast<NSUInteger*>(objects + range.length);
        for (NSUInteger i = 0; i < range.length; ++i)
        {
            // A null buffers array records empty handles and a null offsets array records zeros,
            // so the replayed range still covers every slot.
            objects[i] = buffers != nullptr ? buffers[i].retain() : MTLBuffer();
            values[i] = offsets != nullptr ? offsets[i] : 0;
        }
        Self().EndCommand(false);
    }

    template <Stage S> void RecordTexture(MTLTexture texture, NSUInteger index)
    {
        auto* op = Record<CMetalRecordedCommands::OpSetTexture<S>>();
        op->texture = texture.retain();
        op->index = index;
        Self().EndCommand(false);
    }

    template <Stage S> void RecordTextures(const MTLTexture* textures, const NSRange& range)
    {
        // Reserves 8 bytes per slot, one handle each; a null textures array records empty handles.
        auto* op = RecordWithData<CMetalRecordedCommands::OpSetTextures<S>>(8 * range.length);
        if (op == nullptr)
            return;
        op->location = range.location;
        op->count = range.length;
        auto* objects = reinterpret_cast<MTLTexture*>(op + 1);
        for (NSUInteger i = 0; i < range.length; ++i)
            objects[i] = textures != nullptr ? textures[i].retain() : MTLTexture();
        Self().EndCommand(false);
    }

    template <Stage S> void RecordSamplerState(MTLSamplerState sampler, NSUInteger index)
    {
        auto* op = Record<CMetalRecordedCommands::OpSetSamplerState<S>>();
        op->sampler = sampler.retain();
        op->index = index;
        Self().EndCommand(false);
    }

    template <Stage S> void RecordSamplerStates(const MTLSamplerState* samplers, const NSRange& range)
    {
        // Reserves 8 bytes per slot for the sampler handles; a null array records empty handles.
        auto* op = RecordWithData<CMetalRecordedCommands::OpSetSamplerStates<S>>(8 * range.length);
        if (op == nullptr)
            return;
        op->location = range.location;
        op->count = range.length;
        auto* objects = reinterpret_cast<MTLSamplerState*>(op + 1);
        for (NSUInteger i = 0; i < range.length; ++i)
            objects[i] = samplers != nullptr ? samplers[i].retain() : MTLSamplerState();
        Self().EndCommand(false);
    }

    template <Stage S>
    void RecordSamplerState(MTLSamplerState sampler, float lodMinClamp, float lodMaxClamp, NSUInteger index)
    {
        auto* op = Record<CMetalRecordedCommands::OpSetSamplerState2<S>>();
        op->sampler = sampler.retain();
        op->lodMinClamp = lodMinClamp;
        op->lodMaxClamp = lodMaxClamp;
        op->index = index;
        Self().EndCommand(false);
    }

    template <Stage S>
    void RecordSamplerStates(const MTLSamplerState* samplers, const float* lodMinClamps,
                             const float* lodMaxClamps, const NSRange& range)
    {
        // Reserves 16 bytes per slot, a handle plus two floats, so range length 4 reserves 64
        // bytes.
        auto* op = RecordWithData<CMetalRecordedCommands::OpSetSamplerStates2<S>>(16 * range.length);
        if (op == nullptr)
            return;
        op->location = range.location;
        op->count = range.length;
        auto* objects = reinterpret_cast<MTLSamplerState*>(op + 1);
        auto* minimums = reinterpret_cast<float*>(objects + range.length);
        // The maximums follow the minimums, matching the layout OpSetSamplerStates2 reads back.
        float* maximums = minimums + range.length;
        for (NSUInteger i = 0; i < range.length; ++i)
        {
            objects[i] = samplers != nullptr ? samplers[i].retain() : MTLSamplerState();
            minimums[i] = lodMinClamps != nullptr ? lodMinClamps[i] : 0.0f;
            // Null clamp arrays record 0.0f for every slot.
            maximums[i] = lodMaxClamps != nullptr ? lodMaxClamps[i] : 0.0f;
        }
        Self().EndCommand(false);
    }
};
