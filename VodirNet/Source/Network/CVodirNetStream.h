#pragma once

#include "NData.h"
#include "NString.h"
#include "Types/CVodirNetIDBase.h"

#include <cstddef>
#include <cstdint>

// Appends peer-packet fields, little-endian, to one growing buffer. Writes never fail.
class CVodirNetWriteStream
{
  public:
    bool SerializeUInt8(uint8_t value);
    bool SerializeUInt16(uint16_t value);
    bool SerializeUInt32(uint32_t value);
    // The kind's low byte, then the id number.
    bool SerializeID(const CVodirNetIDBaseCommon& id);
    // UTF-8 bytes and a 0 byte.
    bool SerializeString(const NString& text);
    // The bytes as they are.
    bool Write(const NData& data);

    const NData& GetData() const { return mData; }

  private:
    NData mData;
};

// Reads peer-packet fields from a buffer it does not own; a read that would pass the end fails and moves
// nothing.
class CVodirNetReadStream
{
  public:
    explicit CVodirNetReadStream(const NData& data);

    bool DeserializeUInt8(uint8_t& value);
    bool DeserializeUInt16(uint16_t& value);
    bool DeserializeUInt32(uint32_t& value);
    // Skips the kind byte; sets only the id number, the id keeps its kind.
    bool DeserializeID(CVodirNetIDBaseCommon& id);
    // Up to the first 0 byte, or to the end when there is none; fails on no bytes or bad UTF-8.
    bool DeserializeString(NString& text);

    // A copy of the unread bytes.
    NData GetOffsettedData() const;
    size_t GetRemaining() const { return mEnd - mPosition; }

  private:
    bool Read(void* out, size_t size);

    const NData& mSource;
    const uint8_t* mBytes;
    size_t mEnd;
    size_t mPosition = 0;
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool VodirNetIsValidUTF8(const uint8_t* bytes, size_t size);
