#pragma once

// On-screen digit counters of developer builds: the frame-time (or frame-rate) counter and the object counter,
// drawn as outlined seven-segment glyphs from two fixed vertex grids.

#include <cstdint>
#include <vector>

namespace QV
{

constexpr int kGlyphPoint = 10;

// The glyph sequence of a counter: the decimal point first unless counting frames per second (fpsMode), then the
// digits most significant first. digits 0: as many as the value has (1 for 0, none for a negative value).
std::vector<int> MiniCounterGlyphs(int value, int digits, bool fpsMode);
// The triangle-list indices of a glyph (0-9, 10 the decimal point) over the 24 grid vertices.
const std::vector<uint16_t>& MiniCounterGlyphIndices(int glyph);

// The frame-time counter's averaging, in 10 µs units.
struct MiniFPSState
{
    bool started = false;
    int64_t lastSample = 0;
    int64_t average = 0;
    int64_t displayed = 0;
    int64_t refreshed = 0;

    // Takes a sample at now; the value shown, its digit count and colour.
    void Sample(int64_t now, int span, bool fpsMode, int& value, int& digits, uint32_t& colour);
};

void DrawMiniCounter(int cellX, int cellY, int value, int digits, unsigned colour);
void DrawDigit(int glyph, int cellX, int cellY, bool back);
// Render thread: end of every frame, loading frames included.
void DrawMiniFPSCounter();
void ShutdownMiniFPSCounter();

} // namespace QV
