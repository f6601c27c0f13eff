/*
 * Implements the little-endian field encoding of peer packets. The write stream only appends to
 * its buffer. The read stream keeps a cursor into the caller's buffer and copies out fixed-size
 * fields, zero-terminated strings and the unread tail. Strings must pass the UTF-8 check before
 * they are taken.
 */
#include "Network/CVodirNetStream.h"

#include <cstring>

bool CVodirNetWriteStream::SerializeUInt8(uint8_t value)
{
    mData.AppendData(1, &value);
    return true;
}

bool CVodirNetWriteStream::SerializeUInt16(uint16_t value)
{
    // The low byte goes first, so 0x4853 is written as 0x53 0x48.
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    mData.AppendData(2, bytes);
    return true;
}

bool CVodirNetWriteStream::SerializeUInt32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    mData.AppendData(4, bytes);
    return true;
}

bool CVodirNetWriteStream::SerializeID(const CVodirNetIDBaseCommon& id)
{
    SerializeUInt8(uint8_t(id.GetType()));
    return SerializeUInt32(id.GetID());
}

bool CVodirNetWriteStream::SerializeString(const NString& text)
{
    const std::string& utf8 = text.GetStdString();
    // An empty string writes only the terminating 0 byte.
    if (!utf8.empty())
        mData.AppendData(utf8.size(), utf8.data());
    return SerializeUInt8(0);
}

bool CVodirNetWriteStream::Write(const NData& data)
{
    if (data.IsNotEmpty())
        mData.AppendData(data);
    return true;
}

// Only a reference to `data` is kept, so that NData must outlive the stream.
CVodirNetReadStream::CVodirNetReadStream(const NData& data)
    : mSource(data), mBytes(data.GetData()), mEnd(data.GetSize())
{
}

bool CVodirNetReadStream::Read(void* out, size_t size)
{
    // The length is checked before copying, so a short buffer leaves both mPosition and the output
    // unchanged.
    if (GetRemaining() < size)
        return false;
    std::memcpy(out, mBytes + mPosition, size);
    mPosition += size;
    return true;
}

bool CVodirNetReadStream::DeserializeUInt8(uint8_t& value)
{
    return Read(&value, 1);
}

bool CVodirNetReadStream::DeserializeUInt16(uint16_t& value)
{
    uint8_t bytes[2];
    if (!Read(bytes, 2))
        return false;
    value = uint16_t(bytes[0] | (bytes[1] << 8));
    return true;
}

bool CVodirNetReadStream::DeserializeUInt32(uint32_t& value)
{
    uint8_t bytes[4];
    if (!Read(bytes, 4))
        return false;
    value = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
    return true;
}

bool CVodirNetReadStream::DeserializeID(CVodirNetIDBaseCommon& id)
{
    // All five bytes are checked up front, so the following DeserializeUInt32 cannot fail.
    if (GetRemaining() < 5)
        return false;
    mPosition += 1;
    uint32_t number = 0;
    DeserializeUInt32(number);
    id.SetID(number);
    return true;
}

bool CVodirNetReadStream::DeserializeString(NString& text)
{
    if (GetRemaining() == 0)
        return false;
    const uint8_t* start = mBytes + mPosition;
    const void* zero = std::memchr(start, 0, GetRemaining());
    // Without a 0 byte the rest of the buffer is the string. For example, bytes 'a' 'b' give "ab"
    // and advance 2, while 'a' 0 'x' gives "a" and also advances 2, stepping past the 0.
    const size_t length = zero != nullptr ? size_t(static_cast<const uint8_t*>(zero) - start) : GetRemaining();
    // On failure neither mPosition nor `text` changes.
    if (!VodirNetIsValidUTF8(start, length))
        return false;
    text = NString(std::string_view(reinterpret_cast<const char*>(start), length));
    mPosition += length + (zero != nullptr ? 1 : 0);
    return true;
}

NData CVodirNetReadStream::GetOffsettedData() const
{
    // Returns the bytes from mPosition to the end, which is empty once everything is read.
    return mSource.GetData(NRange(NIndex(mPosition), NIndex(GetRemaining())));
}

bool VodirNetIsValidUTF8(const uint8_t* bytes, size_t size)
{
    size_t i = 0;
    while (i < size)
    {
        const uint8_t lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t value = 0;
        uint32_t minimum = 0;
        // Lone continuation bytes 0x80-0xBF and leads 0xF8 and above match no pattern and fail.
        if ((lead & 0xE0) == 0xC0)
            extra = 1, value = lead & 0x1F, minimum = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            extra = 2, value = lead & 0x0F, minimum = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            extra = 3, value = lead & 0x07, minimum = 0x10000;
        else
            return false;
        // This counts the bytes after the lead and cannot underflow, since i < size.
        if (size - i - 1 < extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // For example, C0 80 decodes to 0, below the two-byte minimum 0x80, so it is rejected as
        // overlong. ED A0 80 decodes to 0xD800, a surrogate, and is rejected too.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}
