/*
 * Assembles DXBC containers byte by byte for the translator tests. Every writer appends to a Blob.
 * Where a record must point at data that comes later (a name, a type, a table, a chunk), the
 * writer first puts down a zero word, keeps its position and patches it once the data is appended,
 * so every offset is relative to the start of the chunk being built. RDEF, Signature and Shader
 * each produce one chunk body, and Container adds the header and the chunk table in front of them.
 * The token helpers encode operands and instructions, which Shader concatenates behind the version
 * and length tokens, and ConstantProgram combines all of these into one whole program.
 */
#pragma once

// Builds DXBC containers for the tests from the published tokenized program format: the container, the
// resource definitions, the signatures and a token assembler with operand encoders.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TvnDXBCBuilder
{
// The parameter is a five-char array, so only four-character string literals fit and their
// terminating zero is ignored. The first character lands in the low byte, so on a little-endian
// host the word, copied in host order, spells the code in memory.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

// Growing byte buffer shared by every writer here; values are copied in host byte order, and every
// offset a method returns counts from the start of this Blob.
struct Blob
{
    std::vector<uint8_t> bytes;

    size_t Size() const { return bytes.size(); }
    // Returns where the word starts so that a placeholder can be patched later; it does not align
    // first, so callers keep the size a multiple of four themselves.
    size_t U32(uint32_t value)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &value, 4);
        return at;
    }
    // Writes two bytes only: callers pair it with another U16 or with two single bytes to stay
    // aligned, as WriteType's six halves and Signature's mask bytes do.
    void U16(uint16_t value)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 2);
        std::memcpy(bytes.data() + at, &value, 2);
    }
    // Overwrites a word already written; at must come from an earlier U32 or Size, so that at + 4
    // stays inside the buffer.
    void Patch(size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
    // Appends the text with its terminating zero, pads to four bytes and returns the start.
    // Example: at 12, "abc" fills bytes 12 to 15 with no padding, while "abcd" takes five bytes
    // plus three zeros, so the next write begins at 20.
    uint32_t Str(const std::string& text)
    {
        const size_t at = bytes.size();
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        Align();
        return uint32_t(at);
    }
    // Pads with zeros to the next multiple of four; nothing is added when the size is already
    // aligned.
    void Align()
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
};

// A container of the given chunks.
inline std::vector<uint8_t> Container(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& chunks,
                                      const uint32_t checksum[4] = nullptr)
{
    // Header: magic, four checksum words (zeros without a checksum), a word 1, the total size, the
    // chunk count, then one offset word per chunk, so the table ends at 32 + 4 × count. With two
    // chunks the offsets sit at 32 and 36 and the first chunk header at 40.
    Blob blob;
    blob.U32(FourCC("DXBC"));
    for (int i = 0; i < 4; ++i)
        blob.U32(checksum ? checksum[i] : 0);
    blob.U32(1);
    // Left zero until every chunk is appended, then patched with the full size at the end.
    const size_t total = blob.U32(0);
    blob.U32(uint32_t(chunks.size()));
    std::vector<size_t> offsets;
    // All offset slots are reserved before any chunk is written, so each chunk's patched offset
    // lies beyond the table.
    for (size_t i = 0; i < chunks.size(); ++i)
        offsets.push_back(blob.U32(0));
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        // The offset names the chunk's 8-byte header (code and size), not its data.
        blob.Patch(offsets[i], uint32_t(blob.Size()));
        blob.U32(chunks[i].first);
        // The stored size is the unpadded data length; the padding that Align adds afterwards
        // counts only towards the total.
        blob.U32(uint32_t(chunks[i].second.size()));
        blob.bytes.insert(blob.bytes.end(), chunks[i].second.begin(), chunks[i].second.end());
        blob.Align();
    }
    blob.Patch(total, uint32_t(blob.Size()));
    return blob.bytes;
}

// ---- Resource definitions ----

struct Type;
struct Member
{
    std::string name;
    // Shared so that one type can be reused; WriteType writes it out again at every use.
    std::shared_ptr<Type> type;
    // Byte offset of the member in its parent, written unchanged into the member table.
    uint32_t offset;
};
struct Type
{
    // Written by WriteType as six 16-bit values: these five in this order, then the member count.
    uint16_t cls, type, rows, columns, elements;
    std::vector<Member> members;
};
// The parameter order differs from the field order: members come before elements here, and
// elements defaults to 0.
inline std::shared_ptr<Type> MakeType(uint16_t cls, uint16_t type, uint16_t rows, uint16_t columns,
                                      std::vector<Member> members = {}, uint16_t elements = 0)
{
    return std::make_shared<Type>(Type{cls, type, rows, columns, elements, std::move(members)});
}

