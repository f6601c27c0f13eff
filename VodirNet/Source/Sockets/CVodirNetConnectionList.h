#pragma once

#include "Sockets/CVodirNetConnection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The peer connections of the sockets service, at most one per peer, in creation order.
class CVodirNetConnectionList
{
  public:
    explicit CVodirNetConnectionList(CVodirNetSocketThread& thread) : mThread(thread) {}
    ~CVodirNetConnectionList();
    CVodirNetConnectionList(const CVodirNetConnectionList&) = delete;
    CVodirNetConnectionList& operator=(const CVodirNetConnectionList&) = delete;

    bool OnDirectConnectionReady(CVodirNetUserID user, const CVodirNetUserAddress& address, bool create);
    CVodirNetConnection& GetOrCreateConnection(CVodirNetUserID user);
    // Tells the peer of a connected connection through the service, then closes it; it stays in the list.
    VodirNetErr CloseConnectionToUser(CVodirNetSockets& sockets, CVodirNetUserID user);
    bool IsConnectedToUser(CVodirNetUserID user) const;
    void UpdateConnections(CVodirNetSockets& sockets, double now);
    void Clear();

    // Runs `visit` on every connection in order under the list's lock.
    void ForEach(const std::function<bool(CVodirNetConnection&)>& visit);
    size_t GetCount() const;

  private:
    CVodirNetConnection* Find(CVodirNetUserID user) const;

    mutable std::recursive_mutex mLock;
    std::vector<std::unique_ptr<CVodirNetConnection>> mConnections;
    CVodirNetSocketThread& mThread;
};
