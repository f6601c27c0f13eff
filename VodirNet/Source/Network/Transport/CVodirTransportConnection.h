#pragma once

#include "Network/Transport/VodirTransportCrypto.h"
#include "Network/Transport/VodirTransportTypes.h"
#include "Network/Transport/VodirTransportWire.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

// A received message as the application takes it.
struct VodirTransportMessage
{
    HVodirConnection mConnection = 0;
    NData mData;
    int64_t mMessageNumber = 0;
    int mFlags = 0;
};

// One peer connection of the transport: its handshake, its keys, reliable and unreliable messages with
// fragmentation, acknowledgements and retransmission, keep-alives and time-outs. Runs on the transport's clock
// and sends through the function it is given; the transport holds its lock around every call.
class CVodirTransportConnection
{
  public:
    using SendDatagram = std::function<void(const std::vector<uint8_t>&)>;
    using StateChanged = std::function<void(int oldState)>;

    struct Timing
    {
        int64_t mConnectRetry = 250'000;
        int64_t mConnectTimeout = 10'000'000;
        int64_t mRetransmitFirst = 100'000;
        int64_t mRetransmitMax = 1'000'000;
        int64_t mRetransmitGiveUp = 10'000'000;
        int64_t mKeepAlive = 1'000'000;
        int64_t mTimeout = 10'000'000;
    };

    CVodirTransportConnection(HVodirConnection handle, uint32_t localID, const VodirTransportAddress& remote,
                              HVodirListenSocket listen, const VodirTransportIdentity& localIdentity,
                              SendDatagram send, StateChanged changed);

    // Our side opens: sends connect requests until accepted. A known `expected` identity must be the acceptor's.
    void StartConnect(int64_t now, const VodirTransportIdentity* expected);
    // The peer opened with `request`; waits for the application's accept.
    void StartIncoming(const VodirTransportWire::Hello& request, int64_t now);
    // kVodirResultOK, or kVodirResultInvalidState when not waiting to be accepted.
    int Accept(int64_t now);

    void ReceiveHello(uint8_t lead, const VodirTransportWire::Hello& hello, int64_t now);
    void ReceiveSealed(const uint8_t* data, size_t size, int64_t now);
    // The frames of an opened packet.
    void ReceiveFrames(const uint8_t* plain, size_t size, int64_t now);

    int Send(const void* data, uint32_t size, int flags, int64_t now, int64_t* outNumber);
    int Flush(int64_t now);
    // Up to `max` messages, oldest first; their count.
    int Receive(std::vector<VodirTransportMessage>& out, int max);
    // Tells the peer when connected; sends nothing after.
    void Close(int reason);
    void Think(int64_t now);

    void SetNagleTime(int64_t microseconds) { mNagleTime = microseconds; }
    void SetTiming(const Timing& timing) { mTiming = timing; }

    HVodirConnection GetHandle() const { return mHandle; }
    uint32_t GetLocalID() const { return mLocalID; }
    uint32_t GetPeerID() const { return mPeerID; }
    int GetState() const { return mState; }
    int GetEndReason() const { return mEndReason; }
    bool IsIncoming() const { return mIncoming; }
    const VodirTransportAddress& GetRemote() const { return mRemote; }
    HVodirListenSocket GetListenSocket() const { return mListen; }
    const VodirTransportIdentity& GetPeerIdentity() const { return mPeerIdentity; }

  private:
    struct OutSegment
    {
        bool mReliable = false;
        bool mNoNagle = false;
        uint32_t mNumber = 0;
        uint16_t mTotal = 0;
        uint16_t mOffset = 0;
        std::vector<uint8_t> mBytes;
        int64_t mQueuedAt = 0;
        int64_t mFirstSent = 0;
        int64_t mLastSent = 0;
        int mTries = 0;
    };
    struct Reassembly
    {
        uint16_t mTotal = 0;
        std::vector<uint8_t> mData;
        std::vector<bool> mHave;
        size_t mMissing = 0;
    };
    using SegmentKey = std::pair<uint32_t, uint16_t>;

    void SetState(int state, int reason);
    void SendHello(uint8_t lead);
    void SendFrames(const std::vector<uint8_t>& plain, int64_t now);
    void SendQueued(int64_t now);
    void Retransmit(int64_t now);
    bool AcceptPacketNumber(uint64_t number);
    void OnFrame(const VodirTransportWire::Frame& frame, int64_t now);
    // Adds a segment to its message; true when the message is then whole.
    static bool Place(Reassembly& message, const VodirTransportWire::Frame& frame);
    void Deliver(std::vector<uint8_t>&& bytes, int64_t number, int flags);

    HVodirConnection mHandle;
    uint32_t mLocalID;
    uint32_t mPeerID = 0;
    VodirTransportAddress mRemote;
    HVodirListenSocket mListen;
    VodirTransportIdentity mLocalIdentity;
    VodirTransportIdentity mPeerIdentity;
    bool mHaveExpectedIdentity = false;
    SendDatagram mSend;
    StateChanged mChanged;
    Timing mTiming;

    int mState = kVodirConnectionNone;
    int mEndReason = 0;
    bool mIncoming = false;
    bool mAccepted = false;
    int64_t mConnectStarted = 0;
    int64_t mLastHelloSent = 0;
    std::vector<uint8_t> mHello; // our request or accept, resent as it stands

    VodirTransportCrypto::KeyPair mKeys;
    VodirTransportCrypto::Key mPeerPublic{};
    VodirTransportCrypto::Key mSendKey{};
    VodirTransportCrypto::Key mReceiveKey{};
    bool mKeyed = false;
    uint64_t mNextPacketNumber = 1;
    uint64_t mHighestReceived = 0;
    uint64_t mReceivedWindow = 0; // bit i: packet mHighestReceived - i arrived

    int64_t mLastSent = 0;
    int64_t mLastReceived = 0;
    int64_t mNagleTime = 10'000;

    uint32_t mNextReliable = 1;
    uint32_t mNextUnreliable = 1;
    std::deque<OutSegment> mUnsent;
    std::map<SegmentKey, OutSegment> mInFlight;
    std::vector<SegmentKey> mAcks;

    uint32_t mNextExpected = 1;
    std::map<uint32_t, Reassembly> mReliableParts;
    std::map<uint32_t, Reassembly> mUnreliableParts;
    std::deque<VodirTransportMessage> mReceived;
};
