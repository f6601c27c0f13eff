/*
 * Builds and drives an audio graph in which the converter's input callback pulls interleaved float
 * samples from the subclass's Render. The converter hands planar samples to a matrix mixer, and
 * the mixer feeds the device output unit. The constructor wires the graph and sets the mixer's
 * routing once; StartRendering, StopRendering and Shutdown then act on it under the instance
 * mutex. A process-wide set of live renderers, guarded by mStaticsMutex together with mAllPaused,
 * lets PauseAll stop every running renderer and lets ResumePausedWithPauseAll restart just those
 * it stopped. Wherever both locks are held together, mStaticsMutex is taken first.
 */
#include "Sound/CAudioRenderer.h"

#include <vector>

// Guards mInstances and mAllPaused.
std::mutex CAudioRenderer::mStaticsMutex;
std::set<CAudioRenderer*> CAudioRenderer::mInstances;
bool CAudioRenderer::mAllPaused = false;

namespace
{
// Output channel labels the mixing rule knows.
constexpr uint32_t kLabelLeft = 1, kLabelRight = 2, kLabelCenter = 3, kLabelLFE = 4, kLabelLeftSurround = 5,
                   kLabelRightSurround = 6, kLabelLeftCenter = 7, kLabelRightCenter = 8,
                   kLabelLeftSurroundDirect = 10, kLabelRightSurroundDirect = 11, kLabelRearSurroundLeft = 33,
                   kLabelRearSurroundRight = 34, kLabelLeftWide = 35, kLabelRightWide = 36, kLabelLeftTotal = 38,
                   kLabelRightTotal = 39, kLabelMono = 42, kLabelHeadphonesLeft = 301, kLabelHeadphonesRight = 302;
// Source channel order of a six-channel stream.
enum : uint32_t
{
    kL = 0,
    kR = 1,
    kC = 2,
    kLFE = 3,
    kLs = 4,
    kRs = 5
};
// Downmix gains used by UpdateMixer. The centre goes in at kCentreGain. Each surround goes in at
// the near gain on its own side and at the far gain on the other side.
constexpr float kCentreGain = 0.70710677f;
constexpr float kNearSurround = 0.8717798f;
constexpr float kFarSurround = 0.48989794f;

// Linear search; the lists passed to it hold at most seven labels.
bool IsAnyOf(uint32_t label, std::initializer_list<uint32_t> labels)
{
    for (uint32_t l : labels)
        if (l == label)
            return true;
    return false;
}
} // namespace

// A sample rate of 0 falls back to 48000; the channel count is used as given in every stream
// format. The steps run in order: nodes and units first, then formats, then the render callback
// and connections, then initialization and the mixer matrix. The renderer joins the live set last,
// so PauseAll sees it only once the graph is built.
CAudioRenderer::CAudioRenderer(int sampleRate, int channelCount)
    : mSampleRate(sampleRate == 0 ? 48000u : unsigned(sampleRate)), mChannelCount(unsigned(channelCount))
{
    CreateGraphNodes();
    InitAudioUnits();
    AURenderCallbackStruct callback{&RenderCallback, this};
    // The converter's input pulls from RenderCallback with this renderer as its reference, which
    // is how Render gets called.
    AUGraphSetNodeInputCallback(mGraph, mConverterNode, 0, &callback);
    AUGraphConnectNodeInput(mGraph, mMixerNode, 0, mOutputNode, 0);
    AUGraphConnectNodeInput(mGraph, mConverterNode, 0, mMixerNode, 0);
    AUGraphInitialize(mGraph);
    // Runs after initialization and reads the mixer's matrix dimensions back; if that read fails,
    // the matrix is left as the mixer has it.
    UpdateMixer();
    std::lock_guard hold(mStaticsMutex);
    mInstances.insert(this);
}

CAudioRenderer::~CAudioRenderer()
{
    // The owner calls Shutdown first; a renderer dropped without it still leaves the live set.
    if (!mShutDown)
        Shutdown();
}

// Float samples take 4 bytes each. Interleaved packs every channel into one frame, so stereo gives
// 8 bytes per frame. Non-interleaved gives each channel its own buffer at 4 bytes per frame.
AudioStreamBasicDescription CAudioRenderer::MakeFormat(bool interleaved) const
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = mSampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked |
                          (interleaved ? 0u : kAudioFormatFlagIsNonInterleaved);
    const uint32_t bytes = interleaved ? 4 * mChannelCount : 4;
    format.mBytesPerPacket = bytes;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = bytes;
    format.mChannelsPerFrame = mChannelCount;
    format.mBitsPerChannel = 32;
    return format;
}

