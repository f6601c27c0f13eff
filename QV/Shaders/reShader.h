#pragma once

// One loaded effect variant: its effect object, passes, companions for the shadow-map and depth-only passes,
// and the drawing module's parameter binder. Loaded, reloaded and drawn on the render thread only.

#include <d3d9.h>
#include <d3dx9effect.h>

#include "blkBlock.h"
#include "crRefCounted.h"
#include "reDeviceLostRestorer.h"
#include "reShaderDef.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV
{

class RenderDevice;
class Shader;
class ShaderEnv;
class Material;
class InstanceShaderVar;
struct Mat3x4;
enum RenderMode : int;
struct ShaderParamHandles;

// Parameter binder of one drawing module.
class IShaderData
{
  public:
    virtual ~IShaderData() = default;
    // Looks the module's own handles up after every (re)load.
    virtual void OnShaderLoad(Shader* shader) = 0;
    // True: the shader deletes the binder when it lets it go.
    virtual bool DeleteOnShaderRelease() = 0;
};

// What the shader module asks of the game shell's shader manager. The shell registers its link at start-up;
// until then only the engine's built-in effects are known and a compile result is taken when it is an effect.
class ShaderManagerLink
{
  public:
    virtual ~ShaderManagerLink() = default;
    // A pre-built effect known by its lower-case hint name: the buffer is replaced by it (one reference) and
    // the answer is true. The shell checks the signature of anything it fetched before it answers; the plain
    // link knows only the engine's built-in effects.
    virtual bool HasShader(const char* name, ID3DXBuffer*& buffer);
    // The last word on a compile: the buffer receives the effect to load (one reference), or false. The plain
    // link takes the compiler's output only when it is a compiled effect: a failed compile hands back text.
    virtual bool HandleMissingShader(const char* name, ID3DXBuffer* compiled, ID3DXBuffer*& buffer);
};
// Null restores the plain link. The link must outlive its registration.
void SetShaderManagerLink(ShaderManagerLink* link);
ShaderManagerLink& GetShaderManagerLink();

// Include handler: a stack of folders, each include opened relative to the file that includes it.
class ShaderInclude : public ID3DXInclude
{
  public:
    void AddFilenameToStack(const char* name);
    HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE type, LPCSTR name, LPCVOID parent, LPCVOID* data,
                                   UINT* bytes) override;
    HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override;
    size_t GetDepth() const { return m_stack.size(); }

  private:
    std::vector<std::string> m_stack;
};

// Effect pools, kept for the effects that ask for one (none do: effects are created without a pool).
class ShaderPool
{
  public:
    static void Init();
    static void Done();
    static void OnFrameStart();
    static size_t GetCount();
    static int GetFrameCounter(size_t i);
};

class Shader : public virtual YOK::CRefCounted, public DeviceLostRestorer
{
  public:
    enum EDisabledTexture
    {
        DisabledTextureCount = 8
    };
    // Largest effect source read from a file.
    static constexpr int MaxSourceSize = 65536;

    Shader();
    ~Shader() override;

    bool LoadBinary(const char* name, const void* data, unsigned size, int id, const TShaderDef& def);
    bool LoadSource(const char* path, int id, const TShaderDef& def);
    // A compiled effect for the effect-name hint set by the caller: buffer receives it (one reference) and the
    // block, when given, a copy.
    bool CompileEffect(const char* path, YOK::RCPtr<YOK::IBlock> block, ID3DXBuffer*& buffer, const TShaderDef& def);
    // Reads a source file (at most MaxSourceSize bytes) and fills the macros; an error text or null.
    static const char* ProcessFileName(const char* path, std::unique_ptr<char[]>& text, int& size, D3DXMACRO* macros,
                                       int room, const TShaderDef& def);
    // A second view of the source's effect under another definition.
    void Clone(const Shader& source, const TShaderDef& def);

    bool BeginShader();
    void BeginPass(int pass);
    void EndPass();
    void CommitChanges();
    void EndShader();
    unsigned GetPassByName(const char* name) const;

