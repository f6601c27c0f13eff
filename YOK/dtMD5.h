#pragma once

#include <cstdint>

namespace YOK
{

// A digest over a byte stream. Not reference counted: the caller deletes the object.
class IHash
{
  public:
    virtual ~IHash() = default;
    virtual void Init() = 0;
    virtual void Update(const unsigned char* data, uint32_t size) = 0;
    virtual void Finalize() = 0;
    virtual const unsigned char* GetBinaryHash() const = 0;
    virtual uint32_t GetBinaryHashLength() const = 0;
    // Zero-terminated lower-case hexadecimal text of the digest.
    virtual const char* GetStringHash() const = 0;
};

// MD5 (RFC 1321), the engine's own implementation.
class MD5Hash final : public IHash
{
  public:
    MD5Hash() { Init(); }

    void Init() override;
    void Update(const unsigned char* data, uint32_t size) override;
    void Finalize() override;
    const unsigned char* GetBinaryHash() const override { return m_digest; }
    uint32_t GetBinaryHashLength() const override { return 16; }
    const char* GetStringHash() const override { return m_text; }

  private:
    void Transform(const unsigned char* block);

    unsigned char m_digest[16];
    char m_text[33];
    uint32_t m_count[2]; // message length in bits, low word first
    uint32_t m_state[4];
    unsigned char m_buffer[64];
    unsigned char m_padding[64];
};

// A new hash object, already initialised. The platform offers no system MD5 library, so both choices give
// the engine's own implementation.
IHash* CreateMD5Hash(bool ownImplementation);

} // namespace YOK
