/*
 * Implements an in-process audio unit graph with one fixed audio path. The converter's input
 * callback fills an interleaved buffer, the matrix mixer mixes it, and the output keeps only the
 * last mixed slice. Graphs are built in order: NewAUGraph, AUGraphOpen, AUGraphAddNode for the
 * converter, mixer and output, a stream format on the mixer's input, and AUGraphInitialize; then
 * come AUGraphStart or hand pulls with AUGraphPullSlice. Graph state sits behind `guard`, while
 * the running flag and sink thread sit behind `runGuard`. Device channel labels are a process-wide
 * setting read at initialisation.
 */
#include "AUGraph.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

struct AudioUnitObject
{
    AudioComponentDescription description{};
    std::map<std::pair<uint32_t, uint32_t>, AudioStreamBasicDescription> formats; // (scope, element)
    // Largest slice the unit accepts; for the converter it also sets the sink thread's slice size.
    uint32_t maxFrames = 1156;
    // Fired only by AUGraphInitialize, and only for the output unit.
    std::vector<std::pair<AudioUnitPropertyListenerProc, void*>> formatListeners;
    // Supplies the converter's input; a null inputProc makes every pull fail.
    AURenderCallbackStruct input{};
    // Matrix mixer only.
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    // Holds (inputs + 1) x (outputs + 1) gains, row-major; see PullSliceLocked.
    std::vector<float> levels;
    // Copy of the device labels taken at initialisation.
    std::vector<uint32_t> labels;
};

struct AUGraphObject
{
    // Recursive, so an input callback or listener running under the guard can call functions that
    // lock it again on the same thread.
    std::recursive_mutex guard;
    bool open = false;
    bool initialised = false;
    std::vector<std::unique_ptr<AudioUnitObject>> nodes;
    // Each entry is (source node, source output, destination node, destination input), in the
    // order connected.
    std::vector<std::tuple<AUNode, uint32_t, AUNode, uint32_t>> connections;
    // One vector of frames per mixer output channel, from the latest slice.
    std::vector<std::vector<float>> lastOutput;
    // Slices pulled so far; this count also drives the time stamp handed to the callback.
    uint64_t slices = 0;
    uint32_t lastFrames = 0;
    // The sink thread.
    std::mutex runGuard;
    std::condition_variable runChanged;
    // Cleared by AUGraphStop and watched by the sink thread's wait.
    bool running = false;
    std::thread sink;
};

