/*
 * Runs one peer connection: a hello handshake that swaps connection IDs and public keys, then
 * sealed datagrams carrying frames for reliable and unreliable message segments, acks, pings and a
 * close. Send cuts messages into segments in mUnsent, and SendQueued packs them into sealed
 * datagrams once they are due; reliable ones then wait in mInFlight until acked, and Retransmit
 * resends them with backoff. Incoming datagrams pass through ReceiveSealed (header, replay window,
 * decryption) to ReceiveFrames and OnFrame, which reassemble messages into mReceived for Receive.
 * The owner must call Think regularly for timeouts, hello retries, retransmission, Nagle release
 * and keepalives, and state changes reach it through the StateChanged callback with the old state.
 */
#include "Network/Transport/CVodirTransportConnection.h"

#include "Network/Transport/VodirMessageWait.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr size_t kSendWindow = 64;          // reliable segments awaiting acknowledgement
constexpr int32_t kReceiveWindow = 256;     // reliable messages ahead of the next expected one
constexpr size_t kUnreliablePartials = 16;  // unreliable messages being reassembled
constexpr size_t kMaxQueuedMessages = 4096; // unreliable messages waiting for the application
} // namespace

CVodirTransportConnection::CVodirTransportConnection(HVodirConnection handle, uint32_t localID,
                                                     const VodirTransportAddress& remote, HVodirListenSocket listen,
                                                     const VodirTransportIdentity& localIdentity, SendDatagram send,
                                                     StateChanged changed)
    : mHandle(handle), mLocalID(localID), mRemote(remote), mListen(listen), mLocalIdentity(localIdentity),
      mSend(std::move(send)), mChanged(std::move(changed))
{
}

// Setting the current state again is a no-op, so the callback fires once per transition; a zero
// reason keeps any earlier end reason, and the callback receives the old state while the new one
// is already in mState.
void CVodirTransportConnection::SetState(int state, int reason)
{
    if (state == mState)
        return;
    const int old = mState;
    mState = state;
    if (reason != 0)
        mEndReason = reason;
    if (mChanged)
        mChanged(old);
}

// The hello is built once and cached, so retries and repeated accepts resend identical bytes with
// the same key, ID and lead; the lead and mPeerID are fixed by whichever call builds it first.
void CVodirTransportConnection::SendHello(uint8_t lead)
{
    if (mHello.empty())
    {
        VodirTransportWire::Hello hello;
        hello.mConnectionID = mLocalID;
        hello.mPeerConnectionID = mPeerID;
        hello.mIdentity = mLocalIdentity;
        hello.mPublicKey = mKeys.mPublic;
        mHello = VodirTransportWire::WriteHello(lead, hello);
    }
    mSend(mHello);
}

// The expected identity, if given, pins the peer: ReceiveHello ignores any accept carrying a
// different identity.
void CVodirTransportConnection::StartConnect(int64_t now, const VodirTransportIdentity* expected)
{
    mKeys = VodirTransportCrypto::MakeKeyPair();
    if (expected != nullptr)
    {
        mPeerIdentity = *expected;
        mHaveExpectedIdentity = true;
    }
    mConnectStarted = now;
    mLastHelloSent = now;
    mLastReceived = now;
    SetState(kVodirConnectionConnecting, 0);
    SendHello(VodirTransportWire::kConnectRequest);
}

// Only records the request's ID, identity and key; nothing is sent until Accept, and Think never
// resends hellos for incoming connections.
void CVodirTransportConnection::StartIncoming(const VodirTransportWire::Hello& request, int64_t now)
{
    mIncoming = true;
    mPeerID = request.mConnectionID;
    mPeerIdentity = request.mIdentity;
    mPeerPublic = request.mPublicKey;
    mConnectStarted = now;
    mLastReceived = now;
    SetState(kVodirConnectionConnecting, 0);
}

// Keys are derived with the initiator flag false, where ReceiveHello passes true on the other
// side; mKeyed is set before the accept goes out, and the state becomes Connected only after
// sending.
int CVodirTransportConnection::Accept(int64_t now)
{
    if (!mIncoming || mAccepted || mState != kVodirConnectionConnecting)
        return kVodirResultInvalidState;
    mKeys = VodirTransportCrypto::MakeKeyPair();
    if (!VodirTransportCrypto::DeriveKeys(mKeys, mPeerPublic, false, mSendKey, mReceiveKey))
    {
        SetState(kVodirConnectionProblemDetectedLocally, kVodirEndConnectFailed);
        return kVodirResultFail;
    }
    mKeyed = true;
    mAccepted = true;
    mLastReceived = now;
    mLastSent = now;
    SendHello(VodirTransportWire::kConnectAccept);
    SetState(kVodirConnectionConnected, 0);
    return kVodirResultOK;
}