    void SetShadowmapShader(YOK::RCPtr<Shader>& shader) { m_shadowmap = shader; }
    void SetZPassShader(YOK::RCPtr<Shader>& shader) { m_zpass = shader; }
    const YOK::RCPtr<Shader>& GetShadowmapShader() const { return m_shadowmap; }
    const YOK::RCPtr<Shader>& GetZPassShader() const { return m_zpass; }
    bool CanUseSelfForShadowmapAndZPass() const;

    void SetShaderData(IShaderData* data);
    IShaderData* GetShaderData() const { return m_data; }

    YOK::StrID GetName() const { return m_name; }
    void SetName(YOK::StrID name) { m_name = name; }
    YOK::StrID GetErrorShaderName() const { return m_errorName; }
    void SetErrorShaderName(YOK::StrID name) { m_errorName = name; }
    D3DXHANDLE GetVarHandle(YOK::StrID name, int type = 0);

    ID3DXEffect* GetEffect() const { return m_effect; }
    int GetPassCount() const { return m_passCount; }
    unsigned GetId() const { return m_id; }
    int GetReloadCount() const { return m_reloadCount; }
    bool NeedsSetup() const { return m_needsSetup != 0; }
    const TShaderDef& GetDef() const { return m_def; }
    int GetPriority() const { return m_priority; }
    int GetInstanceVectors() const { return m_instanceVectors; }
    int GetInstanceCapacity() const { return m_instanceCapacity; }

    // Parameters of the engine's vocabulary, resolved once per load.
    void ResolveParams();
    void SetupSceneParams();
    void SetupParams(const D3DXMATRIX& world, float uniformScale, Material* material, const InstanceShaderVar* vars,
                     unsigned long count, unsigned flags, RenderMode mode);
    void SetupNonInstancedParams(Material* material, unsigned flags, unsigned index);
    void CollectInstancedParams(const D3DXMATRIX& world, float uniformScale, const InstanceShaderVar* vars,
                                unsigned long count, RenderMode mode);
    void SetupInstancedParams();
    void SetupTwoSidedFog(const D3DXMATRIX& world);
    void SetupSkeleton(const Mat3x4* bones, int count);
    void SetupUnpackCoef(const float* values);
    void SetupLights(const D3DXVECTOR4* positions, const D3DXVECTOR4* colours, unsigned count);
    static unsigned GetRedTexture();
    static unsigned GetGreenTexture();

    void ClearDevResources() override;
    bool RestoreDevResources(unsigned pass) override;

    // The device shaders create their effects on; a null Direct3D device takes the render device's.
    static void SetDevice(RenderDevice* device, IDirect3DDevice9* d3d = nullptr);
    static IDirect3DDevice9* GetD3DDevice();
    static void SetShaderEnvironment(ShaderEnv* env);
    static ShaderEnv* GetShaderEnvironment();
    static void SetColorTextures(unsigned white, unsigned black, unsigned red, unsigned green);
    static unsigned GetWhiteTexture();
    static void SetDisabledTexture(EDisabledTexture which, unsigned id);
    static unsigned GetDisabledTexture(EDisabledTexture which);
    static bool GetDisabledTextureState(EDisabledTexture which);
    // Total time (1/100000 s) and count of the outermost compiles.
    static void GetCompileTiming(int64_t& time, int& count);
    // Each load or reload of an effect; the render engine rebinds its objects' shaders when it changes.
    static unsigned GetReloadVersion();

  private:
    bool BeginLoad(int id, const TShaderDef& def);
    bool FinishLoad(bool fallbackTechnique);
    void ReleaseEffect();
    void SetHint(const char* name);

    ID3DXEffect* m_effect = nullptr;
    D3DXHANDLE m_technique = nullptr;
    int m_passCount = 0;
    YOK::StrID m_name;
    YOK::StrID m_errorName;
    TShaderDef m_def;
    std::unordered_map<const char*, D3DXHANDLE> m_varHandles;
    YOK::RCPtr<Shader> m_shadowmap;
    YOK::RCPtr<Shader> m_zpass;
    unsigned m_id = 0;
    int m_reloadCount = 0;
    uint8_t m_needsSetup = 0;
    int m_instanceVectors = 0;
    IShaderData* m_data = nullptr;
    int m_priority = 1;
    D3DXHANDLE m_texHandles[5] = {};
    int m_instanceCapacity = 1;
    std::unique_ptr<ShaderParamHandles> m_params;
};

} // namespace QV