namespace
{
std::mutex gLabelsGuard;
// Left and Right by default; shared by every graph.
std::vector<uint32_t> gLabels{1, 2};

AudioUnitObject* FindUnit(AUGraphObject& graph, uint32_t type)
{
    // The first node of a type wins, so a second node of the same type is never found.
    for (auto& node : graph.nodes)
        if (node->description.componentType == type)
            return node.get();
    return nullptr;
}

bool IsKnown(const AudioComponentDescription& d)
{
    // Only these three Apple units are accepted; AUGraphAddNode rejects others as unsupported.
    return d.componentManufacturer == kAudioUnitManufacturer_Apple &&
           ((d.componentType == kAudioUnitType_Output && d.componentSubType == kAudioUnitSubType_RemoteIO) ||
            (d.componentType == kAudioUnitType_Mixer && d.componentSubType == kAudioUnitSubType_MatrixMixer) ||
            (d.componentType == kAudioUnitType_FormatConverter && d.componentSubType == kAudioUnitSubType_AUConverter));
}

uint32_t Channels(const AudioUnitObject& unit, uint32_t scope)
{
    // Reads element 0 only; a scope with no format counts as 0 channels.
    const auto found = unit.formats.find({scope, 0});
    return found == unit.formats.end() ? 0 : found->second.mChannelsPerFrame;
}

// One slice through the converter's input callback and the mixer; the graph's guard is held.
OSStatus PullSliceLocked(AUGraphObject& graph, uint32_t frames)
{
    AudioUnitObject* converter = FindUnit(graph, kAudioUnitType_FormatConverter);
    AudioUnitObject* mixer = FindUnit(graph, kAudioUnitType_Mixer);
    if (!graph.initialised || converter == nullptr || mixer == nullptr || converter->input.inputProc == nullptr)
        return kAudioParamErr;
    // Frames must lie between 1 and maxFrames, which is 1156 by default.
    if (frames == 0 || frames > converter->maxFrames)
        return kAudioParamErr;
    const uint32_t in = mixer->inputs;
    const uint32_t out = mixer->outputs;
    std::vector<float> samples(size_t(frames) * in);
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    // One buffer carries all mixer inputs interleaved, so frame f of input r is at f * in + r.
    list.mBuffers[0] = {in, uint32_t(samples.size() * sizeof(float)), samples.data()};
    uint32_t flags = 0;
    // The sample time assumes steady slice sizes: slice 3 of 512 frames stamps 1536.
    const AudioTimeStamp stamp{double(graph.slices) * frames};
    const OSStatus status = converter->input.inputProc(converter->input.inputProcRefCon, &flags, &stamp, 0, frames, &list);
    // The row stride is out + 1. Column `out` holds each input's volume, row `in` holds each
    // output's volume, and (in, out) is the master.
    const auto level = [&](uint32_t row, uint32_t column) { return mixer->levels[size_t(row) * (out + 1) + column]; };
    graph.lastOutput.assign(out, std::vector<float>(frames, 0.0f));
    for (uint32_t c = 0; c < out; ++c)
        for (uint32_t f = 0; f < frames; ++f)
        {
            float sum = 0.0f;
            for (uint32_t r = 0; r < in; ++r)
                sum += samples[size_t(f) * in + r] * level(r, c) * level(r, out);
            graph.lastOutput[c][f] = sum * level(in, c) * level(in, out);
        }
    // The slice is mixed and counted even when the callback returned an error; that status is
    // handed back afterwards.
    ++graph.slices;
    graph.lastFrames = frames;
    return status;
}

void SinkLoop(AUGraphObject* graph)
{
    // runGuard is held whenever `running` is read, including during the wait.
    std::unique_lock run(graph->runGuard);
    while (graph->running)
    {
        // These values are used when the output has no sample rate or there is no converter.
        double rate = 48000.0;
        uint32_t frames = 2048;
        {
            // Released during the pull, so AUGraphStop and AUGraphIsRunning don't wait on the
            // input callback, and a callback may itself call AUGraphStop.
            run.unlock();
            std::lock_guard hold(graph->guard);
            if (AudioUnitObject* output = FindUnit(*graph, kAudioUnitType_Output))
            {
                const auto found = output->formats.find({kAudioUnitScope_Input, 0});
                if (found != output->formats.end() && found->second.mSampleRate > 0)
                    rate = found->second.mSampleRate;
            }
            if (AudioUnitObject* converter = FindUnit(*graph, kAudioUnitType_FormatConverter))
                frames = converter->maxFrames;
            // The pull's status is ignored; the thread keeps pulling until it is stopped.
            PullSliceLocked(*graph, frames);
            run.lock();
        }
        // Sleeps one slice's length, e.g. 1156 / 48000 ≈ 24 ms, but wakes at once when AUGraphStop
        // clears running and notifies.
        graph->runChanged.wait_for(run, std::chrono::duration<double>(frames / rate), [graph] { return !graph->running; });
    }
}
} // namespace

void AudioOutputSetChannelLabels(const std::vector<uint32_t>& labels)
{
    std::lock_guard hold(gLabelsGuard);
    gLabels = labels;
}

std::vector<uint32_t> AudioOutputGetChannelLabels()
{
    std::lock_guard hold(gLabelsGuard);
    return gLabels;
}

OSStatus NewAUGraph(AUGraph* outGraph)
{
    if (outGraph == nullptr)
        return kAudioParamErr;
    *outGraph = new AUGraphObject;
    return kAudioNoErr;
}

OSStatus AUGraphOpen(AUGraph graph)
{
    if (graph == nullptr)
        return kAudioParamErr;
    std::lock_guard hold(graph->guard);
    graph->open = true;
    return kAudioNoErr;
}

OSStatus AUGraphAddNode(AUGraph graph, const AudioComponentDescription* description, AUNode* outNode)
{
    if (graph == nullptr || description == nullptr || outNode == nullptr)
        return kAudioParamErr;
    if (!IsKnown(*description))
        return kAudioErrUnsupportedType;
    std::lock_guard hold(graph->guard);
    auto unit = std::make_unique<AudioUnitObject>();
    unit->description = *description;
    graph->nodes.push_back(std::move(unit));
    *outNode = AUNode(graph->nodes.size());
    return kAudioNoErr;
}

OSStatus AUGraphNodeInfo(AUGraph graph, AUNode node, AudioComponentDescription* outDescription, AudioUnit* outUnit)
{
    if (graph == nullptr)
        return kAudioParamErr;
    std::lock_guard hold(graph->guard);
    // Unlike AUGraphAddNode, this lookup needs the graph to be open.
    if (!graph->open || node < 1 || size_t(node) > graph->nodes.size())
        return kAudioParamErr;
    AudioUnitObject* unit = graph->nodes[size_t(node) - 1].get();
    if (outDescription != nullptr)
        *outDescription = unit->description;
    if (outUnit != nullptr)
        *outUnit = unit;
    return kAudioNoErr;
}