// Start, size and flags go into words 1 to 3 of the variable record; a null type and an empty
// defaultValue leave the type and default offsets at zero.
struct Variable
{
    std::string name;
    uint32_t start, size, flags;
    std::shared_ptr<Type> type;
    // Raw bytes copied after the variable table and padded to four bytes.
    std::vector<uint8_t> defaultValue;
};
// size, flags and kind are written unchanged into words 3, 4 and 5 of the buffer record; word 1 is
// the variable count.
struct ConstantBuffer
{
    std::string name;
    uint32_t size;
    std::vector<Variable> variables;
    uint32_t flags = 0;
    uint32_t kind = 0;
};
// These fields follow the name offset, in this order, in the 8-word binding record.
struct Binding
{
    std::string name;
    uint32_t type, returnType, dimension, samples, bindPoint, bindCount, flags;
};
// The defaults are version 5.0 with RD11 records; programType is written unchanged after the minor
// and major bytes, as the upper half of the version word.
struct ResourceDefinitions
{
    uint8_t major = 5, minor = 0;
    uint16_t programType = 0xFFFE;
    uint32_t flags = 0;
    std::string creator = "Test Shader Compiler";
    // Selects 40-byte variable records and the RD11 tag word; false gives 24-byte records and a
    // zero tag word.
    bool rd11 = true;
    std::vector<ConstantBuffer> buffers;
    std::vector<Binding> bindings;
};

// Writes a type after everything it points at, so no offset needs patching. It writes the member
// types first (recursively), then the member names, then a member table of three words per member
// (name, type, offset), and last this type's descriptor, whose offset it returns. Example: a type
// with two memberless members, written from offset 0, gives two 16-byte descriptors at 0 and 16,
// the names after them, a 24-byte table, then its own descriptor.
inline uint32_t WriteType(Blob& blob, const Type& type)
{
    std::vector<uint32_t> memberTypes;
    for (const Member& member : type.members)
        memberTypes.push_back(WriteType(blob, *member.type));
    std::vector<uint32_t> names;
    for (const Member& member : type.members)
        names.push_back(blob.Str(member.name));
    uint32_t entries = uint32_t(blob.Size());
    for (size_t k = 0; k < type.members.size(); ++k)
    {
        blob.U32(names[k]);
        blob.U32(memberTypes[k]);
        blob.U32(type.members[k].offset);
    }
    // The descriptor is six halves (12 bytes) plus the table offset, 16 bytes in all, so the blob
    // stays aligned.
    const uint32_t at = uint32_t(blob.Size());
    blob.U16(type.cls);
    blob.U16(type.type);
    blob.U16(type.rows);
    blob.U16(type.columns);
    blob.U16(type.elements);
    blob.U16(uint16_t(type.members.size()));
    // A type without members stores 0 instead of the position where its empty table would have
    // started.
    blob.U32(type.members.empty() ? 0 : entries);
    return at;
}

