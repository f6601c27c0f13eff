#pragma once

// What the stand-in itself costs, as running totals since the process started: the worker thread that stands for
// the GPU running committed command buffers (clears, copies, resolves, the built-in programs and the command log),
// and the encoding threads recording render passes, draws and dispatches and committing them. A program's
// benchmark reports them apart from the engine's own time.

#include <cstdint>

struct MTLWorkTimes
{
    uint64_t gpuNanoseconds = 0;       // the GPU worker running command buffers
    uint64_t recordingNanoseconds = 0; // encoding threads in the stand-in's render passes, draws and commits
    uint64_t commandBuffers = 0;       // command buffers the GPU worker ran
};

MTLWorkTimes MTLGetWorkTimes();