void CAudioRenderer::CreateGraphNodes()
{
    // Output, mixer and converter nodes are added to the opened graph and their audio units
    // fetched, so that InitAudioUnits can set properties on them.
    NewAUGraph(&mGraph);
    AUGraphOpen(mGraph);
    const AudioComponentDescription output{kAudioUnitType_Output, kAudioUnitSubType_RemoteIO,
                                           kAudioUnitManufacturer_Apple, 0, 0};
    const AudioComponentDescription mixer{kAudioUnitType_Mixer, kAudioUnitSubType_MatrixMixer,
                                          kAudioUnitManufacturer_Apple, 0, 0};
    const AudioComponentDescription converter{kAudioUnitType_FormatConverter, kAudioUnitSubType_AUConverter,
                                              kAudioUnitManufacturer_Apple, 0, 0};
    AUGraphAddNode(mGraph, &output, &mOutputNode);
    AUGraphAddNode(mGraph, &mixer, &mMixerNode);
    AUGraphAddNode(mGraph, &converter, &mConverterNode);
    AUGraphNodeInfo(mGraph, mOutputNode, nullptr, &mOutputUnit);
    AUGraphNodeInfo(mGraph, mMixerNode, nullptr, &mMixerUnit);
    AUGraphNodeInfo(mGraph, mConverterNode, nullptr, &mConverterUnit);
}

// Only the converter takes interleaved input, matching what Render writes; from the converter's
// output through the mixer to the output unit, every format is non-interleaved.
void CAudioRenderer::InitAudioUnits()
{
    const AudioStreamBasicDescription planar = MakeFormat(false);
    const AudioStreamBasicDescription interleaved = MakeFormat(true);
    const uint32_t formatSize = sizeof(AudioStreamBasicDescription);
    AudioUnitSetProperty(mOutputUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &planar, formatSize);
    AudioUnitSetProperty(mMixerUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &planar, formatSize);
    // Every unit gets the same maximum slice of mMaxFramesPerSlice frames, 2048 unless it has been
    // changed.
    for (AudioUnit unit : {mOutputUnit, mMixerUnit, mConverterUnit})
        AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                             &mMaxFramesPerSlice, sizeof(uint32_t));
    AudioUnitSetProperty(mMixerUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &planar, formatSize);
    AudioUnitSetProperty(mConverterUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &planar,
                         formatSize);
    AudioUnitSetProperty(mConverterUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &interleaved,
                         formatSize);
    AudioUnitAddPropertyListener(mOutputUnit, kAudioUnitProperty_StreamFormat, &StreamFormatChangeCallback, this);
}

// Registered for output stream format changes; the body is empty.
void CAudioRenderer::StreamFormatChangeCallback(void*, AudioUnit, AudioPropertyID, uint32_t, uint32_t)
{
}