void CVodirTransportConnection::ReceiveHello(uint8_t lead, const VodirTransportWire::Hello& hello, int64_t now)
{
    // A repeated request is answered only when it matches the peer already accepted, so a request
    // with another ID or key cannot re-key this connection.
    if (lead == VodirTransportWire::kConnectRequest)
    {
        // The initiator missed our accept: repeat it, unchanged.
        if (mIncoming && mAccepted && hello.mConnectionID == mPeerID && hello.mPublicKey == mPeerPublic &&
            mState == kVodirConnectionConnected)
            SendHello(VodirTransportWire::kConnectAccept);
        return;
    }
    // Only an outgoing connection that is still connecting acts on an accept, and only if the
    // accept echoes this side's local ID.
    if (mIncoming || mState != kVodirConnectionConnecting || hello.mPeerConnectionID != mLocalID)
        return;
    if (mHaveExpectedIdentity && !(hello.mIdentity == mPeerIdentity))
        return;
    // A failed derivation leaves the connection connecting, so a later accept or the connect
    // timeout decides it.
    if (!VodirTransportCrypto::DeriveKeys(mKeys, hello.mPublicKey, true, mSendKey, mReceiveKey))
        return;
    mPeerID = hello.mConnectionID;
    mPeerIdentity = hello.mIdentity;
    mPeerPublic = hello.mPublicKey;
    mKeyed = true;
    mLastReceived = now;
    mLastSent = now;
    SetState(kVodirConnectionConnected, 0);
    // Send accepts messages while connecting, so this flushes what queued up before the keys
    // existed.
    SendQueued(now);
}

// Keeps a 64-packet replay window: bit 0 is mHighestReceived, bit k is mHighestReceived-k.
// Example: highest 10 with window 1, then 12 shifts by 2 to 0b101; 11 (back 1) is then accepted
// and marked, while 10 (back 2, bit set) is refused.
bool CVodirTransportConnection::AcceptPacketNumber(uint64_t number)
{
    if (number == 0)
        return false;
    if (number > mHighestReceived)
    {
        const uint64_t shift = number - mHighestReceived;
        mReceivedWindow = shift >= 64 ? 0 : mReceivedWindow << shift;
        mReceivedWindow |= 1;
        mHighestReceived = number;
        return true;
    }
    const uint64_t back = mHighestReceived - number;
    if (back >= 64 || (mReceivedWindow & (uint64_t(1) << back)) != 0)
        return false;
    mReceivedWindow |= uint64_t(1) << back;
    return true;
}

void CVodirTransportConnection::ReceiveSealed(const uint8_t* data, size_t size, int64_t now)
{
    uint32_t recipient = 0;
    uint64_t number = 0;
    if (!mKeyed || mState != kVodirConnectionConnected ||
        !VodirTransportWire::ReadSealedHeader(data, size, recipient, number) || recipient != mLocalID)
        return;
    // A cheap copy of the window test, run before decryption so stale numbers are not opened.
    if (number == 0 || (number <= mHighestReceived && mHighestReceived - number >= 64))
        return;
    std::vector<uint8_t> plain;
    if (!VodirTransportCrypto::Open(mReceiveKey, number, data, VodirTransportWire::kSealedHeaderSize,
                                    data + VodirTransportWire::kSealedHeaderSize,
                                    size - VodirTransportWire::kSealedHeaderSize, plain))
        return;
    // The window is updated only after Open succeeds, so a datagram that fails to open never moves
    // it.
    if (!AcceptPacketNumber(number))
        return;
    ReceiveFrames(plain.data(), plain.size(), now);
}

void CVodirTransportConnection::ReceiveFrames(const uint8_t* plain, size_t size, int64_t now)
{
    if (!mKeyed || mState != kVodirConnectionConnected)
        return;
    // Any opened datagram, pings included, refreshes mLastReceived and so holds off the idle
    // timeout in Think.
    mLastReceived = now;
    VodirTransportWire::ReadFrames(plain, size, [&](const VodirTransportWire::Frame& frame) { OnFrame(frame, now); });
    // Acks gathered while reading frames are sent at once, not held for Nagle.
    if (!mAcks.empty() && mState == kVodirConnectionConnected)
        SendQueued(now);
}