// Layout: a fixed header, then every buffer record, then every binding record; after them, for
// each buffer, its name, its variable records and each variable's name, type and default; then the
// binding names and finally the creator string. Each offset word in a record is a zero
// placeholder, patched once its target is appended.
inline std::vector<uint8_t> RDEF(const ResourceDefinitions& rdef)
{
    Blob blob;
    // The header is eight words (32 bytes) whether or not rd11 is set, since the tag word is then
    // written as 0, so buffer records start at 32.
    blob.U32(uint32_t(rdef.buffers.size()));
    const size_t bufferOffset = blob.U32(0);
    blob.U32(uint32_t(rdef.bindings.size()));
    const size_t bindingOffset = blob.U32(0);
    blob.bytes.push_back(rdef.minor);
    blob.bytes.push_back(rdef.major);
    blob.U16(rdef.programType);
    blob.U32(rdef.flags);
    const size_t creator = blob.U32(0);
    blob.U32(rdef.rd11 ? FourCC("RD11") : 0);
    // Variable records are 10 words with RD11 and 6 without.
    const uint32_t recordSize = rdef.rd11 ? 40 : 24;

    // Buffer records are 6 words: name offset, variable count, variable table offset, size, flags
    // and kind; words 0 and 2 are patched later.
    blob.Patch(bufferOffset, uint32_t(blob.Size()));
    std::vector<size_t> bufferRecords;
    for (const ConstantBuffer& buffer : rdef.buffers)
    {
        bufferRecords.push_back(blob.Size());
        for (uint32_t v : {0u, uint32_t(buffer.variables.size()), 0u, buffer.size, buffer.flags, buffer.kind})
            blob.U32(v);
    }
    // Binding records follow the buffer records at 8 words each, with word 0 as the name
    // placeholder; with one buffer they begin at 32 + 24 = 56.
    blob.Patch(bindingOffset, uint32_t(blob.Size()));
    std::vector<size_t> bindingRecords;
    for (const Binding& b : rdef.bindings)
    {
        bindingRecords.push_back(blob.Size());
        for (uint32_t v : {0u, b.type, b.returnType, b.dimension, b.samples, b.bindPoint, b.bindCount, b.flags})
            blob.U32(v);
    }
    // Variable tables and strings are appended only after every fixed record, so the buffer and
    // binding arrays stay contiguous for the counts in the header.
    for (size_t i = 0; i < rdef.buffers.size(); ++i)
    {
        const ConstantBuffer& buffer = rdef.buffers[i];
        blob.Patch(bufferRecords[i], blob.Str(buffer.name));
        std::vector<size_t> records;
        // Recorded before the table is written, so a buffer without variables still gets the
        // current end as its table offset.
        const uint32_t variables = uint32_t(blob.Size());
        for (const Variable& variable : buffer.variables)
        {
            records.push_back(blob.Size());
            // With 40-byte records, words 6 and 8 are all ones and every other word is zero; with
            // 24-byte records k stops at 5, so all six words are zero before the patches below.
            for (uint32_t k = 0; k < recordSize / 4; ++k)
                blob.U32(k >= 6 && k % 2 == 0 ? 0xFFFFFFFF : 0);
            // Words 1 to 3 are filled now; word 0 (name), word 4 (type) and word 5 (default) wait
            // until the whole table is written.
            blob.Patch(records.back() + 4, variable.start);
            blob.Patch(records.back() + 8, variable.size);
            blob.Patch(records.back() + 12, variable.flags);
        }
        blob.Patch(bufferRecords[i] + 8, variables);
        for (size_t v = 0; v < buffer.variables.size(); ++v)
        {
            const Variable& variable = buffer.variables[v];
            // Names, types and defaults are appended after the whole table, variable by variable,
            // so the table itself stays contiguous.
            blob.Patch(records[v], blob.Str(variable.name));
            if (variable.type)
                blob.Patch(records[v] + 16, WriteType(blob, *variable.type));
            if (!variable.defaultValue.empty())
            {
                blob.Patch(records[v] + 20, uint32_t(blob.Size()));
                blob.bytes.insert(blob.bytes.end(), variable.defaultValue.begin(), variable.defaultValue.end());
                blob.Align();
            }
        }
    }
    for (size_t i = 0; i < rdef.bindings.size(); ++i)
        blob.Patch(bindingRecords[i], blob.Str(rdef.bindings[i].name));
    // The creator string comes last and is patched into the header word reserved for it.
    blob.Patch(creator, blob.Str(rdef.creator));
    return blob.bytes;
}

// ---- Signatures ----

struct Element
{
    // One signature element: index is written after the name offset, and mask and readWriteMask as
    // single bytes; stream and minPrecision appear only in the wider layouts.
    std::string name;
    uint32_t index, systemValue, componentType, reg;
    uint8_t mask, readWriteMask;
    uint32_t stream = 0, minPrecision = 0;
};

// elementSize 24 (ISGN, OSGN, PCSG), 28 (OSG5) or 32 (ISG1, OSG1).
inline std::vector<uint8_t> Signature(const std::vector<Element>& elements, uint32_t elementSize = 24)
{
    // The header holds the element count and the offset 8 of the first record, just after these
    // two words. A record is a name placeholder, index, system value, component type, register,
    // the two mask bytes and two zero bytes; a leading stream word makes it 28 bytes, and a
    // trailing minPrecision word as well makes it 32. Any elementSize other than 24 or 32 gives
    // the 28-byte layout.
    Blob blob;
    blob.U32(uint32_t(elements.size()));
    blob.U32(8);
    std::vector<size_t> names;
    for (const Element& e : elements)
    {
        if (elementSize != 24)
            blob.U32(e.stream);
        names.push_back(blob.U32(0));
        blob.U32(e.index);
        blob.U32(e.systemValue);
        blob.U32(e.componentType);
        blob.U32(e.reg);
        blob.bytes.push_back(e.mask);
        blob.bytes.push_back(e.readWriteMask);
        blob.U16(0);
        if (elementSize == 32)
            blob.U32(e.minPrecision);
    }
    // Names follow all records, so with two 24-byte elements the first name starts at 8 + 48 = 56.
    for (size_t i = 0; i < elements.size(); ++i)
        blob.Patch(names[i], blob.Str(elements[i].name));
    return blob.bytes;
}

// ---- Tokens ----

using Tokens = std::vector<uint32_t>;

// Operand types of the tokenized format.
enum : uint32_t
{
    kTemp = 0,
    kInput = 1,
    kOutput = 2,
    kImm32 = 4,
    kImm64 = 5,
    kSampler = 6,
    kResource = 7,
    kConstantBuffer = 8,
    kUAV = 30,
};

