#pragma once

#include "NBroadcaster.h"

#include <vector>

// Receives the messages of the broadcasters it has been added to. Destroying it removes it from all of them
// and waits for deliveries in progress on other threads.
class NListener
{
  public:
    NListener() = default;
    NListener(const NListener&) = delete;
    NListener& operator=(const NListener&) = delete;
    virtual ~NListener();

    virtual void DoMessage(NBroadcastMsg message, const void* param) = 0;

    bool IsListening() const;

  protected:
    // Leaves every broadcaster and waits until no other thread is inside DoMessage. A derived class whose
    // messages come from other threads calls it first thing in its destructor, while DoMessage is still its
    // own.
    void RemoveFromBroadcasters();

  private:
    friend class NBroadcaster;
    std::vector<std::shared_ptr<NBroadcaster::State>> mBroadcasters; // guarded by the link lock
};
