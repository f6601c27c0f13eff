#pragma once

// Persist streams: one code path writes and reads an object's fields. A class implements Persist(stream) by
// calling the stream's Persist overloads on its fields in a fixed order; a write stream stores the values, a
// read stream overwrites them with what it reads. Object references are kept by identity: the first reference
// writes the class id and the body, later ones a back-reference, null a marker.

#include "blkBlock.h"
#include "crRefCounted.h"

#include <cstdint>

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

// A stream over a block in the given direction; swapped streams store 2- and 4-byte values big-endian.
// Any other direction gives an empty pointer.
RCPtr<IPersistStream> CreatePersistStream(IPersistStream::EPersistDir dir, RCPtr<IBlock> block, bool swapped);

} // namespace YOK