// The first operand token: components (0 none, 1 one, 2 four), selection mode and bits, type, index
// dimension and index representations.
inline uint32_t OperandToken(uint32_t components, uint32_t mode, uint32_t selection, uint32_t type, uint32_t dimensions,
                             std::initializer_list<uint32_t> representations = {}, bool extended = false)
{
    // Bit layout: components in bits 0–1, mode in 2–3, selection from bit 4, operand type from bit
    // 12, index dimension at 20, one 3-bit index representation per dimension from bit 22, and the
    // extended flag in bit 31. Nothing is masked, so each argument must fit its field. Example:
    // Dest(kTemp, 0) gives 2 | 0xF << 4 | 1 << 20 = 0x001000F2.
    uint32_t token = components | mode << 2 | selection << 4 | type << 12 | dimensions << 20;
    uint32_t i = 0;
    for (uint32_t r : representations)
        token |= r << (22 + 3 * i++);
    return token | (extended ? 0x80000000u : 0);
}

// A register with a write mask (destination).
inline Tokens Dest(uint32_t type, uint32_t reg, uint32_t mask = 0xF)
{
    // Mode 0 puts the write mask in the selection bits; there is one index dimension with an
    // immediate representation, so the register number follows as the second token.
    return {OperandToken(2, 0, mask, type, 1, {0}), reg};
}
// A register read through a swizzle (source); 0xE4 is x, y, z, w.
inline Tokens Src(uint32_t type, uint32_t reg, uint32_t swizzle = 0xE4)
{
    // Mode 1 puts the swizzle in the selection bits: Src(kTemp, 0) gives 2 | 1 << 2 | 0xE4 << 4 |
    // 1 << 20 = 0x00100E46.
    return {OperandToken(2, 1, swizzle, type, 1, {0}), reg};
}
// A register without components, as declarations name resources and samplers.
inline Tokens Reg(uint32_t type, uint32_t reg)
{
    // Zero components and no selection; the register number follows as the second token.
    return {OperandToken(0, 0, 0, type, 1, {0}), reg};
}
inline Tokens Imm32(std::initializer_list<uint32_t> values)
{
    // Exactly four values make a four-component operand and any other count a one-component one;
    // with zero index dimensions, the values follow the operand token directly.
    Tokens tokens = {OperandToken(values.size() == 4 ? 2 : 1, 1, 0xE4, kImm32, 0)};
    tokens.insert(tokens.end(), values);
    return tokens;
}

// One instruction of the given operands.
inline Tokens Instruction(uint32_t opcode, std::initializer_list<Tokens> operands, uint32_t controls = 0)
{
    // The first token is a placeholder until the length is known. The length, in bits 24 and up,
    // counts the opcode token itself, and controls start at bit 11. Example: one Dest operand
    // gives three tokens, so the first token is opcode | 3 << 24.
    Tokens tokens = {0};
    for (const Tokens& operand : operands)
        tokens.insert(tokens.end(), operand.begin(), operand.end());
    tokens[0] = opcode | controls << 11 | uint32_t(tokens.size()) << 24;
    return tokens;
}

// A shader chunk: the version token, the length and the instructions.
inline std::vector<uint8_t> Shader(uint32_t programType, uint32_t major, uint32_t minor,
                                   std::initializer_list<Tokens> instructions)
{
    // Version token: program type in the upper 16 bits, major in bits 4–7, minor in bits 0–3. The
    // second token is patched with the total token count, both header tokens included.
    Tokens tokens = {programType << 16 | major << 4 | minor, 0};
    for (const Tokens& instruction : instructions)
        tokens.insert(tokens.end(), instruction.begin(), instruction.end());
    tokens[1] = uint32_t(tokens.size());
    // Copied in host byte order, like everything else the builder writes.
    std::vector<uint8_t> bytes(tokens.size() * 4);
    std::memcpy(bytes.data(), tokens.data(), bytes.size());
    return bytes;
}

// A whole program of the given type and shader model that declares output register 0 as `output` and writes
// `value` to its four components; `inputs` only fill the input signature.
inline std::vector<uint8_t> ConstantProgram(uint32_t programType, uint32_t major, const char* output,
                                            uint32_t systemValue, const std::vector<Element>& inputs = {},
                                            uint32_t value = 0x3F800000)
{
    // The output signature has one element: index 0, component type 3, register 0, mask 0xF and a
    // zero read-write mask. The shader is three instructions long and always minor version 0.
    return Container({{FourCC("ISGN"), Signature(inputs)},
                      {FourCC("OSGN"), Signature({{output, 0, systemValue, 3, 0, 0xF, 0}})},
                      {FourCC("SHEX"),
                       Shader(programType, major, 0,
                              {Instruction(101, {Dest(kOutput, 0)}),
                               Instruction(54, {Dest(kOutput, 0), Imm32({value, value, value, value})}),
                               Instruction(62, {})})}});
}
} // namespace TvnDXBCBuilder
