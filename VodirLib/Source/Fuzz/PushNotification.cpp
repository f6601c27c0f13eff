// Received push notifications: payloads decoded from the input into nested dictionaries and arrays of every
// value kind, delivered in each application state.
#include "Application/CVodirApplication.h"
#include "Application/CVodirUIApplication.h"

#include "NArray.h"
#include "NRunLoop.h"
#include "UAlertPresenter.h"
#include "UApplication.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace
{
// The keys the handler reads, and a few it does not.
const char* const kKeys[] = {"aps",   "url-args", "actions", "alert", "title", "body", "content-available",
                             "data",  "registryKey", "name", "type",  "value", "badge", "x"};
// Values that look like type names, web and custom-scheme URLs, an empty string and a digit;
// vodirfuzz matches the scheme registered below.
const char* const kWords[] = {"integer", "string", "double", "data", "https://example.org/", "vodirfuzz://a",
                              "javascript:x", "", "1"};

// Turns the input into payload values; past the end every byte reads as zero, so each call still
// returns.
class Reader
{
  public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool AtEnd() const { return mPos >= mSize; }
    uint8_t Byte() { return mPos < mSize ? mData[mPos++] : 0; }
    // Eight bytes big-endian, taken as one signed 64-bit value.
    int64_t Integer()
    {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value = (value << 8) | Byte();
        return int64_t(value);
    }
    std::string Text()
    {
        // Length 0..23, cut short when the input ends.
        const size_t length = Byte() % 24;
        std::string text;
        for (size_t i = 0; i < length && !AtEnd(); ++i)
            text += char(Byte());
        return text;
    }

    // Byte % 9 picks the kind; depth caps nesting, since arrays and dictionaries call back in with
    // depth + 1.
    NVariant Value(int depth)
    {
        switch (Byte() % 9)
        {
            case 0:
                // Small integers 0, 1 or 2.
                return NVariant(int64_t(Byte() % 3));
            case 1:
                return NVariant(Integer());
            case 2:
            {
                const int64_t bits = Integer();
                double real = 0.0;
                static_assert(sizeof(real) == sizeof(bits));
                std::memcpy(&real, &bits, sizeof(real));
                return NVariant(real);
            }
            case 3:
                return NVariant(NString(kWords[Byte() % std::size(kWords)]));
            case 4:
                return NVariant(NString(Text()));
            case 5:
            {
                const std::string bytes = Text();
                return NVariant(NData(bytes.size(), bytes.data()));
            }
            case 6:
            {
                NArray array;
                // From depth 4 on, arrays are empty.
                const int count = depth < 4 ? Byte() % 4 : 0;
                for (int i = 0; i < count; ++i)
                    array.AppendValue(Value(depth + 1));
                return NVariant(array);
            }
            case 7:
                // A dictionary at depth 4 or more becomes an empty variant.
                return depth < 4 ? NVariant(Dictionary(depth + 1)) : NVariant();
            default:
                return NVariant(bool(Byte() & 1));
        }
    }

    NDictionary Dictionary(int depth)
    {
        NDictionary dictionary;
        // Zero to five keys, drawn from kKeys, which may repeat.
        const int count = Byte() % 6;
        for (int i = 0; i < count && !AtEnd(); ++i)
            dictionary.SetValue(kKeys[Byte() % std::size(kKeys)], Value(depth));
        return dictionary;
    }

  private:
    const uint8_t* mData;
    size_t mSize;
    // Read position; AtEnd once it reaches mSize.
    size_t mPos = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Set up once per process: the application delegate, the own URL scheme and a log that drops
    // alert text.
    static CVodirUIApplication* sDelegate = []
    {
        auto* delegate = new CVodirUIApplication();
        UApplication::SetDelegate(delegate);
        CVodirUIApplication::SetOwnURLSchemes({"vodirfuzz"});
        new CVodirApplication();
        UAlertPresenter::SetLog([](const NString&) {});
        return delegate;
    }();

    Reader reader(data, size);
    // The first byte picks one of three application states.
    const UApplicationState state = UApplicationState(reader.Byte() % 3);
    const NDictionary payload = reader.Dictionary(0);
    UApplication::SetApplicationState(state);
    int result = -1;
    // result stays -1 unless the completion runs.
    sDelegate->DidReceiveRemoteNotification(payload, [&result](int value) { result = value; });
    if (result != 0)
        std::abort(); // the completion runs once, with 0, whatever the payload

    // Nobody answers alerts here: take a shown one off again so the next active notification does not wait.
    UApplication::GetRootViewController()->Dismiss(nullptr);
    NRunLoop::GetMain()->Run(0);
    // Both resets return shared application and alert state to a known start for the next input.
    UApplication::ResetForTesting();
    UAlertPresenter::Reset();
    return 0;
}
