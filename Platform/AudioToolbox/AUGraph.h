#pragma once

#include "AudioTypes.h"

#include <cstdint>
#include <vector>

// A processing graph of audio units ending at the device output. The stand-in knows three units: the
// format converter ('aufc'/'conv'), the matrix mixer ('aumx'/'mxmx') and the output unit ('auou'/'rioc').
// The output is a null sink: while the graph runs, a thread of its own pulls one slice of the maximum frames
// per slice at a time, at the sample rate's pace, through the converter's input callback and the mixer,
// and keeps the last mixed slice. A test may also pull a slice by hand while the graph is stopped.
using AUGraph = struct AUGraphObject*;
using AUNode = int32_t;
using AudioUnit = struct AudioUnitObject*;

struct AudioComponentDescription
{
    uint32_t componentType;
    uint32_t componentSubType;
    uint32_t componentManufacturer;
    uint32_t componentFlags;
    uint32_t componentFlagsMask;
};

using AURenderCallback = OSStatus (*)(void* reference, uint32_t* flags, const AudioTimeStamp* timeStamp,
                                      uint32_t bus, uint32_t frames, AudioBufferList* data);
struct AURenderCallbackStruct
{
    AURenderCallback inputProc;
    void* inputProcRefCon;
};
using AudioUnitPropertyListenerProc = void (*)(void* user, AudioUnit unit, AudioPropertyID property,
                                               uint32_t scope, uint32_t element);

inline constexpr uint32_t kAudioUnitScope_Global = 0;
inline constexpr uint32_t kAudioUnitScope_Input = 1;
inline constexpr uint32_t kAudioUnitScope_Output = 2;

inline constexpr AudioPropertyID kAudioUnitProperty_StreamFormat = AudioFourCC("sfmt");          // ASBD
inline constexpr AudioPropertyID kAudioUnitProperty_MaximumFramesPerSlice = AudioFourCC("mfps"); // uint32
inline constexpr AudioPropertyID kAudioUnitProperty_MatrixDimensions = AudioFourCC("mdim"); // uint32 in, out
inline constexpr AudioPropertyID kAudioUnitProperty_MatrixLevels = AudioFourCC("mlvl");     // floats
// The labels of a unit's channels on a scope: one uint32 per channel (1 Left, 2 Right, 42 Mono, ...).
inline constexpr AudioPropertyID kAudioUnitProperty_ChannelLabels = AudioFourCC("clbl");

inline constexpr uint32_t kAudioUnitType_Output = AudioFourCC("auou");
inline constexpr uint32_t kAudioUnitSubType_RemoteIO = AudioFourCC("rioc");
inline constexpr uint32_t kAudioUnitType_Mixer = AudioFourCC("aumx");
inline constexpr uint32_t kAudioUnitSubType_MatrixMixer = AudioFourCC("mxmx");
inline constexpr uint32_t kAudioUnitType_FormatConverter = AudioFourCC("aufc");
inline constexpr uint32_t kAudioUnitSubType_AUConverter = AudioFourCC("conv");
inline constexpr uint32_t kAudioUnitManufacturer_Apple = AudioFourCC("appl");

OSStatus NewAUGraph(AUGraph* outGraph);
OSStatus AUGraphOpen(AUGraph graph);
OSStatus AUGraphAddNode(AUGraph graph, const AudioComponentDescription* description, AUNode* outNode);
OSStatus AUGraphNodeInfo(AUGraph graph, AUNode node, AudioComponentDescription* outDescription, AudioUnit* outUnit);
OSStatus AUGraphConnectNodeInput(AUGraph graph, AUNode source, uint32_t sourceOutput, AUNode destination,
                                 uint32_t destinationInput);
OSStatus AUGraphSetNodeInputCallback(AUGraph graph, AUNode node, uint32_t input, const AURenderCallbackStruct* callback);
// Fixes the output side to the device's channels (see AudioOutputSetChannelLabels).
OSStatus AUGraphInitialize(AUGraph graph);
OSStatus AUGraphStart(AUGraph graph);
OSStatus AUGraphStop(AUGraph graph);
OSStatus AUGraphIsRunning(AUGraph graph, bool* outRunning);
OSStatus DisposeAUGraph(AUGraph graph);

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioPropertyID property, uint32_t scope, uint32_t element,
                              const void* data, uint32_t size);
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioPropertyID property, uint32_t scope, uint32_t element,
                              void* data, uint32_t* ioSize);
OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioPropertyID property, AudioUnitPropertyListenerProc proc,
                                      void* user);

// Test surface. The device output's channel labels (default Left, Right), read when a graph is initialised;
// an empty list means the device says nothing about its channels (two unlabelled channels).
void AudioOutputSetChannelLabels(const std::vector<uint32_t>& labels);
std::vector<uint32_t> AudioOutputGetChannelLabels();
// Pulls one slice of `frames` frames by hand (the graph must be initialised and stopped) and returns the
// mixed output, one vector per output channel.
OSStatus AUGraphPullSlice(AUGraph graph, uint32_t frames, std::vector<std::vector<float>>* outOutput);
// Slices pulled so far, by the sink thread or by hand, and the frame count asked for in the last one.
uint64_t AUGraphGetSliceCount(AUGraph graph);
uint32_t AUGraphGetLastSliceFrames(AUGraph graph);
