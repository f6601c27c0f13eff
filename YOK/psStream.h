#pragma once

// Persist streams: one code path writes and reads an object's fields. A class implements Persist(stream) by
// calling the stream's Persist overloads on its fields in a fixed order; a write stream stores the values, a
// read stream overwrites them with what it reads. Object references are kept by identity: the first reference
// writes the class id and the body, later ones a back-reference, null a marker.

#include "blkBlock.h"
#include "FileSystems/fsFileSystem.h"
#include "Streams/blkBlockStream.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace YOK
{

// A stream that does not match what its reader expects: a back-reference out of range, an unknown class id,
// a count beyond what the stream can hold.
extern const char* const ErrPersist;

class IPersistStream;

class IPersistent
{
  public:
    virtual const char* Persist(IPersistStream& stream) = 0;
    virtual uint32_t GetPersistID() = 0;
    virtual ~IPersistent() = default;
};

class IPersistentRC : public virtual IRefCounted
{
  public:
    virtual const char* Persist(IPersistStream& stream) = 0;
    virtual uint32_t GetPersistID() = 0;
};

class IPersistStream : public virtual IRefCounted
{
  public:
    enum EPersistDir
    {
        PersistRead = 0,
        PersistWrite = 1,
    };

    ~IPersistStream() override = default;
    virtual const char* Persist(void* data, unsigned int size) = 0;
    virtual const char* Persist(bool& value) = 0;
    virtual const char* Persist(unsigned char& value) = 0;
    virtual const char* Persist(unsigned short& value) = 0;
    virtual const char* Persist(unsigned int& value) = 0;
    virtual const char* Persist(signed char& value) = 0;
    virtual const char* Persist(short& value) = 0;
    virtual const char* Persist(int& value) = 0;
    // A signed 64-bit value.
    virtual const char* Persist(long& value) = 0;
    virtual const char* Persist(float& value) = 0;
    virtual const char* Checkpoint(const char* label) = 0;
    virtual const char* Persist(IPersistent*& object) = 0;
    virtual const char* Persist(RCPtr<IPersistentRC>& object) = 0;
    virtual EPersistDir GetDirection() = 0;
};

static_assert(sizeof(long) == 8, "persist streams store long as 64 bits");

// Stream markers; never class ids.
inline constexpr uint32_t PersistNullID = 0x696E7661u;      // 'inva'
inline constexpr uint32_t PersistBackRefID = 0x65736361u;   // 'esca'
inline constexpr uint32_t PersistBackRefRCID = 0x65736372u; // 'escr'

// Writes the values to a byte stream (over a block: from its start, growing it in 1 MiB steps and trimming it
// to the written length when the stream goes).
class CStreamPSWrite : public IPersistStream, public virtual CFSRefCounted
{
  public:
    explicit CStreamPSWrite(RCPtr<IWriteStream> stream) : m_stream(stream) {}

    const char* Persist(void* data, unsigned int size) override;
    const char* Persist(bool& value) override;
    const char* Persist(unsigned char& value) override;
    const char* Persist(unsigned short& value) override;
    const char* Persist(unsigned int& value) override;
    const char* Persist(signed char& value) override;
    const char* Persist(short& value) override;
    const char* Persist(int& value) override;
    const char* Persist(long& value) override;
    const char* Persist(float& value) override;
    const char* Checkpoint(const char*) override { return nullptr; }
    const char* Persist(IPersistent*& object) override;
    const char* Persist(RCPtr<IPersistentRC>& object) override;
    EPersistDir GetDirection() override { return PersistWrite; }

    // The handle an object was written under, or -2 (null included).
    int GetPersistentHandle(IPersistent* object) const;

  protected:
    const char* WriteBytes(const void* data, uint32_t size);
    const char* WriteValue(const void* value, uint32_t size, bool swapped);

  private:
    RCPtr<IWriteStream> m_stream;
    std::map<IPersistent*, uint32_t> m_written;
    std::map<IPersistentRC*, uint32_t> m_writtenRC;
};

// Reads the values from a byte stream. Objects are recreated through the persist factory.
class CStreamPSRead : public IPersistStream, public virtual CFSRefCounted
{
  public:
    explicit CStreamPSRead(RCPtr<IReadStream> stream);

    const char* Persist(void* data, unsigned int size) override;
    const char* Persist(bool& value) override;
    const char* Persist(unsigned char& value) override;
    const char* Persist(unsigned short& value) override;
    const char* Persist(unsigned int& value) override;
    const char* Persist(signed char& value) override;
    const char* Persist(short& value) override;
    const char* Persist(int& value) override;
    const char* Persist(long& value) override;
    const char* Persist(float& value) override;
    const char* Checkpoint(const char*) override { return nullptr; }
    const char* Persist(IPersistent*& object) override;
    const char* Persist(RCPtr<IPersistentRC>& object) override;
    EPersistDir GetDirection() override { return PersistRead; }

    // The object read under a handle; null when the handle is not below the number of objects read.
    IPersistent* GetPersistentFromHandle(unsigned int handle) const;

  protected:
    const char* ReadBytes(void* data, uint32_t size);
    const char* ReadValue(void* value, uint32_t size, bool swapped);

  private:
    RCPtr<IReadStream> m_stream;
    std::vector<IPersistent*> m_read;
    std::vector<RCPtr<IPersistentRC>> m_readRC;
};

// Big-endian 2- and 4-byte values; everything else as in the normal streams.
class CStreamPSWriteSwapped : public CStreamPSWrite
{
  public:
    using CStreamPSWrite::CStreamPSWrite;
    using CStreamPSWrite::Persist;
    const char* Persist(unsigned short& value) override;
    const char* Persist(short& value) override;
    const char* Persist(unsigned int& value) override;
    const char* Persist(int& value) override;
    const char* Persist(float& value) override;
};

class CStreamPSReadSwapped : public CStreamPSRead
{
  public:
    using CStreamPSRead::CStreamPSRead;
    using CStreamPSRead::Persist;
    const char* Persist(unsigned short& value) override;
    const char* Persist(short& value) override;
    const char* Persist(unsigned int& value) override;
    const char* Persist(int& value) override;
    const char* Persist(float& value) override;
};

// A stream over a block in the given direction; swapped streams store 2- and 4-byte values big-endian.
// Any other direction gives an empty pointer.
RCPtr<IPersistStream> CreatePersistStream(IPersistStream::EPersistDir dir, RCPtr<IBlock> block, bool swapped);

// Strings (the format of the string persist functions of the game's objects, which call these): a u32 byte count, then the bytes without a terminator. Reading allocates only as the bytes arrive,
// and a count larger than what the stream still holds is "Persist Error". The char forms allocate count + 1 bytes with
// new[] and terminate them; the caller owns the array.
const char* PersistText(IPersistStream& stream, std::string& text);
const char* PersistText(IPersistStream& stream, char*& text);
const char* PersistText(IPersistStream& stream, const char*& text);

} // namespace YOK
