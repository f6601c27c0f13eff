#pragma once

#include "Messages/CMessageQueue.h"

#include <windows.h>

#include <cstdint>
#include <vector>

// The emulation's own message paths, under the Win32 message functions.
inline constexpr UINT WM_BRIX_RUNCLOSURE = 0xFF000000;
inline constexpr UINT WM_BRIX_QUERYRAWEVENTS = 0xFF000065;
inline constexpr UINT WM_BRIX_RAWEVENT = 0xFF000066;
inline constexpr UINT WM_BRIX_QUERYNATIVEATTRIBUTES = 0xFF0000C9;
// Sent to a top-level dialog as it is built: nonzero when it places itself, else the builder places it.
inline constexpr UINT WM_BRIX_POSITIONSITSELF = 0xFF0000CA;
inline constexpr UINT WM_BRIX_STRIPSMNEMONICS = 0xFF0000CB;
inline constexpr UINT WM_BRIX_ACCEPTSFOCUS = 0xFF0000CC;
inline constexpr UINT WM_BRIX_GETCARETRECT = 0xFF0000CD;

namespace Brixwin
{
// The one posting path: hooks, then the queue of the thread that owns the window (the calling thread's
// queue for a null window, every window for HWND_BROADCAST). 1 when posted, 0 when dropped.
long PostBrixMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD flags = 0);
// The same with the framework event that produced the message attached (Win32 input from the framework).
long PostBrixMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const CVodirEvent& event,
                     DWORD flags = 0);
// Runs the posting hooks (mouse, low-level keyboard, get-message) for a message about to be posted; false
// when one of them drops it. The mouse hook gets the framework event's address as its extra info.
bool PostHooksAllow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const CVodirEvent* event = nullptr);
// Hands the bytes to the window's thread, which delivers them ahead of posted messages as a forced Unicode
// send with lParam pointing at them.
long PostBrixMessageWithData(HWND hwnd, UINT message, WPARAM wParam, std::vector<uint8_t> data);
// Removes every posted message for the window from its thread's queue.
void FlushBrixMessages(HWND hwnd);

// Sends and waits for the window procedure's result; 0 when the window is gone, being destroyed (unless
// forced), has no procedure, or the send was abandoned.
LRESULT SendBrixMessageAW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool unicode, bool force);
// Runs the procedure now when the calling thread owns the window, else queues the message for the owner;
// the callback gets the result, the cancel callback 0 when the message is abandoned. 1 when delivered or
// queued.
long SendBrixMessageCallbackAW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                               BrixwinSendCallback callback, uint64_t callbackData, bool unicode, bool force,
                               BrixwinSendCallback cancel);
// Serves a message another thread sent, on the owning thread: exactly one of its callbacks is called.
void DeliverSentMessage(BrixwinSendMessageQueueItem& item);

LRESULT DispatchMessageAW(const MSG* msg, bool unicode);

// A copy of the message the calling thread is handling (an empty one without a queue).
BrixwinMessageQueueItem GetBrixCurrentMessage();
// A copy of the framework event of the message the calling thread is handling (empty when it has none).
CVodirEvent GetBrixMessageEvent();
} // namespace Brixwin