bool CVodirTransportConnection::Place(Reassembly& message, const VodirTransportWire::Frame& frame)
{
    if (message.mHave.empty())
    {
        // At least one segment, so an empty message still completes; a total of 2*kSegmentSize+1
        // bytes needs 3 segments.
        const size_t segments = std::max<size_t>(1, (size_t(frame.mTotal) + VodirTransportWire::kSegmentSize - 1) /
                                                        VodirTransportWire::kSegmentSize);
        message.mTotal = frame.mTotal;
        message.mData.resize(frame.mTotal);
        message.mHave.assign(segments, false);
        message.mMissing = segments;
    }
    else if (message.mTotal != frame.mTotal)
        return false;
    const size_t index = frame.mOffset / VodirTransportWire::kSegmentSize;
    // A repeated segment is ignored, so mMissing counts each segment once.
    if (!message.mHave[index])
    {
        if (frame.mLength != 0)
            std::memcpy(message.mData.data() + frame.mOffset, frame.mBytes, frame.mLength);
        message.mHave[index] = true;
        --message.mMissing;
    }
    return message.mMissing == 0;
}

void CVodirTransportConnection::Deliver(std::vector<uint8_t>&& bytes, int64_t number, int flags)
{
    // Unreliable messages are dropped once 4096 wait for the application; reliable ones are always
    // queued.
    if (flags == kVodirSendUnreliable && mReceived.size() >= kMaxQueuedMessages)
        return;
    VodirTransportMessage message;
    message.mConnection = mHandle;
    message.mData = NData(bytes.size(), bytes.data());
    message.mMessageNumber = number;
    message.mFlags = flags;
    mReceived.push_back(std::move(message));
    Vodir_ReceivedMessage();
}

void CVodirTransportConnection::OnFrame(const VodirTransportWire::Frame& frame, int64_t now)
{
    (void)now;
    switch (frame.mType)
    {
    case VodirTransportWire::kReliableSegment:
    {
        // The difference is taken as int32_t, so a number behind mNextExpected gives a negative
        // distance. Example: expecting 5, frame 3 gives -2; frame 261 gives 256 and is dropped
        // unacked, so the sender will retry it.
        const int32_t ahead = int32_t(frame.mNumber - mNextExpected);
        if (ahead >= kReceiveWindow)
            return;
        mAcks.emplace_back(frame.mNumber, frame.mOffset);
        // Already delivered segments are still acked, so the sender stops resending them, but they
        // are not stored again.
        if (ahead < 0)
            return;
        Reassembly& message = mReliableParts[frame.mNumber];
        if (!Place(message, frame))
            return;
        // Delivers in order: each complete message at mNextExpected is released and the next
        // number checked, so one late message holds back later complete ones.
        for (auto it = mReliableParts.find(mNextExpected); it != mReliableParts.end() && it->second.mMissing == 0 &&
                                                           !it->second.mHave.empty();
             it = mReliableParts.find(mNextExpected))
        {
            Deliver(std::move(it->second.mData), it->first, kVodirSendReliable);
            mReliableParts.erase(it);
            ++mNextExpected;
        }
        break;
    }
    case VodirTransportWire::kUnreliableSegment:
    {
        // A message that fits one segment is delivered straight away without reassembly.
        if (frame.mTotal <= VodirTransportWire::kSegmentSize)
        {
            Deliver(std::vector<uint8_t>(frame.mBytes, frame.mBytes + frame.mLength), frame.mNumber,
                    kVodirSendUnreliable);
            return;
        }
        // At most 16 unreliable messages are reassembled at once; a new number evicts the entry at
        // begin(), losing its partial data.
        if (mUnreliableParts.find(frame.mNumber) == mUnreliableParts.end() &&
            mUnreliableParts.size() >= kUnreliablePartials)
            mUnreliableParts.erase(mUnreliableParts.begin());
        Reassembly& message = mUnreliableParts[frame.mNumber];
        if (Place(message, frame))
        {
            Deliver(std::move(message.mData), frame.mNumber, kVodirSendUnreliable);
            mUnreliableParts.erase(frame.mNumber);
        }
        break;
    }
    case VodirTransportWire::kAck:
        // The ack key is the segment's number and offset, matching the key SendQueued stores, so
        // each segment is acked on its own.
        mInFlight.erase({frame.mNumber, frame.mOffset});
        break;
    case VodirTransportWire::kPing:
        break;
    case VodirTransportWire::kClose:
        // The peer's end reason travels in the frame's number field.
        SetState(kVodirConnectionClosedByPeer, int(frame.mNumber));
        break;
    }
}

