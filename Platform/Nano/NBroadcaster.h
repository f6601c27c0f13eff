#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class NListener;

// Message codes are four characters packed into 32 bits, the first in the high byte ("wdie" = 0x77646965).
using NBroadcastMsg = uint32_t;

constexpr NBroadcastMsg NMakeBroadcastMsg(const char (&code)[5])
{
    return (NBroadcastMsg(uint8_t(code[0])) << 24) | (NBroadcastMsg(uint8_t(code[1])) << 16) |
           (NBroadcastMsg(uint8_t(code[2])) << 8) | NBroadcastMsg(uint8_t(code[3]));
}

// Sent by a broadcaster that announces its own destruction to its listeners; the parameter is the
// broadcaster. Broadcasters that promise it send it themselves, before they go.
inline constexpr NBroadcastMsg kNMsgBroadcasterDestroyed = NMakeBroadcastMsg("bdie");

// Sends messages to the listeners added to it, in the order they were added. Links between broadcasters
// and listeners may be made, broken and used from any thread; either side breaks them when destroyed.
class NBroadcaster
{
  public:
    NBroadcaster();
    NBroadcaster(const NBroadcaster&) = delete;
    NBroadcaster& operator=(const NBroadcaster&) = delete;
    virtual ~NBroadcaster();

    // Adding a listener twice has no effect; null is ignored.
    void AddListener(NListener* listener);
    void RemoveListener(NListener* listener);
    void RemoveListeners();

    bool HasListeners() const;
    bool HasListener(const NListener* listener) const;
    size_t GetListenerCount() const;

    // Calls DoMessage on each listener present when the broadcast starts and still present when its turn
    // comes. Listeners may add or remove listeners, or destroy themselves or the broadcaster, meanwhile.
    void BroadcastMessage(NBroadcastMsg message, const void* param = nullptr);

  private:
    friend class NListener;
    struct State;

    // Removes `listener` from every broadcaster, then waits until no other thread is inside its DoMessage.
    static void Detach(NListener* listener);
    static bool IsAttached(const NListener* listener);

    std::shared_ptr<State> mState;
};
