/*
 * Double-buffers the program's writes against the audio thread. GetBuffer and ReleaseBuffer fill
 * mBack at mWriteCursor. When the back buffer is full, ReleaseBuffer marks it unwritable and posts
 * mFullBuffer. Render plays mFront, and when the front runs dry it swaps in a posted back buffer,
 * resets both cursors and marks the new back buffer writable again. With nothing posted, Render
 * pads with silence. The event is signalled whenever the program may write more.
 */
#include "Sound/CBrixAudioRenderClient.h"

#include <algorithm>
#include <cstring>

CBrixAudioRenderClient::CBrixAudioRenderClient(uint64_t frames, unsigned sampleRate, unsigned channels)
    : CAudioRenderer(int(sampleRate), int(channels)), mChannels(std::max(1u, channels))
{
    // The buffer is never smaller than the renderer's maximum request, whatever the client asked
    // for.
    mBufferFrames = std::max<uint64_t>(GetMaximumBufferSizeInFrames(), frames);
    mFront.assign(mBufferFrames * mChannels, 0.0f);
    mBack.assign(mBufferFrames * mChannels, 0.0f);
    // With the read cursor at the end, the first Render goes straight to looking for a full back
    // buffer.
    mReadCursor = mFront.size(); // nothing to play yet
}

CBrixAudioRenderClient::~CBrixAudioRenderClient()
{
    // The audio thread must be gone before the buffers are.
    Shutdown();
}

void CBrixAudioRenderClient::SignalEvent() const
{
    if (HANDLE event = mEvent.load(); event != nullptr)
        SetEvent(event);
}

HRESULT CBrixAudioRenderClient::GetBuffer(UINT32 frames, BYTE** data)
{
    // A second GetBuffer before ReleaseBuffer is out of order.
    if (mAcquired)
        return AUDCLNT_E_OUT_OF_ORDER;
    // A zero-frame request succeeds without acquiring anything or touching data.
    if (frames == 0)
        return S_OK;
    if (data == nullptr)
        return E_POINTER;
    const size_t floats = size_t(frames) * mChannels;
    if (!mBackWritable.load(std::memory_order_acquire))
        return AUDCLNT_E_BUFFER_TOO_LARGE;
    const size_t cursor = mWriteCursor.load();
    // For example, a 480-frame stereo buffer holds 960 floats; with the cursor at 800, a request
    // for 100 frames needs 200 floats, which is more than the 160 left, so it is too large.
    if (mBack.size() - cursor < floats)
        return AUDCLNT_E_BUFFER_TOO_LARGE;
    *data = reinterpret_cast<BYTE*>(mBack.data() + cursor);
    mAcquiredFloats = floats;
    mAcquired = true;
    return S_OK;
}

HRESULT CBrixAudioRenderClient::ReleaseBuffer(UINT32 frames, DWORD)
{
    if (!mAcquired)
        return AUDCLNT_E_OUT_OF_ORDER;
    const size_t floats = size_t(frames) * mChannels;
    // Zero frames releases the buffer without advancing the cursor; any other count must match the
    // acquisition exactly, or the buffer stays acquired.
    if (frames != 0 && floats != mAcquiredFloats)
        return AUDCLNT_E_INVALID_SIZE;
    mAcquired = false;
    const size_t cursor = mWriteCursor.load() + floats;
    mWriteCursor.store(cursor);
    if (cursor >= mBack.size())
    {
        // The back buffer now belongs to the audio thread until it swaps it in.
        mBackWritable.store(false, std::memory_order_release);
        mFullBuffer.release();
    }
    else
        SignalEvent();
    return S_OK;
}

void CBrixAudioRenderClient::Render(unsigned long frameCount, float* samples)
{
    const size_t wanted = size_t(frameCount) * mChannels;
    size_t done = 0;
    while (done < wanted)
    {
        const size_t count = std::min(wanted - done, mFront.size() - mReadCursor);
        std::memcpy(samples + done, mFront.data() + mReadCursor, count * sizeof(float));
        mReadCursor += count;
        done += count;
        if (done == wanted)
            return;
        if (!mFullBuffer.try_acquire())
        {
            std::fill(samples + done, samples + wanted, 0.0f);
            SignalEvent();
            return;
        }
        // The swap and the cursor resets happen before the release store, so a writer that sees
        // mBackWritable true also sees an empty back buffer at cursor 0.
        std::swap(mFront, mBack);
        mReadCursor = 0;
        mWriteCursor.store(0);
        mBackWritable.store(true, std::memory_order_release);
        SignalEvent();
    }
}

uint32_t CBrixAudioRenderClient::GetPadding() const
{
    // Frames still unplayed in the front buffer are not counted.
    if (!mBackWritable.load(std::memory_order_acquire))
        return uint32_t(mBufferFrames);
    return uint32_t(mWriteCursor.load() / mChannels);
}
