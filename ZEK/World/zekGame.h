#pragma once

// What the engine asks of the game shell above it: the camera frame, the sound listener, the application's
// activity, and the queue of tasks the Lua thread runs at the top of its turn.

#include <d3dx9math.h>

#include <cmath>
#include <functional>
#include <mutex>

namespace ZEK
{

class Listener;

// The camera's frame in metres; right = up x view direction.
struct CameraFrame
{
    D3DXVECTOR3 right{1, 0, 0};
    D3DXVECTOR3 up{0, 0, 1};
    D3DXVECTOR3 dir{0, -1, 0};
    D3DXVECTOR3 pos{NAN, NAN, NAN};
    bool IsInited() const { return !std::isnan(pos.x); }
};

// A camera frame one thread writes and others read: each read and write is whole, under the frame's lock.
class SharedCameraFrame
{
  public:
    CameraFrame Get() const
    {
        std::lock_guard lock(m_lock);
        return m_frame;
    }
    void Set(const CameraFrame& frame)
    {
        std::lock_guard lock(m_lock);
        m_frame = frame;
    }

  private:
    mutable std::mutex m_lock;
    CameraFrame m_frame;
};

// The application state of an inactive application.
inline constexpr int kAppStateInactive = 16;

class IGame
{
  public:
    virtual ~IGame() = default;
    // A copy of the camera's frame; not inited while the game has no camera.
    virtual CameraFrame GetCameraFrame() const = 0;
    // Null while there is no listener.
    virtual Listener* GetListener() = 0;
    virtual int GetApplicationState() const = 0;
};

// Set by the game shell; null without a game.
extern IGame* g_pGame;

// Tasks handed to the Lua thread from other threads; run in order by RunLuaThreadTasks.
void PostLuaThreadTask(std::function<void()> task);
// Runs the queued tasks on the calling (Lua) thread; tasks posted meanwhile wait for the next turn.
void RunLuaThreadTasks();

// The shell's own queue, registered at start-up: once set, posting and draining go to it instead of the
// engine's queue. Null members keep the engine's own.
struct LuaThreadTaskHooks
{
    void (*post)(std::function<void()>&& task) = nullptr;
    void (*run)() = nullptr;
    void (*running)(bool running) = nullptr; // told when the Lua thread starts and after it has stopped
};
void SetLuaThreadTaskHooks(const LuaThreadTaskHooks& hooks);
// Called by the game as its Lua thread starts and after it has stopped.
void SetLuaThreadRunning(bool running);

} // namespace ZEK
