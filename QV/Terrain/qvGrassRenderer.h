#pragma once

// The grass renderer: turns the grass descriptors of the terrain patches near the camera into a few large
// pre-transformed meshes in a fixed pool of slots, one render object per material run per slot, and takes slots
// back least-recently-used first.

#include "qvGrassSlot.h"
#include "reDeviceLostRestorer.h"

#include "crStatsSender.h"
#include "World/zekBakedGrass.h"

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace ZEK
{
class Terrain;
}

namespace QV
{

class Material;
class RenderDevice;
class Terrain;

class GrassRenderer : public YOK::StatsSender, public DeviceLostRestorer
{
  public:
    // Makes the declaration, the scratch arrays and the slots, and the render data of every grass class.
    GrassRenderer(ZEK::Terrain* terrain, RenderDevice* device);
    ~GrassRenderer() override;

    // Build thread: makes sure the patch's grass is in slots and visible (distance: the patch's camera distance).
    void BuildSlot(int column, int row, float distance);
    // Build thread: hides the grass of the size x size patches from (column, row) on.
    void CullFarSlots(int column, int row, int size);
    // Render thread, start of each render half: frame stamps and a rebuild when the buffer sizes changed.
    void Update();
    // Build thread, start of each build half: frees the patches whose grass changed.
    void Invalidate();
    // A free slot, taking back the stalest patch when needed; null when every slot was used this frame.
    GrassSlot* GetSlot();
    // Releases every slot of the patch and its render objects (deferDelete: through the collector).
    void FreeSlot(int column, int row, bool deferDelete);
    // Index of an equivalent material in the list, appending it when new.
    unsigned char GetMaterialID(Material* material);
    // The terrain whose scene graph holds this renderer's grass (null: the render engine's).
    void SetSceneTerrain(Terrain* terrain);
    // Appends the render data of one grass class (raw owned from now on; null for none).
    void AddRenderData(Material* material, MeshRawData* raw);

    void ClearDevResources() override;
    bool RestoreDevResources(unsigned pass) override;

    void OnNextFrame() override {}
    void OnGetStatistics(float, int, int, char*, unsigned long) override {}

    const std::vector<GrassSlot*>& GetSlots() const { return m_slots; }
    const std::vector<GrassRenderData>& GetRenderData() const { return m_renderData; }
    const std::vector<Material*>& GetMaterials() const { return m_materials; }
    IDirect3DVertexDeclaration9* GetDeclaration() const { return m_decl; }
    RenderDevice* GetDevice() const { return m_device; }

  private:
    void MakeSlots();
    void DeleteSlots();
    void Upload(GrassSlot& slot);
    Terrain* SceneGraph() const;

    ZEK::Terrain* m_terrain;
    RenderDevice* m_device;
    std::vector<GrassRenderData> m_renderData;
    std::vector<Material*> m_materials;
    std::vector<GrassSlot*> m_slots;
    IDirect3DVertexDeclaration9* m_decl = nullptr;
    std::vector<std::vector<ZEK::BakedGrass::TData>> m_lists;
    Terrain* m_scene = nullptr;

    // The renderer that made the module state (scratch arrays, declaration, terrain); a renderer replaced by a
    // newer one leaves it to that one.
    static GrassRenderer* s_current;
};

} // namespace QV
