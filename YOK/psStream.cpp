/*
 * Implements the persist streams over byte streams. Scalar overloads go through WriteValue and
 * ReadValue, which reverse 2- and 4-byte values in the swapped subclasses. The object overloads
 * keep per-stream identity tables: the writer numbers each new object from 0 in the order it first
 * meets it, and the reader appends each created object in the same order, so a back-reference
 * handle names the same object on both sides. Plain and reference-counted objects have separate
 * numberings and separate back-reference markers. Every call returns null on success or an error
 * text, and callers stop at the first error.
 */
#include "psStream.h"

#include "crError.h"
#include "psFactory.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace YOK
{

const char* const ErrPersist = "Persist Error";

// Writing

const char* CStreamPSWrite::WriteBytes(const void* data, uint32_t size)
{
    if (!m_stream)
        return ErrBlock;
    return m_stream->Write(data, size);
}

const char* CStreamPSWrite::WriteValue(const void* value, uint32_t size, bool swapped)
{
    // Scalars are at most 8 bytes (long), so this buffer holds any value; without swapping the
    // bytes go out in host order.
    unsigned char bytes[8];
    std::memcpy(bytes, value, size);
    if (swapped)
        std::reverse(bytes, bytes + size);
    return WriteBytes(bytes, size);
}

const char* CStreamPSWrite::Persist(void* data, unsigned int size)
{
    return WriteBytes(data, size);
}

const char* CStreamPSWrite::Persist(bool& value)
{
    // Any true value is stored as the single byte 1, and the reader takes any nonzero byte as
    // true.
    const unsigned char byte = value ? 1 : 0;
    return WriteBytes(&byte, 1);
}

const char* CStreamPSWrite::Persist(unsigned char& value)
{
    return WriteBytes(&value, 1);
}

const char* CStreamPSWrite::Persist(unsigned short& value)
{
    return WriteValue(&value, 2, false);
}

const char* CStreamPSWrite::Persist(unsigned int& value)
{
    return WriteValue(&value, 4, false);
}

const char* CStreamPSWrite::Persist(signed char& value)
{
    return WriteBytes(&value, 1);
}

const char* CStreamPSWrite::Persist(short& value)
{
    return WriteValue(&value, 2, false);
}

const char* CStreamPSWrite::Persist(int& value)
{
    return WriteValue(&value, 4, false);
}

const char* CStreamPSWrite::Persist(long& value)
{
    // Neither swapped subclass overrides long, so 8-byte values keep host order in swapped streams
    // too.
    return WriteValue(&value, 8, false);
}

const char* CStreamPSWrite::Persist(float& value)
{
    return WriteValue(&value, 4, false);
}

const char* CStreamPSWrite::Persist(IPersistent*& object)
{
    // Null is stored as the marker alone, with no handle or body after it.
    unsigned int marker = PersistNullID;
    if (object == nullptr)
        return Persist(marker);
    const auto it = m_written.find(object);
    if (it != m_written.end())
    {
        // An object seen before is written as the back-reference marker followed by its handle,
        // its index in the order objects were first written.
        marker = PersistBackRefID;
        unsigned int handle = it->second;
        if (const char* err = Persist(marker))
            return err;
        return Persist(handle);
    }
    // The handle is given before the body, so references from inside the body become back-references.
    unsigned int id = object->GetPersistID();
    // Handles count up from 0 (the first new object gets 0, the next 1), which matches the order
    // in which the reader appends created objects to m_read.
    m_written.emplace(object, uint32_t(m_written.size()));
    if (const char* err = Persist(id))
        return err;
    return object->Persist(*this);
}

const char* CStreamPSWrite::Persist(RCPtr<IPersistentRC>& object)
{
    unsigned int marker = PersistNullID;
    if (!object)
        return Persist(marker);
    // Reference-counted objects are tracked by raw pointer in their own table, with their own
    // count and the PersistBackRefRCID marker, so their handles never mix with those of plain
    // objects.
    const auto it = m_writtenRC.find(object.Get());
    if (it != m_writtenRC.end())
    {
        marker = PersistBackRefRCID;
        unsigned int handle = it->second;
        if (const char* err = Persist(marker))
            return err;
        return Persist(handle);
    }
    unsigned int id = object->GetPersistID();
    m_writtenRC.emplace(object.Get(), uint32_t(m_writtenRC.size()));
    if (const char* err = Persist(id))
        return err;
    return object->Persist(*this);
}

int CStreamPSWrite::GetPersistentHandle(IPersistent* object) const
{
    const auto it = m_written.find(object);
    return object != nullptr && it != m_written.end() ? int(it->second) : -2;
}

const char* CStreamPSWriteSwapped::Persist(unsigned short& value)
{
    return WriteValue(&value, 2, true);
}

const char* CStreamPSWriteSwapped::Persist(short& value)
{
    return WriteValue(&value, 2, true);
}

const char* CStreamPSWriteSwapped::Persist(unsigned int& value)
{
    return WriteValue(&value, 4, true);
}

const char* CStreamPSWriteSwapped::Persist(int& value)
{
    return WriteValue(&value, 4, true);
}

const char* CStreamPSWriteSwapped::Persist(float& value)
{
    return WriteValue(&value, 4, true);
}

// Reading

CStreamPSRead::CStreamPSRead(RCPtr<IReadStream> stream) : m_stream(stream)
{
    // Only reserves room; the table of read objects can still grow past 1024 entries.
    m_read.reserve(1024);
}

const char* CStreamPSRead::ReadBytes(void* data, uint32_t size)
{
    if (!m_stream)
        return ErrBlock;
    return m_stream->Read(data, size);
}

const char* CStreamPSRead::ReadValue(void* value, uint32_t size, bool swapped)
{
    unsigned char bytes[8];
    // The destination is copied only after the read succeeds, so a failed read leaves it
    // untouched.
    if (const char* err = ReadBytes(bytes, size))
        return err;
    if (swapped)
        std::reverse(bytes, bytes + size);
    std::memcpy(value, bytes, size);
    return nullptr;
}

const char* CStreamPSRead::Persist(void* data, unsigned int size)
{
    return ReadBytes(data, size);
}

const char* CStreamPSRead::Persist(bool& value)
{
    unsigned char byte = 0;
    if (const char* err = ReadBytes(&byte, 1))
        return err;
    value = byte != 0;
    return nullptr;
}

const char* CStreamPSRead::Persist(unsigned char& value)
{
    return ReadBytes(&value, 1);
}

const char* CStreamPSRead::Persist(unsigned short& value)
{
    return ReadValue(&value, 2, false);
}

const char* CStreamPSRead::Persist(unsigned int& value)
{
    return ReadValue(&value, 4, false);
}

const char* CStreamPSRead::Persist(signed char& value)
{
    return ReadBytes(&value, 1);
}

const char* CStreamPSRead::Persist(short& value)
{
    return ReadValue(&value, 2, false);
}

const char* CStreamPSRead::Persist(int& value)
{
    return ReadValue(&value, 4, false);
}

const char* CStreamPSRead::Persist(long& value)
{
    return ReadValue(&value, 8, false);
}

const char* CStreamPSRead::Persist(float& value)
{
    return ReadValue(&value, 4, false);
}

const char* CStreamPSRead::Persist(IPersistent*& object)
{
    // Cleared first, so errors before an object is created leave it null; once created, object
    // keeps it even if its body then fails to read.
    object = nullptr;
    unsigned int id = 0;
    if (const char* err = Persist(id))
        return err;
    if (id == PersistNullID)
        return nullptr;
    if (id == PersistBackRefID)
    {
        unsigned int handle = 0;
        if (const char* err = Persist(handle))
            return err;
        // The handle must be below the count of objects created so far; a reference to an object
        // whose body is still being read passes, because that object was appended before its body.
        if (handle >= m_read.size())
            return ErrPersist;
        object = m_read[handle];
        return nullptr;
    }
    // A class without a creator leaves its body unread, so the rest of the stream could not be trusted.
    IPersistent* made = Persist::GetFactory()->CreateInstance(id);
    if (made == nullptr)
        return ErrPersist;
    object = made;
    // Appending before reading the body mirrors the writer, which assigns the handle before
    // writing the body.
    m_read.push_back(made);
    return made->Persist(*this);
}

const char* CStreamPSRead::Persist(RCPtr<IPersistentRC>& object)
{
    // Unlike the plain form, object is not cleared up front: when the id cannot be read or has no
    // creator, it keeps its previous value.
    unsigned int id = 0;
    if (const char* err = Persist(id))
        return err;
    if (id == PersistNullID)
    {
        object.Reset();
        return nullptr;
    }
    if (id == PersistBackRefRCID)
    {
        unsigned int handle = 0;
        if (const char* err = Persist(handle))
            return err;
        if (handle >= m_readRC.size())
            return ErrPersist;
        object = m_readRC[handle];
        return nullptr;
    }
    RCPtr<IPersistentRC> made = Persist::GetFactory()->CreateInstanceRC(id);
    if (!made)
        return ErrPersist;
    object = made;
    // m_readRC holds counted references, so objects read here stay alive at least as long as the
    // stream.
    m_readRC.push_back(made);
    return made->Persist(*this);
}

IPersistent* CStreamPSRead::GetPersistentFromHandle(unsigned int handle) const
{
    return handle < m_read.size() ? m_read[handle] : nullptr;
}

const char* CStreamPSReadSwapped::Persist(unsigned short& value)
{
    return ReadValue(&value, 2, true);
}

const char* CStreamPSReadSwapped::Persist(short& value)
{
    return ReadValue(&value, 2, true);
}

const char* CStreamPSReadSwapped::Persist(unsigned int& value)
{
    return ReadValue(&value, 4, true);
}

const char* CStreamPSReadSwapped::Persist(int& value)
{
    return ReadValue(&value, 4, true);
}

const char* CStreamPSReadSwapped::Persist(float& value)
{
    return ReadValue(&value, 4, true);
}

RCPtr<IPersistStream> CreatePersistStream(IPersistStream::EPersistDir dir, RCPtr<IBlock> block, bool swapped)
{
    // Each stream wraps a fresh block stream made for its direction; the swapped flag only chooses
    // the subclass.
    if (dir == IPersistStream::PersistWrite)
        return swapped ? RCPtr<IPersistStream>(new CStreamPSWriteSwapped(CreateWriteBlockStream(block)))
                       : RCPtr<IPersistStream>(new CStreamPSWrite(CreateWriteBlockStream(block)));
    if (dir == IPersistStream::PersistRead)
        return swapped ? RCPtr<IPersistStream>(new CStreamPSReadSwapped(CreateReadBlockStream(block)))
                       : RCPtr<IPersistStream>(new CStreamPSRead(CreateReadBlockStream(block)));
    return RCPtr<IPersistStream>();
}

// Strings

namespace
{

// The largest number of bytes requested and allocated in one read step.
constexpr uint32_t TextChunk = 0x10000;

// The bytes are read in chunks, so a damaged count cannot make a large allocation before the stream runs out.
const char* ReadText(IPersistStream& stream, std::unique_ptr<char[]>& text, uint32_t& count)
{
    if (const char* err = stream.Persist(count))
        return err;
    // The largest count is rejected; the writers never produce it, since they refuse texts longer
    // than 0xFFFFFFFE bytes.
    if (count == 0xFFFFFFFFu)
        return ErrPersist;
    std::string bytes;
    while (bytes.size() < count)
    {
        const size_t start = bytes.size();
        // Example: a count of 0x25000 reads in three steps of 0x10000, 0x10000 and 0x5000 bytes; a
        // short stream fails at the first step it cannot fill, having allocated at most one chunk
        // beyond what it held.
        const size_t n = std::min<size_t>(TextChunk, count - start);
        bytes.resize(start + n);
        // Any failure of the underlying read is reported as ErrPersist rather than as that read's
        // own error text.
        if (stream.Persist(bytes.data() + start, unsigned(n)) != nullptr)
            return ErrPersist;
    }
    // The extra byte holds the terminator, so a count of 0 yields a one-byte empty string rather
    // than null.
    text.reset(new char[size_t(count) + 1]);
    std::memcpy(text.get(), bytes.data(), count);
    text[count] = 0;
    return nullptr;
}

} // namespace

const char* PersistText(IPersistStream& stream, std::string& text)
{
    if (stream.GetDirection() == IPersistStream::PersistWrite)
    {
        if (text.size() > 0xFFFFFFFEu)
            return ErrPersist;
        unsigned int count = uint32_t(text.size());
        if (const char* err = stream.Persist(count))
            return err;
        return stream.Persist(text.data(), count);
    }
    std::unique_ptr<char[]> read;
    uint32_t count = 0;
    if (const char* err = ReadText(stream, read, count))
        return err;
    text.assign(read.get(), count);
    return nullptr;
}

const char* PersistText(IPersistStream& stream, const char*& text)
{
    if (stream.GetDirection() == IPersistStream::PersistWrite)
    {
        // A null text is written as an empty string, so it reads back as an allocated empty
        // string, not as null.
        const size_t length = text != nullptr ? std::strlen(text) : 0;
        if (length > 0xFFFFFFFEu)
            return ErrPersist;
        unsigned int count = uint32_t(length);
        if (const char* err = stream.Persist(count))
            return err;
        return stream.Persist(const_cast<char*>(text != nullptr ? text : ""), count);
    }
    std::unique_ptr<char[]> read;
    uint32_t count = 0;
    if (const char* err = ReadText(stream, read, count))
        return err;
    // The caller takes ownership of the new[] array; whatever text pointed to before is not freed
    // here.
    text = read.release();
    return nullptr;
}

const char* PersistText(IPersistStream& stream, char*& text)
{
    // Both directions go through the const form: writing only reads the characters, and reading
    // replaces the pointer with a newly allocated array.
    const char* view = text;
    if (const char* err = PersistText(stream, view))
        return err;
    text = const_cast<char*>(view);
    return nullptr;
}

} // namespace YOK
