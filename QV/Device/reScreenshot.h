#pragma once

// Screenshots and captures of the back buffer: files at a requested size, an in-memory copy for the host, one
// pixel, and two captures built from many frames: the upsampled screenshot (sub-pixel samples placed in a
// larger image) and the anti-aliased motion-blur capture (samples summed, divided at the end). The sums are
// kept on the graphics processor in floating point or, in the CPU mode, in memory.

#include "blkBlock.h"

#include <d3d9.h>

#include <cstdint>

namespace QV
{

// The last PrepareScreenshot: B, G, R, A per pixel, rows top to bottom without padding.
struct MacMarendoScreenshotData
{
    YOK::RCPtr<YOK::IBlock> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};
extern MacMarendoScreenshotData s_ScreenshotData;

// A system-memory copy of the back buffer, scaled and cropped to width x height (0 keeps the back buffer's
// size), in the given surface or a new one; null on failure. The caller releases it.
IDirect3DSurface9* GetInternalScreenshot(IDirect3DSurface9* destination, unsigned long width, unsigned long height);
// The part of a W x H back buffer that a width x height screenshot shows.
RECT ScreenshotSourceRect(uint32_t W, uint32_t H, uint32_t width, uint32_t height);

void WriteScreenshot(const char* path, unsigned long width, unsigned long height);
void PrepareScreenshot();
uint32_t GetPixel(int x, int y);

void BeginUpsampledScreenshot(int factor);
void AddUpsampledScreenshotSample(int x, int y);
void EndUpsampledScreenshot(const char* path, unsigned n, unsigned m);
bool DoingUpsampledScreenshot();

void BeginAAMotionBlurMovie();
void EndAAMotionBlurScreenshot(const char* path, unsigned divisor);
void EndAAMotionBlurMovie();

// Frees the screenshot data and every capture resource (device shutdown).
void ReleaseScreenshotData();

} // namespace QV
