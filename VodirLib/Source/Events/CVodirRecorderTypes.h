/*
 * Defines a recording's entries: a base holding the entry's time and type tag, one derived struct
 * per payload, and text codecs for the type and source-kind tags. The dispatcher downcasts by the
 * type tag, so it must name the struct actually built, and the base's default tag claims the Vodir
 * event layout.
 */
#pragma once

#include "Events/CVodirEvent.h"
#include "Input/CRIData.h"

#include "NGeometry.h"
#include "NString.h"

#include <cstdint>

// Entries of an event recording.

enum KRecorderStructureType : int32_t
{
    kKRecorderStructureVodirEvent = 0,
    kKRecorderStructureControllerEvent = 1,
    kKRecorderStructureRawInputEvent = 2,
    kKRecorderStructureSyncPointEvent = 3,
    kKRecorderStructureUnknown = 4,
};

enum KRecorderEventSourceKind : int32_t
{
    kKRecorderSourceGameWindow = 0,
    kKRecorderSourceApplication = 1,
    kKRecorderSourceOther = 2,
};

struct SVodirRecorderStructure
{
    double time = 0.0;
    KRecorderStructureType type = kKRecorderStructureVodirEvent;
};

struct SVodirRecorderStructureVodirEvent : SVodirRecorderStructure
{
    CVodirEvent event;
    // Matched against GetSourceID for entries whose sourceKind is neither the game window nor the
    // application.
    int32_t sourceID = 0;
    KRecorderEventSourceKind sourceKind = kKRecorderSourceOther;
    NRectangleT<float> frame;
};

struct SVodirRecorderStructureRawInputEvent : SVodirRecorderStructure
{
    CRIData data;
};

struct SVodirRecorderStructureSyncPointEvent : SVodirRecorderStructure
{
    NString name;
};

NString EncodeStructureType(KRecorderStructureType type);
// 4 for text it does not know.
KRecorderStructureType DecodeStructureType(const NString& text);
NString EncodeEventSourceKind(KRecorderEventSourceKind kind);
// 2 for text it does not know.
KRecorderEventSourceKind DecodeEventSourceKind(const NString& text);