OSStatus AUGraphConnectNodeInput(AUGraph graph, AUNode source, uint32_t sourceOutput, AUNode destination,
                                 uint32_t destinationInput)
{
    if (graph == nullptr)
        return kAudioParamErr;
    std::lock_guard hold(graph->guard);
    const AUNode count = AUNode(graph->nodes.size());
    // Only checks that both ids exist and differ; the pair is then recorded as given.
    if (source < 1 || source > count || destination < 1 || destination > count || source == destination)
        return kAudioParamErr;
    graph->connections.emplace_back(source, sourceOutput, destination, destinationInput);
    return kAudioNoErr;
}

// The input bus argument is unnamed and ignored; a node keeps one callback, and a later call
// replaces it.
OSStatus AUGraphSetNodeInputCallback(AUGraph graph, AUNode node, uint32_t, const AURenderCallbackStruct* callback)
{
    if (graph == nullptr || callback == nullptr)
        return kAudioParamErr;
    std::lock_guard hold(graph->guard);
    if (node < 1 || size_t(node) > graph->nodes.size())
        return kAudioParamErr;
    graph->nodes[size_t(node) - 1]->input = *callback;
    return kAudioNoErr;
}

OSStatus AUGraphInitialize(AUGraph graph)
{
    if (graph == nullptr)
        return kAudioParamErr;
    std::lock_guard hold(graph->guard);
    AudioUnitObject* output = FindUnit(*graph, kAudioUnitType_Output);
    AudioUnitObject* mixer = FindUnit(*graph, kAudioUnitType_Mixer);
    // Initialising needs the graph open and one of each known unit.
    if (!graph->open || output == nullptr || mixer == nullptr || FindUnit(*graph, kAudioUnitType_FormatConverter) == nullptr)
        return kAudioParamErr;
    std::vector<uint32_t> labels = AudioOutputGetChannelLabels();
    // An empty label list still gives two channels.
    const uint32_t deviceChannels = labels.empty() ? 2 : uint32_t(labels.size());
    // The device decides the output side's channel count.
    for (auto* format : {&output->formats[{kAudioUnitScope_Input, 0}], &mixer->formats[{kAudioUnitScope_Output, 0}]})
        format->mChannelsPerFrame = deviceChannels;
    // The operator[] above creates missing formats with their other fields zeroed. The mixer's
    // input count comes from its input-scope format, which must be set before this call, or the
    // mixer has 0 inputs.
    mixer->inputs = Channels(*mixer, kAudioUnitScope_Input);
    mixer->outputs = deviceChannels;
    mixer->labels = labels;
    // Re-initialising zeroes every level. For example, 1 input and 2 outputs give a 2 x 3 matrix
    // of 6 floats.
    mixer->levels.assign(size_t(mixer->inputs + 1) * (mixer->outputs + 1), 0.0f);
    graph->initialised = true;
    // Listeners run with the guard held, after `initialised` is set, and are told of the output
    // unit's input-scope format.
    for (const auto& [proc, user] : output->formatListeners)
        proc(user, output, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0);
    return kAudioNoErr;
}

OSStatus AUGraphStart(AUGraph graph)
{
    if (graph == nullptr)
        return kAudioParamErr;
    {
        std::lock_guard hold(graph->guard);
        if (!graph->initialised)
            return kAudioParamErr;
    }
    std::lock_guard run(graph->runGuard);
    // A second start leaves the one existing thread running.
    if (graph->running)
        return kAudioNoErr;
    // Assigning over a joinable std::thread calls std::terminate, so any old thread is joined
    // first.
    if (graph->sink.joinable())
        graph->sink.join();
    graph->running = true;
    graph->sink = std::thread(SinkLoop, graph);
    return kAudioNoErr;
}

OSStatus AUGraphStop(AUGraph graph)
{
    if (graph == nullptr)
        return kAudioParamErr;
    std::thread sink;
    {
        std::lock_guard run(graph->runGuard);
        graph->running = false;
        // The thread is moved out under the lock and joined after releasing it, because the sink
        // thread needs runGuard to see the flag and exit.
        sink = std::move(graph->sink);
    }
    graph->runChanged.notify_all();
    if (sink.joinable())
    {
        // When called from the sink thread itself through an input callback, joining its own
        // thread would throw std::system_error, so the thread is detached instead; it exits at its
        // next check of running.
        if (sink.get_id() == std::this_thread::get_id())
            sink.detach();
        else
            sink.join();
    }
    return kAudioNoErr;
}

OSStatus AUGraphIsRunning(AUGraph graph, bool* outRunning)
{
    if (graph == nullptr || outRunning == nullptr)
        return kAudioParamErr;
    std::lock_guard run(graph->runGuard);
    *outRunning = graph->running;
    return kAudioNoErr;
}

