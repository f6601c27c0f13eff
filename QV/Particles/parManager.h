#pragma once

// The particle manager: the library of effect prototypes read from "*.par.xml" files, the registry of
// behaviour types, the live instances and the simulation tick that advances them.

#include "crProgressiveLoad.h"
#include "crStrID.h"
#include "crSync.h"

#include <d3dx9math.h>

#include <string>
#include <vector>

namespace QV::Particles
{

class Behavior;
class IRenderObj;
class RenderObj;

using CreateBehaviorFunc = Behavior* (*)();

extern const char* const ErrInvalidBehavior; // "Invalid Behavior"
extern YOK::CCriticalSection s_CriticalSection; // "particles": library, live set, destroyed list
extern int PartShutdownTime;                     // "qv.PartShutdownTime" when the manager was made
extern float RainOffset;
extern int RainParticleAngle;
extern float RainParticleScale;
extern float RainIntensity;

// Loads every "*.par.xml" below a folder, one file per step. BeginLoad creates the manager.
class ParticleProgressiveLoad : public YOK::IProgressiveLoad
{
  public:
    explicit ParticleProgressiveLoad(const char* folder) : m_folder(folder != nullptr ? folder : "") {}
    void BeginLoad() override;
    bool LoadQuant() override;
    bool IsLoadComplete() override { return m_complete; }
    void EndLoad() override {}

  private:
    std::string m_folder;
    bool m_started = false;
    std::vector<std::string> m_files;
    size_t m_next = 0;
    bool m_complete = false;
};

class Manager
{
  public:
    static ParticleProgressiveLoad* PrecacheProgressiveLoad(const char* folder);
    // Creates the manager (kept when one exists).
    static void BeginLoad();
    static void Update(int animationTime, int gameTime);
    static void GatherRenderData();
    static IRenderObj* CreateRenderObj(const YOK::StrID& name);
    static bool DoExist(const YOK::StrID& name);
    static void Reload();
    static void RegisterCreateFunc(const char* typeName, CreateBehaviorFunc create);
    // The create function of a type, null when unknown.
    static CreateBehaviorFunc FindCreateFunc(const char* typeName);
    static void SetDetailLevel(int percent);
    static int GetDetailLevel();
    static int GetNumSimObjects();
    static void ResetTime();
    static void Reset();
    static void Done();
    static bool Exists();

    // Loads one file into the library (the key is the path without ".par.xml", lower-cased).
    static void LoadFile(const char* path);
    // The same from bytes in memory (tools, tests, the fuzzer).
    static void LoadFromMemory(const char* path, const void* data, size_t size);
    // The prototype under the key, null when absent; it stays valid until Done.
    static const RenderObj* GetPrototype(const YOK::StrID& key);
    static int GetNumPrototypes();
};

// The body of the boot operation "Particles": a load task for the folder run to its end, then deleted.
// (ZEK's BootLoaders::precacheParticles is where the shell installs it.)
void BootLoadParticles(const char* folder = "Particles");

// Called by an instance's Delete: the next Update frees it.
void RenderObjDestroyed(IRenderObj* object);

// Registers the 35 behaviour types, in their order; static libraries drop static registrations, so start-up
// calls this once (again after Manager::Done).
void RegisterBehaviors();

// What the particles ask of the game shell: the smoke density factor (1 until set) and architect mode (off).
void SetSmokeDensityHook(float (*hook)());
float GetSmokeDensityFactor();
void SetArchitectModeHook(bool (*hook)());
bool IsArchitectMode();

// The render engine's frame clock in milliseconds, for the wind (0 until a source is set).
void SetFrameClockHook(int (*hook)());
int GetFrameClockMs();

// The two particle view matrices: AdvanceMatrices moves the current one to the older slot and takes the camera
// view last given. Both are identity at start.
void SetParticleCameraView(const D3DXMATRIX& view);
D3DXMATRIX GetParticleCameraView();
void Part_AdvanceMatrices();
const D3DXMATRIX& GetParticleViewMatrix(bool older);

} // namespace QV::Particles
