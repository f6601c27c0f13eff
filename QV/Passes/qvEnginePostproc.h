#pragma once

// Post-processing: a chain of full-screen shader stages described by the script table pp_effect of the file
// named by "qv.Postprocess". A rebuild evaluates the table once and resolves every register, shader, pass and
// predicate to numbers; drawing afterwards touches no script state.

#include "crRefCounted.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QV
{

class Shader;

namespace PostProcess
{

struct Register
{
    enum Kind : int32_t
    {
        KindTarget = 0,
        KindTexture = 1,
        KindDepth = 2,
        KindLinearDepth = 3,
    };
    int32_t kind = KindTarget;
    int32_t target = 0;   // render-target number; 0 is the engine's scene target
    int32_t texture = -1; // texture id of a texture register
};

constexpr int kRegNone = -1;     // absent or unresolvable
constexpr int kRegNoneName = -2; // "#none"

struct Stage
{
    int32_t inputs[4] = {kRegNone, kRegNone, kRegNone, kRegNone};
    int32_t output = kRegNone;
    int32_t resolve = kRegNone;
    YOK::RCPtr<Shader> shader;
    int32_t pass = 0;
    int32_t predicate = -1;
    uint32_t flags = 0; // bit 0: "noStereo"
    std::string name;
};

struct Vertex
{
    float x, y, u, v;
};
static_assert(sizeof(Vertex) == 16);

// What post-processing asks of the device, the shaders and the textures; the engine's by default. Tests
// install a recording one.
class Device
{
  public:
    virtual ~Device() = default;
    // The engine's scene target (main, or the low-resolution one) and its size and format.
    virtual int SceneTarget();
    virtual void GetTargetSize(int target, int& width, int& height);
    virtual D3DFORMAT GetTargetFormat(int target);
    // A colour texture target without depth; -1 on failure.
    virtual int CreateTarget(int width, int height, D3DFORMAT format);
    virtual void ReleaseTarget(int target);
    virtual void NameTarget(int target, const std::string& name);
    virtual void ReportResourceFailure();
    // From the engine's shader cache by name; null when it cannot be obtained.
    virtual YOK::RCPtr<Shader> GetShader(const std::string& name);
    virtual int GetPassByName(Shader* shader, const char* pass);
    virtual int GetTextureID(const char* name);
    virtual int GameTime();
    virtual D3DXVECTOR4 ReadParams(int time);

    // Drawing.
    virtual void ResolveTarget(int target, unsigned mask);
    virtual void CopyCurrentTarget(int target);
    virtual void BeginShader(Shader* shader);
    virtual void EndShader(Shader* shader);
    // Only parameters the effect has are set; false when it has none of that name.
    virtual bool SetVector(Shader* shader, const char* name, const D3DXVECTOR4& value);
    // Binds input slot's texture: the register's kind picks the colour, texture, depth or linear-depth texture.
    virtual void SetInput(Shader* shader, int slot, const Register& reg, int target);
    virtual void SetNoise(Shader* shader, int textureId);
    virtual D3DXVECTOR4 SunBeamsParams();
    virtual void Draw(Shader* shader, int target, int pass, const std::vector<Vertex>& grid);
    virtual void EndDrawing();
};
// Null restores the engine's device.
void SetDevice(Device* device);

// Engine start-up and shutdown (render thread).
void Init();
void Done();
// Rebuilds when the effect file changed, the scene size changed, or force.
void Reload(bool force);
// The stages of a phase: 0 in the middle of the scene pass, 1 at its end.
void Render(int phase);
// Before a device reset.
void ClearRenderTargets();
void SetPredicate(const char* name, bool value);
bool GetPredicate(const char* name);

// A register's "format" id; the scene target's format for anything else.
D3DFORMAT GetFormatFromId(const std::string& id, D3DFORMAT sceneFormat);
// A register's target size from "size" and "size_div" on the scene size.
void RegisterSize(float size, int sizeDiv, int sceneWidth, int sceneHeight, int& width, int& height);
// The N × N grid of a full-screen output of that size (six vertices a cell; none for N ≤ 0).
void FillVertexBuffer(std::vector<Vertex>& list, int width, int height, int subdivision);
// The stages [first, last) that a phase draws.
void PhaseRange(int phase, int phases, size_t split, size_t count, size_t& first, size_t& last);

// The built chain (tests).
const std::vector<Register>& GetRegisters();
const std::vector<Stage>& GetStages();
const std::vector<int>& GetPool();
size_t GetPhaseSplit();

} // namespace PostProcess
} // namespace QV
