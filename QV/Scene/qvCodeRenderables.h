#pragma once

// Marker shapes that scripts attach to game objects: text labels, progress bars, spheres, circles, axes, area
// cylinders, terrain rectangles and free meshes. Update copies the script members on the game-state thread;
// Render draws the visible ones on the render thread.

#include "crPoint.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZEK
{
class GameObject;
}

namespace QV
{

class IFontFace;
class Shader;
class TSceneDescr;

// Height of the area cylinders, world units.
extern unsigned g_uiAreaCylinderHeight;

class ICodeRenderable
{
  public:
    ICodeRenderable();
    virtual ~ICodeRenderable();
    ICodeRenderable(const ICodeRenderable&) = delete;
    ICodeRenderable& operator=(const ICodeRenderable&) = delete;

    virtual void Init(ZEK::GameObject* game) { m_pGame = game; }
    virtual void Update() {}
    virtual void Render() {}

    ZEK::GameObject* GetGameObject() const { return m_pGame; }
    bool IsVisible() const { return m_bVisible; }

  protected:
    // False without a game object or once it is marked as destroyed.
    bool Alive() const;
    // efVisible on the object and, when it has one, on its parent.
    bool ObjectVisible(bool withParent) const;
    D3DXVECTOR3 Position() const;

    ZEK::GameObject* m_pGame = nullptr;
    bool m_bVisible = false;
};

class SphereCR : public ICodeRenderable
{
  public:
    void Update() override;
    void Render() override;
    D3DXVECTOR3 m_Centre{0, 0, 0};
    float m_Radius = 0;
    uint32_t m_Color = 0;
};

class CircleCR : public SphereCR
{
  public:
    void Render() override;
};

class OrientationCR : public ICodeRenderable
{
  public:
    void Update() override;
    void Render() override;
    float m_AxisLength = 2.0f;
    bool m_ZTest = false;
    D3DXMATRIX m_World;
};

class AreaCylinderCR : public SphereCR
{
  public:
    AreaCylinderCR();
    void Update() override;
    void Render() override;
    D3DXMATRIX m_Rotation;
};

class MeshCR : public ICodeRenderable
{
  public:
    void Update() override;
    void Render() override;
    // Colour of vertex i: its own, else the first.
    uint32_t ColorAt(size_t i) const { return m_Colors.empty() ? 0u : m_Colors[i < m_Colors.size() ? i : 0]; }
    std::vector<YOK::Point> m_Points;
    std::vector<D3DXVECTOR3> m_Positions;
    std::vector<uint32_t> m_Colors;
    int m_PrimType = 0;
    bool m_ZTest = false;
    bool m_KeepFloatCopy = true;
};

class TerrainRectCR : public MeshCR
{
  public:
    TerrainRectCR() { m_KeepFloatCopy = false; }
    void Update() override;
    void Render() override;
};

class TextCR : public ICodeRenderable
{
  public:
    ~TextCR() override;
    void Update() override;
    void Render() override;
    // Draws the lines into a new texture, each centred; false (old texture kept) when a line measures empty or
    // no texture can be made.
    bool UpdateTexture();
    IDirect3DTexture9* m_pTexture = nullptr;
    IFontFace* m_pFontFace = nullptr;
    unsigned m_TexWidth = 0;
    unsigned m_TexHeight = 0;
    std::string m_Text;
    std::string m_Font;
    uint32_t m_Color1 = 0;
    uint32_t m_Color2 = 0;
    bool m_ZTest = false;
    bool m_FontChanged = false;
    bool m_TextChanged = false;
    D3DXMATRIX m_World;
};

class ProgressBarCR : public ICodeRenderable
{
  public:
    void Update() override;
    void Render() override;
    std::string m_BackName;
    std::string m_ProgressName;
    bool m_ZTest = false;
    int m_Progress = 0;
    int m_Width = 0;
    int m_Height = 0;
    uint32_t m_Color1 = 0xFFFFFFFFu;
    uint32_t m_Color2 = 0xFFFFFFFFu;
    YOK::Point m_Offset{0, 0};
    D3DXMATRIX m_World;
};

// Splits a label at "\n"; an empty line becomes a single space.
std::vector<std::string> SplitLabelLines(const std::string& text);
// Opacity of a bar at squared camera distance d2 with the label distance R: 1 within R, 0 at 2R.
float ProgressBarFade(float d2, float r);

// A screen quad of two triangles: x, y, u, v per corner, in the order drawn.
struct CRQuad
{
    float v[6][4];
};
// Quad of half size (hw, hh) around (ox, oy); progress (percent, < 0 for a whole quad) moves the right edge
// and its texture coordinate, cutting the picture.
CRQuad MakeCRQuad(float ox, float oy, float hw, float hh, int progress = -1);

class CodeRenderables
{
  public:
    static void Init();
    static void Done();
    static ICodeRenderable* CreateObject(ZEK::GameObject* game);
    static void DeleteObject(ICodeRenderable* object);
    static void Update();
    static void Render(TSceneDescr* scene);
    static TSceneDescr* GetScene();
    // The code-renderable shader (null before Init or without a shader cache).
    static Shader* GetShader();
    static size_t GetCount();

    // Draws a terrain rectangle; the terrain brush installs it.
    using TerrainRectFn = void (*)(const YOK::Point&, const YOK::Point&, const YOK::Point&, const YOK::Point&,
                                   uint32_t colour);
    static void SetTerrainRectRenderer(TerrainRectFn fn);
    static TerrainRectFn GetTerrainRectRenderer();
};

} // namespace QV