// Fills the mixer's level matrix with one row per input channel and one column per output channel.
// An extra last column and an extra last row, corner included, are set to 1 as the per-input and
// per-output volumes. A mixer with 2 inputs and 2 outputs gives 3 by 3 floats, and at(1, 1) is
// index 1 * 3 + 1 = 4.
void CAudioRenderer::UpdateMixer()
{
    uint32_t dims[2] = {0, 0};
    uint32_t size = sizeof(dims);
    if (AudioUnitGetProperty(mMixerUnit, kAudioUnitProperty_MatrixDimensions, kAudioUnitScope_Global, 0, dims, &size) !=
        kAudioNoErr)
        return;
    const uint32_t in = dims[0];
    const uint32_t out = dims[1];
    std::vector<float> matrix(size_t(in + 1) * (out + 1), 0.0f);
    const auto at = [&](uint32_t row, uint32_t column) -> float& { return matrix[size_t(row) * (out + 1) + column]; };
    for (uint32_t r = 0; r < in; ++r)
        at(r, out) = 1.0f;
    for (uint32_t c = 0; c <= out; ++c)
        at(in, c) = 1.0f;

    // Any source that is not six channels is routed straight: input 0 to output 0, input 1 to
    // output 1, and all other inputs are silent. A mono source therefore plays on the first output
    // only.
    if (in != 6)
    {
        if (in > 0 && out > 0)
            at(0, 0) = 1.0f;
        if (in > 1 && out > 1)
            at(1, 1) = 1.0f;
    }
    else if (out > 0)
    {
        // One label per output channel; without them the first output counts as Mono.
        std::vector<uint32_t> labels(out, 0);
        uint32_t labelSize = out * sizeof(uint32_t);
        // A failed read, or one that returns a different number of labels than there are outputs,
        // leaves every label at 0, which no rule below matches.
        if (AudioUnitGetProperty(mMixerUnit, kAudioUnitProperty_ChannelLabels, kAudioUnitScope_Output, 0, labels.data(),
                                 &labelSize) != kAudioNoErr ||
            labelSize != out * sizeof(uint32_t))
            std::fill(labels.begin(), labels.end(), 0u);

        // Maps each output by its label. A plain speaker label takes one source channel at 1. Left
        // or right total and headphone labels take a downmix of front, centre and both surrounds.
        // Mono takes 0.2 from every source channel except LFE.
        const auto firstPass = [&]
        {
            for (uint32_t c = 0; c < out; ++c)
            {
                const uint32_t label = labels[c];
                if (label == kLabelLeft)
                    at(kL, c) = 1.0f;
                else if (label == kLabelRight)
                    at(kR, c) = 1.0f;
                else if (label == kLabelCenter)
                    at(kC, c) = 1.0f;
                else if (label == kLabelLFE)
                    at(kLFE, c) = 1.0f;
                else if (label == kLabelLeftSurround)
                    at(kLs, c) = 1.0f;
                else if (label == kLabelRightSurround)
                    at(kRs, c) = 1.0f;
                else if (label == kLabelLeftTotal || label == kLabelHeadphonesLeft)
                {
                    at(kL, c) = 1.0f;
                    at(kC, c) = kCentreGain;
                    at(kLs, c) = kNearSurround;
                    at(kRs, c) = kFarSurround;
                }
                else if (label == kLabelRightTotal || label == kLabelHeadphonesRight)
                {
                    at(kR, c) = 1.0f;
                    at(kC, c) = kCentreGain;
                    at(kLs, c) = kFarSurround;
                    at(kRs, c) = kNearSurround;
                }
                else if (label == kLabelMono)
                {
                    for (uint32_t r : {kL, kR, kC, kLs, kRs})
                        at(r, c) = 0.2f;
                }
            }
        };
        const auto carries = [&](std::initializer_list<uint32_t> wanted)
        {
            for (uint32_t label : labels)
                if (IsAnyOf(label, wanted))
                    return true;
            return false;
        };
        firstPass();
        // With no front-carrying label at all, output 0 is relabelled Mono and the pass is
        // repeated. With every label at 0, output 0 first gets 0.2 from each main source. The
        // centre step below then raises its centre to kCentreGain and gives every other output the
        // centre only.
        if (!carries({kLabelLeft, kLabelRight, kLabelLeftTotal, kLabelRightTotal, kLabelHeadphonesLeft,
                      kLabelHeadphonesRight, kLabelMono}))
        {
            labels[0] = kLabelMono;
            firstPass();
        }
        // Surrounds need handling only when no output has taken them yet; Mono counts, so this
        // step is skipped after the fallback above.
        if (!carries({kLabelLeftSurround, kLabelRightSurround, kLabelLeftTotal, kLabelRightTotal, kLabelHeadphonesLeft,
                      kLabelHeadphonesRight, kLabelMono}))
        {
            bool matched = false;
            // Only the first output with a side, wide, rear or surround-direct label gets a
            // surround, at a gain of 1.
            for (uint32_t c = 0; c < out && !matched; ++c)
            {
                const uint32_t label = labels[c];
                if (IsAnyOf(label, {kLabelLeftCenter, kLabelLeftSurroundDirect, kLabelRearSurroundLeft, kLabelLeftWide}))
                {
                    at(kLs, c) = 1.0f;
                    matched = true;
                }
                else if (IsAnyOf(label,
                                 {kLabelRightCenter, kLabelRightSurroundDirect, kLabelRearSurroundRight, kLabelRightWide}))
                {
                    at(kRs, c) = 1.0f;
                    matched = true;
                }
            }
            // With no such output, every output gets both surrounds, at the near or far gain
            // depending on whether it is labelled Left. A device labelled Left, Right takes this
            // path, and the centre step then gives both outputs kCentreGain; LFE stays unrouted.
            if (!matched)
                for (uint32_t c = 0; c < out; ++c)
                {
                    const bool left = labels[c] == kLabelLeft;
                    at(kLs, c) = left ? kFarSurround : kNearSurround;
                    at(kRs, c) = left ? kNearSurround : kFarSurround;
                }
        }
        if (!carries({kLabelCenter}))
            for (uint32_t c = 0; c < out; ++c)
                at(kC, c) = kCentreGain;
    }
    // The whole matrix is written at once; its byte size is the element count times four, for
    // example 36 bytes in the 3 by 3 case.
    AudioUnitSetProperty(mMixerUnit, kAudioUnitProperty_MatrixLevels, kAudioUnitScope_Global, 0, matrix.data(),
                         uint32_t(matrix.size() * sizeof(float)));
}

