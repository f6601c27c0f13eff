// The draw pass of the interface layer: one draw call per cluster, in item order.
#include "qvUIL.h"

#include "qvUILLink.h"
#include "reRenderDevice.h"

#include "Core/Vodir3DHints.h"

namespace QV
{

void UIL::DrawClusters()
{
    if (s_clusters.empty())
        return;
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (device == nullptr)
        return;
    UILLink& link = GetUILLink();
    // The depth-stencil surface is unbound unless the optimized render path is on and gameplay is
    // not low resolution, so in every other configuration the clusters draw with no depth buffer
    // bound.
    if (!(link.UseOptimizedRenderPath() && !link.UseLowResForGameplay()))
        device->SetDepthStencilSurface(nullptr);
    // These two hints are paired with the GetAndReset calls after the loop, so they apply only
    // while the clusters below are drawn.
    Vodir3DHints::SetAttachmentResultUnused(Vodir3D::Attachment::DepthStencil);
    Vodir3DHints::SetAttachmentInitialValueUnused(Vodir3D::Attachment::DepthStencil);
    for (const Cluster& cluster : s_clusters)
    {
        // Minimap clusters carry no vertices of their own; the link draws terrain and then objects
        // into the cluster's destination and clip, and the loop moves on without touching the
        // effect.
        if (cluster.kind == Cluster::KindMinimap)
        {
            link.MinimapSetParams(cluster.dst, cluster.clip, cluster.maskId, cluster.angle);
            link.MinimapRenderTerrain();
            link.MinimapRenderObjects();
            continue;
        }
        DrawCluster(cluster);
    }
    Vodir3DHints::GetAndResetAttachmentResultUnused();
    Vodir3DHints::GetAndResetAttachmentInitialValueUnused();
}

} // namespace QV
