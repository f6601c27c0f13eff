// The engine's loading-screen frame and its window questions, used by the game's render loop while no world
// is drawn.

#include "reEngine.h"

#include "qvCursor.h"
#include "qvMiniFPSCounter.h"
#include "qvUIL.h"
#include "reRenderDevice.h"

#include "crTerminal.h"

namespace QV
{

bool Engine::IsWindowActive()
{
    return YOK::Terminal::IsActive() && IsRenderingPossible();
}

void Engine::PostQuitMessage()
{
    // The render thread's next message pump posts the quit message on its own queue.
    YOK::Terminal::Shutdown();
}

void Engine::BeginScenePreGame()
{
    RenderDevice::BeginScene();
    RenderDevice::Clear(1);
}

void Engine::EndScenePreGame()
{
    UIL::Render();
    if (Cursor* cursor = GetProperCursor())
        cursor->Render();
    // Loading frames keep the frame-time counter sampling, so the first game frame does not carry the load.
    DrawMiniFPSCounter();
    RenderDevice::EndScene();
}

void Engine::Flush()
{
    RenderDevice::Present();
}

} // namespace QV
