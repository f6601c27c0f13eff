// Stored analytics events: rows of any column types and values, read back by a session's uploader.
#include "Analytics/CVodirAnalytics.h"
#include "Analytics/CVodirAnalyticsSessionUploader.h"

#include "NDBHandle.h"
#include "NSemaphore.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Reads the input front to back; past its end everything is zero.
class Input
{
  public:
    Input(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool IsEmpty() const { return mOffset >= mSize; }
    uint8_t Byte() { return mOffset < mSize ? mData[mOffset++] : 0; }
    // Reads eight bytes big-endian: 0x01 followed by seven zero bytes gives 1 << 56; bytes past
    // the end shift in as zeros.
    int64_t Int64()
    {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | Byte();
        return int64_t(value);
    }
    NData Bytes()
    {
        // The length is the next byte modulo 48, cut to what is left: a byte of 50 with three
        // bytes remaining gives 2; the inner min keeps the subtraction from wrapping.
        const size_t length = std::min<size_t>(Byte() % 48, mSize - std::min(mOffset, mSize));
        NData bytes(length, mData + std::min(mOffset, mSize));
        mOffset += length;
        return bytes;
    }

    // A value of a kind the input chooses, so columns hold what a damaged file may hold.
    void Bind(NDBQuery& query, const char* name)
    {
        switch (Byte() % 5)
        {
            case 0:
                query.SetParameterNull(name);
                break;
            case 1:
                // The remainder keeps the sign of the dividend, so the integer lies in -7..7.
                query.SetParameter(name, Int64() % 8);
                break;
            case 2:
            {
                // All 64 bits become the double's bits, so NaN, infinities and subnormals reach
                // the column.
                const int64_t bits = Int64();
                double real;
                std::memcpy(&real, &bits, sizeof(real));
                query.SetParameter(name, real);
                break;
            }
            case 3:
                query.SetParameter(name, NString(Bytes(), NStringEncoding::UTF8));
                break;
            default:
                query.SetParameter(name, Bytes());
                break;
        }
    }

  private:
    const uint8_t* mData;
    size_t mSize;
    size_t mOffset = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once per process; the process id in the name gives each fuzz process its own path.
    static const NFile file(NString::Format("/tmp/vodir-fuzz-analytics-%d.db", int(getpid())));
    NDBHandle db;
    if (db.Open(file, kNDBInMemory) != kNoErr || !CVodirAnalytics::ValidateTables(db))
        std::abort();
    db.Execute("INSERT INTO Sessions ( Token ) VALUES ( 'token' );");

    Input input(data, size);
    // At most 80 events, stopping early once the input is used up.
    for (int row = 0; row < 80 && !input.IsEmpty(); ++row)
    {
        NDBQuery event("INSERT INTO Events ( ID, Name, Time, IsUnique, Q ) VALUES ( 1, ?1, ?2, 0, ?3 );");
        input.Bind(event, "?1");
        input.Bind(event, "?2");
        input.Bind(event, "?3");
        db.Execute(event);
        // Zero to three pairs per event.
        for (int pairs = input.Byte() % 4; pairs > 0; --pairs)
        {
            NDBQuery pair("INSERT INTO EventPairs ( Event, Type, Key, Value ) VALUES ( ?1, ?2, ?3, ?4 );");
            // The pair points at row + 1 or row + 2, e.g. 1 or 2 for the first event.
            pair.SetParameter("?1", int64_t(row + 1 + input.Byte() % 2));
            input.Bind(pair, "?2");
            input.Bind(pair, "?3");
            input.Bind(pair, "?4");
            db.Execute(pair);
        }
    }

    // No service address: the uploader loads a batch, then finds it cannot post.
    NSemaphore wake;
    CVodirAnalyticsSessionDetails details;
    {
        // The uploader lives in its own block so it is destroyed before the database is closed.
        CVodirAnalyticsSessionUploader uploader(db, 1, details, false, wake, NString());
        for (int step = 0; step < 4; ++step)
            uploader.Update(false);
        // Four updates must never leave more rows loaded than one batch allows.
        if (uploader.GetLoadedCount() > CVodirAnalyticsSessionUploader::kMaxBatch)
            std::abort();
    }
    db.Close(false);
    return 0;
}