OSStatus DisposeAUGraph(AUGraph graph)
{
    if (graph == nullptr)
        return kAudioParamErr;
    // Stopping first joins the sink thread before the graph it reads is deleted.
    AUGraphStop(graph);
    delete graph;
    return kAudioNoErr;
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioPropertyID property, uint32_t scope, uint32_t element,
                              const void* data, uint32_t size)
{
    if (unit == nullptr || data == nullptr)
        return kAudioParamErr;
    if (property == kAudioUnitProperty_StreamFormat)
    {
        // Any scope and element may be set, but the size must be exactly one ASBD.
        if (size != sizeof(AudioStreamBasicDescription))
            return kAudioErrBadPropertySize;
        std::memcpy(&unit->formats[{scope, element}], data, size);
        return kAudioNoErr;
    }
    if (property == kAudioUnitProperty_MaximumFramesPerSlice)
    {
        if (size != sizeof(uint32_t))
            return kAudioErrBadPropertySize;
        std::memcpy(&unit->maxFrames, data, size);
        return kAudioNoErr;
    }
    // Matrix levels can only be set after initialisation has sized them, and only as the whole
    // matrix at once: 6 floats, or 24 bytes, for a 2 x 3 matrix.
    if (property == kAudioUnitProperty_MatrixLevels && unit->description.componentType == kAudioUnitType_Mixer)
    {
        if (size != unit->levels.size() * sizeof(float) || unit->levels.empty())
            return kAudioErrBadPropertySize;
        std::memcpy(unit->levels.data(), data, size);
        return kAudioNoErr;
    }
    return kAudioErrBadProperty;
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioPropertyID property, uint32_t scope, uint32_t element, void* data,
                              uint32_t* ioSize)
{
    if (unit == nullptr || data == nullptr || ioSize == nullptr)
        return kAudioParamErr;
    // Fails if the caller's buffer is too small; otherwise copies the value and writes the actual
    // size back to *ioSize.
    const auto copy = [&](const void* value, size_t size)
    {
        if (*ioSize < size)
            return kAudioErrBadPropertySize;
        std::memcpy(data, value, size);
        *ioSize = uint32_t(size);
        return kAudioNoErr;
    };
    const bool isMixer = unit->description.componentType == kAudioUnitType_Mixer;
    if (property == kAudioUnitProperty_StreamFormat)
    {
        const auto found = unit->formats.find({scope, element});
        if (found == unit->formats.end())
            return kAudioErrBadProperty;
        return copy(&found->second, sizeof(AudioStreamBasicDescription));
    }
    if (property == kAudioUnitProperty_MaximumFramesPerSlice)
        return copy(&unit->maxFrames, sizeof(uint32_t));
    if (property == kAudioUnitProperty_MatrixDimensions && isMixer)
    {
        // Both counts stay 0 until initialisation.
        const uint32_t dims[2] = {unit->inputs, unit->outputs};
        return copy(dims, sizeof(dims));
    }
    if (property == kAudioUnitProperty_MatrixLevels && isMixer)
        return copy(unit->levels.data(), unit->levels.size() * sizeof(float));
    // Labels are only given on the mixer's output scope; an empty list, the no-labels case,
    // reports the property as absent.
    if (property == kAudioUnitProperty_ChannelLabels && isMixer && scope == kAudioUnitScope_Output)
    {
        if (unit->labels.empty())
            return kAudioErrBadProperty;
        return copy(unit->labels.data(), unit->labels.size() * sizeof(uint32_t));
    }
    return kAudioErrBadProperty;
}

OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioPropertyID property, AudioUnitPropertyListenerProc proc,
                                      void* user)
{
    // Only stream-format listeners are accepted.
    if (unit == nullptr || proc == nullptr || property != kAudioUnitProperty_StreamFormat)
        return kAudioParamErr;
    unit->formatListeners.emplace_back(proc, user);
    return kAudioNoErr;
}

OSStatus AUGraphPullSlice(AUGraph graph, uint32_t frames, std::vector<std::vector<float>>* outOutput)
{
    if (graph == nullptr)
        return kAudioParamErr;
    {
        std::lock_guard run(graph->runGuard);
        // Hand pulls are refused while the sink thread runs, so the two never interleave slices.
        if (graph->running)
            return kAudioParamErr;
    }
    std::lock_guard hold(graph->guard);
    const OSStatus status = PullSliceLocked(*graph, frames);
    if (outOutput != nullptr)
        *outOutput = graph->lastOutput;
    return status;
}

uint64_t AUGraphGetSliceCount(AUGraph graph)
{
    if (graph == nullptr)
        return 0;
    std::lock_guard hold(graph->guard);
    return graph->slices;
}

uint32_t AUGraphGetLastSliceFrames(AUGraph graph)
{
    if (graph == nullptr)
        return 0;
    std::lock_guard hold(graph->guard);
    return graph->lastFrames;
}
