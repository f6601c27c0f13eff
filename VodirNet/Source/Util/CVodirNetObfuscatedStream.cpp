/*
 * Scrambles bytes on their way into an open file and unscrambles them on the way out. Each byte is
 * XORed with a running feedback byte and with the low byte of a linear generator's next value.
 * Write and Read both advance the generator once per byte and fold the plain byte into the
 * feedback. A reader must therefore start from the same parameters as the writer and consume the
 * bytes in the same order. mStatus keeps the result of the last file call, and HasFinished reads
 * it.
 */
#include "Util/CVodirNetObfuscatedStream.h"

#include <cstring>

namespace
{
// Feedback update is new = plain + old * 7, kept to 8 bits; for example, old 3 and plain 10 give
// 31.
constexpr uint32_t kFeedbackMultiplier = 7;
constexpr unsigned long kChunkSize = 256;
} // namespace

CVodirNetObfuscatedStream::CVodirNetObfuscatedStream(NFileHandle& file, int modulus, int addend, int multiplier,
                                                     int seed, unsigned char feedback)
    : mFile(file), mModulus(modulus), mAddend(addend), mMultiplier(multiplier), mKey(seed), mFeedback(feedback)
{
}

// Generator step is key = (multiplier * key + addend) % modulus, and a modulus of 0 skips the
// reduction. C++ % keeps the dividend's sign, so the key can stay negative; only its low byte is
// used.
uint8_t CVodirNetObfuscatedStream::NextKey()
{
    // 32-bit wrapping arithmetic, done unsigned to stay defined.
    mKey = int32_t(uint32_t(mMultiplier) * uint32_t(mKey) + uint32_t(mAddend));
    if (mModulus == -1)
        mKey = 0; // every remainder of -1 is 0 (and INT32_MIN % -1 would overflow)
    else if (mModulus != 0)
        mKey %= mModulus;
    return uint8_t(mKey & 0xFF);
}

bool CVodirNetObfuscatedStream::Write(const void* data, unsigned long size)
{
    if (size == 0)
        return true;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint8_t chunk[kChunkSize];
    unsigned long done = 0;
    while (done < size)
    {
        const unsigned long count = size - done < kChunkSize ? size - done : kChunkSize;
        for (unsigned long index = 0; index < count; ++index)
        {
            const uint8_t plain = bytes[done + index];
            chunk[index] = uint8_t(plain ^ mFeedback ^ NextKey());
            // Folds in the plain byte rather than the scrambled one, which is what Read computes
            // too, so both sides stay in step.
            mFeedback = uint8_t(plain + uint32_t(mFeedback) * kFeedbackMultiplier);
        }
        uint64_t written = 0;
        mStatus = mFile.Write(count, chunk, written);
        // A failed or short write stops here, with the key and feedback already advanced past this
        // whole chunk.
        if (mStatus != kNoErr || written != count)
            return false;
        done += count;
    }
    return true;
}

unsigned long CVodirNetObfuscatedStream::Read(void* buffer, unsigned long size)
{
    uint64_t got = 0;
    mStatus = mFile.Read(size, buffer, got);
    // Reaching end of file with some bytes still counts as success; only a real error or zero
    // bytes gives 0.
    if ((mStatus != kNoErr && mStatus != kNErrExhausted) || got == 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint64_t index = 0; index < got; ++index)
    {
        const uint8_t plain = uint8_t(bytes[index] ^ mFeedback ^ NextKey());
        bytes[index] = plain;
        mFeedback = uint8_t(plain + uint32_t(mFeedback) * kFeedbackMultiplier);
    }
    return static_cast<unsigned long>(got);
}

bool CVodirNetObfuscatedStream::HasFinished() const
{
    // Finished when the last read reported end of file or the file position has reached its size.
    return mStatus == kNErrExhausted || mFile.GetPosition() == mFile.GetSize();
}
