#pragma once

// Architect mode for a test: the shell link answers the orthographic settings, and a camera made the engine's
// render camera as a frame build does. The engine, the particles' view (which the engine's camera moves), the
// mode and the previous shell link are put back at the scope's end.

#include "Particles/parManager.h"
#include "qvArchitectMode.h"
#include "reCamera.h"
#include "reEngine.h"
#include "reShellLink.h"

// An architect-mode shell link: the orthographic camera on, an 800 × 600 view 15 m high at the least zoom.
struct OrthoLink : QV::ShellLink
{
    bool EnableOrthoCameraInArchitectMode() override { return true; }
    float GetOrthoScaleAtMinZoom() override { return 0.01f; }
    void GetResolution(int& width, int& height) override
    {
        width = 800;
        height = 600;
    }
};

class ArchitectCameraScope
{
  public:
    ArchitectCameraScope(QV::ShellLink& shell, QV::ShellLink* previous) : m_previous(previous)
    {
        QV::SetShellLink(&shell);
        QV::Camera::ResetOrthoSettings();
        QV::s_VodirIsArchitectMode = true;
    }
    ArchitectCameraScope(const ArchitectCameraScope&) = delete;
    ArchitectCameraScope& operator=(const ArchitectCameraScope&) = delete;

    // A copy of `camera` becomes the last built frame's camera; call once.
    void UseAsRenderCamera(const QV::Camera& camera)
    {
        m_camera = camera;
        m_particleCamera = QV::Particles::GetParticleCameraView();
        m_particleViews[0] = QV::Particles::GetParticleViewMatrix(true);
        m_particleViews[1] = QV::Particles::GetParticleViewMatrix(false);
        m_engine.SetCamera(&m_camera);
        QV::g_pRenderEngine = &m_engine;
        m_cameraSet = true;
    }

    ~ArchitectCameraScope()
    {
        if (m_cameraSet)
        {
            QV::g_pRenderEngine = nullptr;
            m_engine.SetCamera(nullptr);
            for (const D3DXMATRIX& view : m_particleViews)
            {
                QV::Particles::SetParticleCameraView(view);
                QV::Particles::Part_AdvanceMatrices();
            }
            QV::Particles::SetParticleCameraView(m_particleCamera);
        }
        QV::s_VodirIsArchitectMode = false;
        QV::SetShellLink(m_previous);
        QV::Camera::ResetOrthoSettings();
    }

  private:
    QV::ShellLink* m_previous;
    QV::Camera m_camera;
    QV::Engine m_engine;
    D3DXMATRIX m_particleCamera{};
    D3DXMATRIX m_particleViews[2]{};
    bool m_cameraSet = false;
};
