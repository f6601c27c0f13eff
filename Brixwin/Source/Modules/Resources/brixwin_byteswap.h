#pragma once

#include <cstddef>
#include <cstdint>

// Walks little-endian resource structures inside [start, start + size) and, on a big-endian host, reverses
// each field of two or more bytes in place. A walk that would leave the bounds stops and is marked failed.
class CBrixByteSwapCursor
{
  public:
    CBrixByteSwapCursor(uint8_t* start, size_t size) : mStart(start), mPosition(0), mSize(size) {}

    bool Failed() const { return mFailed; }
    size_t GetOffset() const { return mPosition; }
    uint8_t* At() const { return mStart + mPosition; }

    // Reverses one field of `width` bytes and answers its little-endian value.
    uint32_t Field(size_t width);
    void Skip(size_t count);
    void Align(size_t boundary);
    // A UTF-16 string up to and including its 0 unit.
    void WideString();
    // One 0 unit, 0xFFFF and an ordinal, or a UTF-16 string.
    void StringOrOrdinal();

    void BitmapInfoHeader(uint32_t& width, int32_t& height, uint16_t& bitCount, uint32_t& compression,
                          uint32_t& coloursUsed);
    void BitmapInfo();
    void StringTableEntry();
    void MenuHeader(uint16_t& offset);
    void MenuItem();
    void DialogTemplate();
    void DialogTemplateEx();

  private:
    uint8_t* mStart;
    size_t mPosition;
    size_t mSize;
    bool mFailed = false;
};