// mStopped changes only when the graph call succeeds, so after a failed start the renderer still
// counts as stopped.
bool CAudioRenderer::StartRenderingInternal()
{
    if (AUGraphStart(mGraph) != kAudioNoErr)
        return false;
    mStopped = false;
    return true;
}

bool CAudioRenderer::StopRenderingInternal()
{
    if (AUGraphStop(mGraph) != kAudioNoErr)
        return false;
    mStopped = true;
    return true;
}

void CAudioRenderer::StartRendering()
{
    // Takes the statics lock first, as PauseAll does, so mAllPaused cannot change between the
    // check and the start. A start requested during a pause is only marked, and
    // ResumePausedWithPauseAll carries it out.
    std::lock_guard statics(mStaticsMutex);
    StNMutex hold(mMutex);
    if (mAllPaused)
        mPausedByPauseAll = true;
    else
        StartRenderingInternal();
}

void CAudioRenderer::StopRendering()
{
    StNMutex hold(mMutex);
    StopRenderingInternal();
    // Cleared so that a later ResumePausedWithPauseAll leaves this renderer stopped.
    mPausedByPauseAll = false;
}

void CAudioRenderer::PauseAll()
{
    std::lock_guard statics(mStaticsMutex);
    for (CAudioRenderer* renderer : mInstances)
    {
        StNMutex hold(renderer->mMutex);
        // Renderers that are already stopped are not flagged, so the resume leaves them stopped.
        if (!renderer->mStopped)
        {
            renderer->StopRenderingInternal();
            renderer->mPausedByPauseAll = true;
        }
    }
    // Set after the loop, so any renderer started from now on waits for the resume.
    mAllPaused = true;
}

void CAudioRenderer::ResumePausedWithPauseAll()
{
    std::lock_guard statics(mStaticsMutex);
    // Cleared before anything restarts, under the same lock, so any StartRendering from here on
    // starts at once.
    mAllPaused = false;
    for (CAudioRenderer* renderer : mInstances)
    {
        StNMutex hold(renderer->mMutex);
        if (renderer->mPausedByPauseAll)
        {
            renderer->StartRenderingInternal();
            renderer->mPausedByPauseAll = false;
        }
    }
}

void CAudioRenderer::ShutdownCommon()
{
    {
        // The instance lock is released before the statics lock is taken; holding it across would
        // take the two locks in the opposite order to PauseAll.
        StNMutex hold(mMutex);
        StopRenderingInternal();
        mPausedByPauseAll = false;
        if (mGraph != nullptr)
            DisposeAUGraph(mGraph);
        // Set to null so that a second shutdown does not dispose of the graph again.
        mGraph = nullptr;
    }
    std::lock_guard statics(mStaticsMutex);
    mInstances.erase(this);
}

void CAudioRenderer::Shutdown()
{
    // Marks the renderer so that the destructor does not shut it down a second time.
    mShutDown = true;
    ShutdownCommon();
}

OSStatus CAudioRenderer::RenderCallback(void* reference, uint32_t*, const AudioTimeStamp*, uint32_t, uint32_t,
                                        AudioBufferList* data)
{
    auto* renderer = static_cast<CAudioRenderer*>(reference);
    for (uint32_t i = 0; i < data->mNumberBuffers; ++i)
    {
        AudioBuffer& buffer = data->mBuffers[i];
        if (buffer.mNumberChannels == 0)
            continue;
        // The frame count comes from the buffer's byte size at 4 bytes per sample per channel, so
        // 4096 bytes of stereo give 512 frames. Buffers that report no channels are skipped rather
        // than divided by zero.
        renderer->Render(buffer.mDataByteSize / (buffer.mNumberChannels * 4), static_cast<float*>(buffer.mData));
    }
    return kAudioNoErr;
}