// Reliable and unreliable messages draw numbers from separate counters; the do-while makes a
// zero-length message one empty segment. Example: 2*kSegmentSize+10 bytes become segments at
// offsets 0, kSegmentSize and 2*kSegmentSize.
int CVodirTransportConnection::Send(const void* data, uint32_t size, int flags, int64_t now, int64_t* outNumber)
{
    if (size > kVodirMaxMessageSize || (data == nullptr && size != 0))
        return kVodirResultInvalidParam;
    if (mState != kVodirConnectionConnecting && mState != kVodirConnectionConnected)
        return kVodirResultInvalidState;
    const bool reliable = (flags & kVodirSendReliable) != 0;
    const uint32_t number = reliable ? mNextReliable++ : mNextUnreliable++;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint16_t offset = 0;
    do
    {
        OutSegment segment;
        segment.mReliable = reliable;
        segment.mNoNagle = (flags & (kVodirSendNoNagle | kVodirSendNoDelay)) != 0;
        segment.mNumber = number;
        segment.mTotal = uint16_t(size);
        segment.mOffset = offset;
        const size_t length = std::min<size_t>(VodirTransportWire::kSegmentSize, size - offset);
        if (length != 0)
            segment.mBytes.assign(bytes + offset, bytes + offset + length);
        segment.mQueuedAt = now;
        mUnsent.push_back(std::move(segment));
        offset = uint16_t(offset + length);
    } while (offset < size);
    if (outNumber != nullptr)
        *outNumber = number;
    // Without a no-delay flag or with Nagle disabled, segments wait until Think or a later send
    // finds them due.
    if ((flags & (kVodirSendNoNagle | kVodirSendNoDelay)) != 0 || mNagleTime <= 0)
        SendQueued(now);
    return kVodirResultOK;
}

int CVodirTransportConnection::Flush(int64_t now)
{
    if (mState != kVodirConnectionConnected)
        return kVodirResultInvalidState;
    // Marking every waiting segment makes SendQueued treat the queue as due; reliable segments
    // beyond the send window still wait.
    for (OutSegment& segment : mUnsent)
        segment.mNoNagle = true;
    SendQueued(now);
    return kVodirResultOK;
}

int CVodirTransportConnection::Receive(std::vector<VodirTransportMessage>& out, int max)
{
    int count = 0;
    while (count < max && !mReceived.empty())
    {
        out.push_back(std::move(mReceived.front()));
        mReceived.pop_front();
        ++count;
    }
    return count;
}

void CVodirTransportConnection::SendFrames(const std::vector<uint8_t>& plain, int64_t now)
{
    uint8_t header[VodirTransportWire::kSealedHeaderSize];
    // Every datagram, retransmissions included, takes a fresh packet number, which is passed to
    // Seal along with the header, so the receiver's replay window never sees a number twice.
    const uint64_t number = mNextPacketNumber++;
    VodirTransportWire::WriteSealedHeader(mPeerID, number, header);
    std::vector<uint8_t> datagram(header, header + sizeof(header));
    datagram.reserve(sizeof(header) + plain.size() + VodirTransportCrypto::kTagSize);
    VodirTransportCrypto::Seal(mSendKey, number, header, sizeof(header), plain.data(), plain.size(), datagram);
    mSend(datagram);
    mLastSent = now;
}

void CVodirTransportConnection::SendQueued(int64_t now)
{
    if (!mKeyed || mState != kVodirConnectionConnected)
        return;
    // The queue is due if any segment asks for no delay, any has waited mNagleTime, or the waiting
    // bytes fill a datagram; once due, all of it is sent, not just the old segments.
    bool due = false;
    size_t waiting = 0;
    for (const OutSegment& segment : mUnsent)
    {
        due = due || segment.mNoNagle || now - segment.mQueuedAt >= mNagleTime;
        waiting += VodirTransportWire::kSegmentHeaderSize + segment.mBytes.size();
    }
    due = due || waiting >= VodirTransportWire::kMaxPlainSize;
    for (;;)
    {
        std::vector<uint8_t> plain;
        // Acks go first and are sent even when no segment is due; they are taken from the back,
        // newest first.
        while (!mAcks.empty() && plain.size() + VodirTransportWire::kAckSize <= VodirTransportWire::kMaxPlainSize)
        {
            VodirTransportWire::WriteAck(plain, mAcks.back().first, mAcks.back().second);
            mAcks.pop_back();
        }
        while (due && !mUnsent.empty())
        {
            OutSegment& segment = mUnsent.front();
            // A full send window stops the queue at this reliable segment, and unreliable segments
            // behind it wait too, keeping send order.
            if (segment.mReliable && mInFlight.size() >= kSendWindow)
                break;
            if (plain.size() + VodirTransportWire::kSegmentHeaderSize + segment.mBytes.size() >
                VodirTransportWire::kMaxPlainSize)
                break;
            VodirTransportWire::WriteSegment(plain, segment.mReliable, segment.mNumber, segment.mTotal,
                                             segment.mOffset, segment.mBytes.data(), uint16_t(segment.mBytes.size()));
            if (segment.mReliable)
            {
                segment.mFirstSent = now;
                segment.mLastSent = now;
                segment.mTries = 1;
                const SegmentKey key(segment.mNumber, segment.mOffset);
                mInFlight.emplace(key, std::move(segment));
            }
            mUnsent.pop_front();
        }
        // Packing repeats until a pass produces nothing, so one call may send several datagrams.
        if (plain.empty())
            return;
        SendFrames(plain, now);
    }
}

