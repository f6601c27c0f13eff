#pragma once

// Work handed from any thread to the script ("Lua") thread. The game-state loop drains the queue at the top
// of every turn under the script-and-game-state lock; after the first drain, the script thread's run loop
// drains it too, once a second.

#include <functional>

namespace Marendo3Hacks
{

// Queues the task and returns at once; any thread, the script thread included.
void RunTaskOnLuaThreadAsync(std::function<void()>&& task);

// Queues the task and waits, serving the calling thread's run loop in 10 ms slices, until it has run. Once
// the script thread has stopped, the task runs at once on the caller under the script lock. A task still
// queued after the wait limit is withdrawn and false returned; a task already running is waited for.
bool RunTaskOnLuaThreadSync(const std::function<void()>& task);

// Runs the tasks queued before the call, in order; tasks queued meanwhile wait for the next drain. Script
// thread only.
void RunLuaThreadTasks();

// Told by the game when its script thread starts and after it has stopped.
void SetLuaThreadRunning(bool running);
bool IsLuaThreadRunning();

// Hands the engine's task posting and draining to this queue; called once at start-up.
void RegisterLuaThreadTaskHooks();

// The longest a synchronous request waits for the script thread, in seconds (default 30).
void SetSyncWaitLimit(double seconds);

} // namespace Marendo3Hacks
