#pragma once

// The full-screen movie player: one movie at a time over the whole screen, decoded into locked textures and
// converted from YCrCb in a pixel shader. Scripts leave requests; the render thread serves them in Render.

#include "BinkAVF.h"

#include <d3d9.h>

#include <cstdint>
#include <string>

namespace QV
{

struct BINKTEXTURESET
{
    BinkBufferInfo bink;
    struct Entry
    {
        uint32_t sizes[4];                 // Y, cR, cB, A: plane width x height
        IDirect3DTexture9* textures[4];    // Y, cR, cB, A
    } entries[3];
};

// Creates a texture per plane the description asks for (8-bit alpha format, `pool`), locks each once to fill the
// plane's buffer and pitch; false (all released) when one fails. Release frees them all.
bool CreateBinkTextures(BINKTEXTURESET& set, D3DPOOL pool);
void ReleaseBinkTextures(BINKTEXTURESET& set);
// Locks every plane texture of entries 0 and 1 (the current set writable) and registers the buffers.
void LockBinkTextures(BINKTEXTURESET& set, BinkMovieHandle* bink);
void UnlockBinkTextures(BINKTEXTURESET& set);
// Draws the current plane set of entry `entry` at (x, y) scaled, with the YCrCb shaders.
void DrawBinkTextures(IDirect3DDevice9* device, BINKTEXTURESET& set, int entry, float width, float height,
                      bool premultiplied, float x, float y, float xScale, float yScale, float alpha,
                      float desaturation);

// Scripts call Play, Stop, SetVolume, SetDesaturation and IsPlaying on their thread; these only leave
// requests and read flags under the player's lock. Everything that touches the movie or the device (Render,
// Init, Done) runs on the render thread; script callbacks are raised with no lock of the player held.
class BinkPlayer
{
  public:
    static bool Init();
    static void Done();
    static void Play(const char* name, bool fromMemory, bool loop, int volume);
    // A movie held in memory needs its length: the reader cannot take one of unknown size.
    static void PlayFromMemory(const void* data, uint32_t size, bool loop, int volume);
    static void Stop();
    static bool IsPlaying();
    static void SetVolume(int percent);
    static int GetVolume();
    static void SetDesaturation(float amount, unsigned ms);
    static float GetDesaturation(uint32_t now);
    static void Render();

    // Render thread only.
    static BinkMovieHandle* GetHandle() { return s_handle; }
    static int32_t GetAppliedVolume();
    // Script callbacks ("OnBinkStopped", "OnBinkLooped"): the engine installs its render-callback runner at
    // start-up; without one they are dropped.
    static void SetCallbackRunner(void (*runner)(const char* name));
    static void (*GetCallbackRunner())(const char* name);
    // The current tick in milliseconds; tests install their own.
    static void SetTickSource(uint32_t (*ticks)());

  private:
    static void ServeRequests();
    static void CloseMovie(bool notify);
    static void Callback(const char* name);

    // The open movie and its decode target: the render thread's own.
    static BinkMovieHandle* s_handle;
    static BINKTEXTURESET s_textures;
    static bool s_firstFrame, s_looping;
};

// The two pixel shaders and the vertex declaration shared by both movie players.
bool CreateBinkShaders();
void ReleaseBinkShaders();
extern const char* const kBinkShaderNoAlpha; // "StrYCrCbToRGBNoPixelAlpha"
extern const char* const kBinkShaderAlpha;   // "StrYCrCbAToRGBA"

} // namespace QV