void CVodirTransportConnection::Retransmit(int64_t now)
{
    std::vector<uint8_t> plain;
    for (auto& [key, segment] : mInFlight)
    {
        // One segment outstanding longer than mRetransmitGiveUp since its first send ends the
        // whole connection.
        if (now - segment.mFirstSent >= mTiming.mRetransmitGiveUp)
        {
            SetState(kVodirConnectionProblemDetectedLocally, kVodirEndRetransmit);
            return;
        }
        // Exponential backoff, capped: with mRetransmitFirst 100 ms and mTries 3 the wait is 400
        // ms, never more than mRetransmitMax; the shift stops growing after 11 tries.
        const int64_t wait =
            std::min(mTiming.mRetransmitMax, mTiming.mRetransmitFirst << std::min(segment.mTries - 1, 10));
        if (now - segment.mLastSent < wait)
            continue;
        // Segments due together are batched, and the batch is sent when the next one would
        // overflow a datagram.
        if (plain.size() + VodirTransportWire::kSegmentHeaderSize + segment.mBytes.size() >
            VodirTransportWire::kMaxPlainSize)
        {
            SendFrames(plain, now);
            plain.clear();
        }
        VodirTransportWire::WriteSegment(plain, true, segment.mNumber, segment.mTotal, segment.mOffset,
                                         segment.mBytes.data(), uint16_t(segment.mBytes.size()));
        segment.mLastSent = now;
        ++segment.mTries;
    }
    if (!plain.empty())
        SendFrames(plain, now);
}

void CVodirTransportConnection::Close(int reason)
{
    if (mKeyed && mState == kVodirConnectionConnected)
    {
        std::vector<uint8_t> plain;
        VodirTransportWire::WriteClose(plain, uint32_t(reason));
        // Passing mLastSent leaves it unchanged, so the close frame does not count as fresh
        // activity.
        SendFrames(plain, mLastSent);
    }
    // The state is set directly, so no callback fires and no end reason is stored; unsent and
    // in-flight data are dropped, while mReceived keeps its messages.
    mState = kVodirConnectionNone;
    mUnsent.clear();
    mInFlight.clear();
}

void CVodirTransportConnection::Think(int64_t now)
{
    if (mState == kVodirConnectionConnecting)
    {
        if (now - mConnectStarted >= mTiming.mConnectTimeout)
        {
            SetState(kVodirConnectionProblemDetectedLocally, kVodirEndConnectFailed);
            return;
        }
        // Only the initiator resends its hello every mConnectRetry; both sides give up after
        // mConnectTimeout.
        if (!mIncoming && now - mLastHelloSent >= mTiming.mConnectRetry)
        {
            mLastHelloSent = now;
            SendHello(VodirTransportWire::kConnectRequest);
        }
        return;
    }
    if (mState != kVodirConnectionConnected)
        return;
    if (now - mLastReceived >= mTiming.mTimeout)
    {
        SetState(kVodirConnectionProblemDetectedLocally, kVodirEndTimeout);
        return;
    }
    Retransmit(now);
    // Retransmit may have ended the connection, and nothing more may be sent after that.
    if (mState != kVodirConnectionConnected)
        return;
    SendQueued(now);
    // A ping is sent only when nothing else went out for mKeepAlive, keeping the peer's idle
    // timeout from firing.
    if (now - mLastSent >= mTiming.mKeepAlive)
    {
        std::vector<uint8_t> plain;
        VodirTransportWire::WritePing(plain);
        SendFrames(plain, now);
    }
}
