#pragma once

// The process-wide switches of the Direct3D 10/11 buffers, both off unless the registry sets them. With
// AlignStructuredBuffers every structure of a structured buffer starts on a 16-byte boundary (the stride
// rounded up to a multiple of 16) and is read as 16-byte elements; with BatchStructuredUAVsAccess as well,
// structured views are also accessed as 16-byte elements. The buffer class takes them over by deriving from
// this one, so that they read TvnD3D1xBuffer::sAlignStructuredBuffers and ::sBatchStructuredUAVsAccess.
struct TvnD3D1xBufferSwitches
{
    static inline bool sAlignStructuredBuffers = false;
    static inline bool sBatchStructuredUAVsAccess = false;

    // Reads "AlignStructuredBuffers" and "BatchStructuredUAVsAccess" of the current user's configuration;
    // a switch whose value does not exist keeps its setting. Called when the device initialises.
    static void ReadFromRegistry();
};
