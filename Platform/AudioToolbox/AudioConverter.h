#pragma once

#include "AudioTypes.h"

// Turns the packets of an audio file stream into 16-bit interleaved PCM of the same rate and channel count
// (see AudioFileStream.h: the stand-in's packets are already decoded, so the converter only re-blocks them).
using AudioConverterRef = struct AudioConverterObject*;

// Supplies input: sets *ioPackets and ioData to the packets it hands over (and *outDescriptions when asked).
// A status other than 0 stops the fill; the packets produced so far are still returned.
using AudioConverterComplexInputDataProc = OSStatus (*)(AudioConverterRef converter, uint32_t* ioPackets,
                                                        AudioBufferList* ioData,
                                                        AudioStreamPacketDescription** outDescriptions,
                                                        void* user);

inline constexpr AudioPropertyID kAudioConverterDecompressionMagicCookie = AudioFourCC("dmgc");

OSStatus AudioConverterNew(const AudioStreamBasicDescription* source, const AudioStreamBasicDescription* destination,
                           AudioConverterRef* outConverter);
OSStatus AudioConverterSetProperty(AudioConverterRef converter, AudioPropertyID property, uint32_t size,
                                   const void* data);
// Fills up to *ioOutputPackets frames into the first buffer of `output` (bounded by its byte size). Returns 0
// when the output was filled, or the input procedure's status when it stopped first; *ioOutputPackets and
// the buffer's byte size then tell what was produced.
OSStatus AudioConverterFillComplexBuffer(AudioConverterRef converter, AudioConverterComplexInputDataProc input,
                                         void* user, uint32_t* ioOutputPackets, AudioBufferList* output,
                                         AudioStreamPacketDescription* outDescriptions);
OSStatus AudioConverterDispose(AudioConverterRef converter);
