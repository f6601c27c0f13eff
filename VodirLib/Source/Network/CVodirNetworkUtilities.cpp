#include "Network/CVodirNetworkUtilities.h"

#include "NHexDigits.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Largest size that one more hexadecimal digit may follow.
constexpr uint64_t kMaxSizeBeforeDigit = 0x0F0F0F0E;
} // namespace

bool CVodirNetworkUtilities::DecodeChunkedEncoding(const NData& input, NData& output)
{
    const size_t length = input.GetSize();
    if (length == 0)
    {
        output.Clear();
        return true;
    }

    const uint8_t* bytes = input.GetData();
    NData result;
    size_t position = 0;
    while (position < length)
    {
        if (NHexDigitValue(bytes[position]) < 0)
            return false;
        uint64_t size = 0;
        while (position < length && NHexDigitValue(bytes[position]) >= 0)
        {
            if (size > kMaxSizeBeforeDigit)
                return false;
            size = size * 16 + uint64_t(NHexDigitValue(bytes[position]));
            ++position;
        }

        // The chunk extension runs to the first CR LF outside double quotes.
        bool quoted = false;
        bool lineEnded = false;
        while (position + 1 < length)
        {
            const uint8_t c = bytes[position];
            if (c == '"' && (position == 0 || bytes[position - 1] != '\\'))
            {
                quoted = !quoted;
            }
            else if (!quoted && c == '\r' && bytes[position + 1] == '\n')
            {
                position += 2;
                lineEnded = true;
                break;
            }
            ++position;
        }
        if (!lineEnded)
            return false;

        if (size == 0)
            break; // the last chunk; a trailer is ignored
        if (size > length - position)
            return false;
        if (result.AppendData(size_t(size), bytes + position) == nullptr)
            return false;
        position += size_t(size);
        // The CR LF after the data, as far as the input holds it.
        position += std::min<size_t>(2, length - position);
    }

    output = std::move(result);
    return true;
}
