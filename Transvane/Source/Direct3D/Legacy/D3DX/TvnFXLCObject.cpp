/*
 * Parses and evaluates CPU expressions: a state's value payload or a shader's preshader token
 * stream becomes a list of operation objects over eight float register files. Calculate loads the
 * bound parameters into the input file and then runs the operations in order. SetType reads one
 * payload record and hands any token stream to ParseShaderExpression. That function reads the
 * constant table, the kCLIT literals, the kPRSI output ranges and the kFXLC instruction list in
 * that order, because each later step sizes or checks against the earlier ones. Parsing records in
 * marks the highest component each file needs and grows the files once at the end, so operations
 * index them without run-time bounds checks.
 */
#include "TvnFXLCObject.h"

#include "TvnD3DXConstantTable.h"
#include "TvnD3DXEffect.h"
#include "TvnD3DXParameter.h"
#include "TvnD3DXShaderTokens.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{

// Tags of the comment blocks searched for in the token stream.
constexpr DWORD kCLIT = 0x54494C43;
constexpr DWORD kPRSI = 0x49535250;
constexpr DWORD kFXLC = 0x434C5846;

// The growable files never hold more than this many floats (4096 registers).
constexpr size_t kMaxFileFloats = 16384;
// Size of the read-only zero file; operands reading it must end within these floats.
constexpr size_t kZeroFileFloats = 1024;
// Most inputs an instruction may have; the output operand is kept in the extra slot at this index.
constexpr size_t kMaxInputs = 8;

// Reader used by every ParseShaderExpression call; being atomic, a swap through
// TvnFXSetConstantTableReader is seen whole.
std::atomic<TvnFXConstantTableReader> sConstantTableReader{TvnFXReadConstantTable};

using Operand = TvnFXLCOp::Operand;

// The data of a comment block within the first byteLength bytes, or null.
const DWORD* FindComment(const DWORD* tokens, UINT byteLength, DWORD fourCC, UINT* size)
{
    const void* data = nullptr;
    if (TvnFindShaderComment(tokens, byteLength, fourCC, &data, size) != D3D_OK)
        return nullptr;
    return static_cast<const DWORD*>(data);
}

// No bounds check here: ParseInstructions keeps only operands whose spans fit files that
// ParseShaderExpression then grows to cover them.
float* At(std::vector<float>* files, const Operand& o)
{
    return files[o.table].data() + o.offset;
}

class OpUnary : public TvnFXLCOp
{
  public:
    using Fn = float (*)(float);
    OpUnary(Operand a, Operand out, int count, Fn fn) : TvnFXLCOp(a, {}, out, count, 0), mFn(fn) {}
    void Calculate(std::vector<float>* files) const override
    {
        const float* a = At(files, mA);
        float* out = At(files, mOut);
        for (int i = 0; i < mCount; ++i)
            out[i] = mFn(a[i]);
    }

  private:
    Fn mFn;
};

// With the scalar flag the first input is one component broadcast, e.g. count 3 gives out[i] =
// fn(a[0], b[i]) for i from 0 to 2.
class OpBinary : public TvnFXLCOp
{
  public:
    using Fn = float (*)(float, float);
    OpBinary(Operand a, Operand b, Operand out, int count, int topByte, Fn fn)
        : TvnFXLCOp(a, b, out, count, topByte), mFn(fn)
    {
    }
    void Calculate(std::vector<float>* files) const override
    {
        const float* a = At(files, mA);
        const float* b = At(files, mB);
        float* out = At(files, mOut);
        const bool scalar = IsScalar();
        for (int i = 0; i < mCount; ++i)
            out[i] = mFn(scalar ? a[0] : a[i], b[i]);
    }

  private:
    Fn mFn;
};

// Selects per component: b where a is zero or positive, otherwise c, so a NaN in a selects c.
class OpCompare3 : public TvnFXLCOp
{
  public:
    OpCompare3(Operand a, Operand b, Operand c, Operand out, int count)
        : TvnFXLCOp(a, b, out, count, 0), mC(c)
    {
    }
    void Calculate(std::vector<float>* files) const override
    {
        const float* a = At(files, mA);
        const float* b = At(files, mB);
        const float* c = At(files, mC);
        float* out = At(files, mOut);
        for (int i = 0; i < mCount; ++i)
            out[i] = a[i] >= 0.0f ? b[i] : c[i];
    }

  private:
    Operand mC;
};

// Sums mCount products into only the first output component; the scalar flag broadcasts a[0] as in
// OpBinary.
class OpDot : public TvnFXLCOp
{
  public:
    using TvnFXLCOp::TvnFXLCOp;
    void Calculate(std::vector<float>* files) const override
    {
        const float* a = At(files, mA);
        const float* b = At(files, mB);
        const bool scalar = IsScalar();
        float sum = 0.0f;
        for (int i = 0; i < mCount; ++i)
        {
            const float product = (scalar ? a[0] : a[i]) * b[i];
            sum = sum + product;
        }
        At(files, mOut)[0] = sum;
    }
};

// Four-term dot product whose terms come from eight one-component operands: inputs 0 to 3 pair
// with inputs 4 to 7.
class OpDotSwizzle : public TvnFXLCOp
{
  public:
    OpDotSwizzle(const Operand* inputs, Operand out) : TvnFXLCOp(inputs[0], inputs[4], out, 1, 0)
    {
        std::copy(inputs, inputs + 8, mInputs);
    }
    void Calculate(std::vector<float>* files) const override
    {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            const float product = At(files, mInputs[k])[0] * At(files, mInputs[k + 4])[0];
            sum = sum + product;
        }
        At(files, mOut)[0] = sum;
    }

  private:
    Operand mInputs[8];
};

float Assign(float a)
{
    return a;
}

// Flips only the sign bit, so 0.0 gives -0.0 and all other bits are kept.
float Negate(float a)
{
    uint32_t bits;
    std::memcpy(&bits, &a, 4);
    bits ^= 0x80000000u;
    std::memcpy(&a, &bits, 4);
    return a;
}

// Zero gives FLT_MAX instead of infinity; exactly 1 returns 1 directly.
float Reciprocal(float a)
{
    if (a == 0.0f)
        return FLT_MAX;
    if (a == 1.0f)
        return 1.0f;
    return 1.0f / a;
}

float Fraction(float a)
{
    return a - std::floor(a);
}

float Exp(float a)
{
    return std::exp2(a);
}

// Base-2 logarithm, the natural log divided by ln 2, so Log(8) is about 3; zero gives -FLT_MAX
// instead of negative infinity.
float Log(float a)
{
    if (a == 0.0f)
        return -FLT_MAX;
    const float ln = std::log(a);
    return ln / 0.6931472f;
}

// Works on the magnitude, so Rsq(-4) is 0.5 like Rsq(4); zero gives FLT_MAX and a magnitude of
// exactly 1 gives 1.
float Rsq(float a)
{
    if (a == 0.0f)
        return FLT_MAX;
    const float m = std::fabs(a);
    if (m == 1.0f)
        return 1.0f;
    const float root = std::sqrt(m);
    return 1.0f / root;
}

float Sin(float a)
{
    return std::sin(a);
}

float Cos(float a)
{
    return std::cos(a);
}

// Returns b whenever the comparison is false, which includes any NaN input; Max behaves the same
// way.
float Min(float a, float b)
{
    return a < b ? a : b;
}

float Max(float a, float b)
{
    return a >= b ? a : b;
}

// Results are 1.0 or 0.0; a NaN input makes both comparisons give 0.
float LessThan(float a, float b)
{
    return a < b ? 1.0f : 0.0f;
}

float NotLessThan(float a, float b)
{
    return a >= b ? 1.0f : 0.0f;
}

float Add(float a, float b)
{
    return a + b;
}

float MultiplyScalars(float a, float b)
{
    return a * b;
}

// Matches the whole 16-bit operation, so a code with its top bit set finds nothing here.
OpUnary::Fn UnaryFor(uint32_t op)
{
    switch (op)
    {
    case 0x1000: return Assign;
    case 0x1010: return Negate;
    case 0x1030: return Reciprocal;
    case 0x1040: return Fraction;
    case 0x1050: return Exp;
    case 0x1060: return Log;
    case 0x1070: return Rsq;
    case 0x1080: return Sin;
    case 0x1090: return Cos;
    default: return nullptr;
    }
}

// Two-input operations by code without the scalar bit.
OpBinary::Fn BinaryFor(uint32_t op)
{
    switch (op)
    {
    case 0x2000: return Min;
    case 0x2010: return Max;
    case 0x2020: return LessThan;
    case 0x2030: return NotLessThan;
    case 0x2040: return Add;
    case 0x2050:
        return MultiplyScalars;
    default: return nullptr;
    }
}

} // namespace

void TvnFXSetConstantTableReader(TvnFXConstantTableReader reader)
{
    sConstantTableReader.store(reader != nullptr ? reader : TvnFXReadConstantTable);
}

// Default reader: out is cleared first, and the call fails only when no constant table can be
// built; constants whose description fails or that have no name are left out.
bool TvnFXReadConstantTable(const DWORD* tokens, UINT byteLength, std::vector<TvnFXConstantInput>& out)
{
    out.clear();
    ID3DXConstantTable* table = nullptr;
    if (FAILED(TvnD3DXConstantTable::Create(tokens, byteLength, &table)) || table == nullptr)
        return false;
    D3DXCONSTANTTABLE_DESC desc{};
    table->GetDesc(&desc);
    for (UINT i = 0; i < desc.Constants; ++i)
    {
        D3DXCONSTANT_DESC constant{};
        UINT count = 1;
        if (SUCCEEDED(table->GetConstantDesc(table->GetConstant(nullptr, i), &constant, &count)) &&
            constant.Name != nullptr)
            out.push_back({constant.Name, constant.RegisterIndex, constant.RegisterCount});
    }
    // The names were already copied into std::string, so out does not point into the released
    // table.
    table->Release();
    return true;
}

// Only the zero file starts at full size; the output files start at 16 floats, and the literal,
// input and temp files stay empty until ParseShaderExpression sizes them.
TvnFXLCObject::TvnFXLCObject()
{
    mFiles[kFileZero].assign(kZeroFileFloats, 0.0f);
    mFiles[kFileFloat].assign(16, 0.0f);
    mFiles[kFileBool].assign(16, 0.0f);
    mFiles[kFileInt].assign(16, 0.0f);
}

TvnFXLCObject::~TvnFXLCObject() = default;

void TvnFXLCObject::AddInput(TvnD3DXPARAMETER* parameter, UINT registerIndex, UINT registerCount, bool hasRegisters)
{
    mInputs.push_back(parameter);
    mRegisterIndex.push_back(registerIndex);
    mRegisterCount.push_back(registerCount);
    mHasRegisters.push_back(hasRegisters);
}

bool TvnFXLCObject::AnyInputChanged() const
{
    return std::any_of(mInputs.begin(), mInputs.end(), [](TvnD3DXPARAMETER* p) { return p->IsChanged(); });
}

void TvnFXLCObject::ClearInputMarks()
{
    for (TvnD3DXPARAMETER* p : mInputs)
        p->SetChanged(false);
}

// Record layout: a 32-bit usage, a 32-bit byte size, then size bytes. Usage 0 is a bare
// expression, usage 1 a NUL-terminated parameter name padded to four bytes, and usage 2 a
// length-prefixed selector name followed by an expression. Other usages are skipped, with consumed
// pointing past their data.
bool TvnFXLCObject::SetType(const uint8_t* payload, size_t available, TvnD3DXEffect* effect, size_t& consumed)
{
    if (available < 8)
        return false;
    uint32_t usage = 0;
    uint32_t size = 0;
    std::memcpy(&usage, payload, 4);
    std::memcpy(&size, payload + 4, 4);
    // Subtracting from available, which is at least 8 here, keeps a huge size from wrapping the
    // sum.
    if (size > available - 8)
        return false;
    if (mEffect == nullptr)
        mEffect = effect;
    mValueKind = int(usage);
    const uint8_t* data = payload + 8;
    // Set before the usage branches, so every true return, including the early ones for usage 2,
    // gives the caller the start of the next record.
    consumed = 8 + size_t(size);
    if (usage == 0)
    {
        // A record under one token holds no expression (and an empty vector has no storage to copy into).
        std::vector<DWORD> tokens(size / 4);
        if (!tokens.empty())
        {
            std::memcpy(tokens.data(), data, tokens.size() * 4);
            ParseShaderExpression(tokens.data(), UINT(tokens.size() * 4), effect);
        }
    }
    else if (usage == 1)
    {
        // A size of 5 pads to 8, so the record consumes 16 bytes.
        const size_t padded = (size_t(size) + 3) & ~size_t(3);
        if (padded > available - 8)
            return false;
        consumed = 8 + padded;
        const void* end = std::memchr(data, 0, size);
        // The name is looked up only if a NUL lies inside the record, so the lookup stays within
        // it. Named inputs carry no registers: Calculate never loads them, and they only take part
        // in change tracking.
        if (end != nullptr)
            if (TvnD3DXPARAMETER* parameter = effect->FindParameterByName(reinterpret_cast<const char*>(data)))
                AddInput(parameter, 0, 0, false);
    }
    else if (usage == 2)
    {
        uint32_t nameLength = 0;
        // Malformed selector records still return true, leaving consumed at 8 + size so the caller
        // can move past them.
        if (size < 4)
            return true;
        std::memcpy(&nameLength, data, 4);
        // Padding uses 64-bit arithmetic so a length near 2^32 cannot wrap; length 6 pads to 8,
        // and the expression starts at data + 12.
        const uint64_t padded = (uint64_t(nameLength) + 3) & ~uint64_t(3);
        if (padded > size - 4)
            return true;
        const char* name = reinterpret_cast<const char*>(data + 4);
        if (std::memchr(name, 0, nameLength) != nullptr)
            mSelector = effect->FindParameterByName(name);
        // Bytes after the name; a trailing part smaller than a token is dropped by the division.
        const size_t rest = size - 4 - size_t(padded);
        std::vector<DWORD> tokens(rest / 4);
        if (!tokens.empty())
        {
            std::memcpy(tokens.data(), data + 4 + padded, tokens.size() * 4);
            ParseShaderExpression(tokens.data(), UINT(tokens.size() * 4), effect);
        }
    }
    return true;
}

// Inputs and operations are appended to any already held, while the literal file is resized to
// this stream's literals.
void TvnFXLCObject::ParseShaderExpression(const DWORD* tokens, UINT byteLength, TvnD3DXEffect* effect)
{
    if (byteLength == 0 || tokens == nullptr)
        return;
    if (mEffect == nullptr)
        mEffect = effect;
    // The copy holds whole tokens only; byteLength 10 keeps two tokens.
    std::vector<DWORD> copy(tokens, tokens + byteLength / 4);
    const UINT length = UINT(copy.size() * 4);

    // Inputs from the constant table: registers beyond the growable limit are not loaded.
    size_t marks[kFileCount] = {};
    // marks hold the highest component index each file needs; the input file's floor of 1024 gives
    // it at least 1025 floats.
    marks[kFileInput] = 1024;
    // Constant inputs need mEffect for the name lookup; without it, or without a reader, none are
    // added.
    if (TvnFXConstantTableReader reader = sConstantTableReader.load(); reader != nullptr && mEffect != nullptr)
    {
        std::vector<TvnFXConstantInput> constants;
        if (reader(copy.data(), length, constants))
            for (const TvnFXConstantInput& constant : constants)
            {
                TvnD3DXPARAMETER* parameter = mEffect->FindParameterByName(constant.name.c_str());
                if (parameter == nullptr)
                    continue;
                // One register is four components: index 2 and count 3 end at component 20 and
                // mark 19, which stays below the floor. An input ending above 16384 is still
                // added, but Calculate never loads it.
                const uint64_t end = 4 * (uint64_t(constant.registerIndex) + constant.registerCount);
                const bool fits = end <= kMaxFileFloats;
                AddInput(parameter, constant.registerIndex, constant.registerCount, fits);
                if (fits && end > 0)
                    marks[kFileInput] = std::max<size_t>(marks[kFileInput], size_t(end - 1));
            }
    }

    UINT size = 0;
    // literals[0] is the announced count, followed by doubles of two tokens each. The count is
    // capped by the block's bytes, so a 20-byte block yields at most two literals, each narrowed
    // to float.
    if (const DWORD* literals = FindComment(copy.data(), length, kCLIT, &size); literals != nullptr && size >= 4)
    {
        const size_t count = std::min<size_t>(literals[0], (size - 4) / 8);
        mFiles[kFileLiteral].resize(count);
        for (size_t i = 0; i < count; ++i)
        {
            double d;
            std::memcpy(&d, literals + 1 + 2 * i, 8);
            mFiles[kFileLiteral][i] = float(d);
        }
    }

    // Six tokens: three first registers, then three counts. They are accepted only if every range
    // ends within 16384 components; otherwise mRanges stays zero and HasOutputRanges stays false.
    if (const DWORD* ranges = FindComment(copy.data(), length, kPRSI, &size); ranges != nullptr && size >= 24)
    {
        bool fits = true;
        for (int k = 0; k < 3; ++k)
            fits = fits && 4 * (uint64_t(ranges[k]) + ranges[k + 3]) <= kMaxFileFloats;
        if (fits)
        {
            std::copy(ranges, ranges + 6, mRanges);
            mHasRanges = true;
        }
    }
    // Float first 2 and count 3 marks component 20, so that file grows to 21 floats; zero ranges
    // keep the 16-float floor.
    marks[kFileFloat] = std::max<size_t>(16, 4 * (size_t(mRanges[0]) + mRanges[3]));
    marks[kFileBool] = std::max<size_t>(16, 4 * (size_t(mRanges[1]) + mRanges[4]));
    marks[kFileInt] = std::max<size_t>(16, 4 * (size_t(mRanges[2]) + mRanges[5]));
    marks[kFileTemp] = 16;

    // Literals and marks must be final here, because operands are checked against the literal
    // file's size and raise the marks.
    if (const DWORD* list = FindComment(copy.data(), length, kFXLC, &size); list != nullptr && size >= 4)
    {
        mHasExpression = true;
        mPlainCopy = false;
        ParseInstructions(list, size / 4, marks);
    }

    // Files only grow. The zero and literal files are read-only and already sized, so they are not
    // listed.
    for (int table : {int(kFileInput), int(kFileFloat), int(kFileBool), int(kFileInt), int(kFileTemp)})
        if (mFiles[table].size() < marks[table] + 1)
            mFiles[table].resize(marks[table] + 1, 0.0f);
}

// An operand is kept only when its span lies inside a file that exists or may grow; other instructions are
// dropped whole.
void TvnFXLCObject::ParseInstructions(const DWORD* words, UINT wordCount, size_t* marks)
{
    // Layout: a count word, then for each instruction an opcode word, an input-count word and
    // inputs+1 operands of three words each, the output last. An operand's first word is not read.
    // A truncated list stops at the first instruction that does not fit, and the ones already
    // built are kept.
    mInstructionCount = words[0];
    size_t position = 1;
    for (uint32_t n = 0; n < mInstructionCount; ++n)
    {
        if (wordCount - position < 2)
            break;
        const DWORD opcode = words[position];
        const DWORD inputs = words[position + 1];
        position += 2;
        // Dividing the remaining words first avoids overflow in the product.
        if (inputs > kMaxInputs || (wordCount - position) / 3 < inputs + 1)
            break;
        Operand operands[kMaxInputs + 1] = {};
        for (DWORD k = 0; k <= inputs; ++k)
        {
            operands[k == inputs ? kMaxInputs : k] = {int(words[position + 1]), int(words[position + 2])};
            // A table past the last file or an offset above 16384 becomes table -1, which the
            // check below rejects.
            if (words[position + 1] >= kFileCount || words[position + 2] > kMaxFileFloats)
                operands[k == inputs ? kMaxInputs : k] = {-1, 0};
            position += 3;
        }
        const Operand out = operands[kMaxInputs];
        // Bits 16 to 31 select the operation, the low byte is the component count, and the top
        // byte's high bit is the scalar flag. Example: 0xA0400004 gives op 0xA040, base 0x2040
        // (Add), count 4 and scalar set, so out[i] = a[0] + b[i] for four components.
        const uint32_t op = opcode >> 16;
        const int count = int(opcode & 0xFF);
        const int topByte = int(opcode >> 24);
        const bool scalar = (topByte & 0x80) != 0;
        const uint32_t base = op & 0x7FFF;

        // Span of each operand in components, by operation.
        int used = 0;
        int spans[kMaxInputs + 1] = {};
        std::unique_ptr<TvnFXLCOp> created;
        // Unary, select and swizzled-dot codes match the whole op; binary and dot codes match
        // base, and the scalar bit is compared separately.
        if (OpUnary::Fn fn = UnaryFor(op))
        {
            used = 1;
            spans[0] = count;
            spans[kMaxInputs] = count;
            created = std::make_unique<OpUnary>(operands[0], out, count, fn);
        }
        else if (OpBinary::Fn fn = BinaryFor(base); fn != nullptr && (op & 0x8000) == (scalar ? 0x8000u : 0))
        {
            used = 2;
            spans[0] = scalar ? 1 : count;
            spans[1] = count;
            spans[kMaxInputs] = count;
            created = std::make_unique<OpBinary>(operands[0], operands[1], out, count, topByte, fn);
        }
        else if (op == 0x3000)
        {
            used = 3;
            spans[0] = spans[1] = spans[2] = spans[kMaxInputs] = count;
            created = std::make_unique<OpCompare3>(operands[0], operands[1], operands[2], out, count);
        }
        else if (base == 0x5000 && (op & 0x8000) == (scalar ? 0x8000u : 0))
        {
            used = 2;
            spans[0] = scalar ? 1 : count;
            spans[1] = count;
            spans[kMaxInputs] = 1;
            created = std::make_unique<OpDot>(operands[0], operands[1], out, count, topByte);
        }
        else if (op == 0x70E0)
        {
            used = 8;
            for (int k = 0; k < 8; ++k)
                spans[k] = 1;
            spans[kMaxInputs] = 1;
            created = std::make_unique<OpDotSwizzle>(operands, out);
        }
        // Unknown operations are skipped, and the loop still moves past their words to the next
        // instruction.
        if (created == nullptr)
            continue;

        // Only the used inputs and the output are checked. Table 3 and the -1 marker are refused,
        // and the output may not target the zero or literal files. Those two must already hold the
        // whole span, and any other file must be able to grow to it.
        bool valid = true;
        for (int k = 0; k <= int(kMaxInputs) && valid; ++k)
        {
            if (k >= used && k != int(kMaxInputs))
                continue;
            const Operand& o = operands[k];
            const int span = std::max(spans[k], 1);
            if (o.table < 0 || o.table == 3 || (k == int(kMaxInputs) && (o.table == kFileZero || o.table == kFileLiteral)))
            {
                valid = false;
                break;
            }
            const size_t end = size_t(o.offset) + size_t(span);
            if (o.table == kFileZero || o.table == kFileLiteral)
                valid = end <= mFiles[o.table].size();
            else
                valid = end <= kMaxFileFloats;
        }
        if (!valid)
            continue;
        // Raises each writable file's mark to the last component touched; an output at offset 8
        // with count 4 marks component 11.
        for (int k = 0; k <= int(kMaxInputs); ++k)
        {
            if (k >= used && k != int(kMaxInputs))
                continue;
            const Operand& o = operands[k];
            // A dot product writes its one component whatever its count.
            if (o.table != kFileZero && o.table != kFileLiteral)
                marks[o.table] = std::max(marks[o.table], size_t(o.offset) + size_t(std::max({count, spans[k], 1})) - 1);
        }
        const bool mov = op == 0x1000;
        mOps.push_back(std::move(created));
        // A plain copy is recorded only when the list announces exactly one instruction and that
        // instruction is a move.
        if (mInstructionCount == 1 && mov)
            mPlainCopy = true;
    }
}

// Later operations read what earlier ones wrote to the temp and output files, so list order is
// evaluation order.
void TvnFXLCObject::Calculate()
{
    std::vector<float>& inputs = mFiles[kFileInput];
    for (size_t n = 0; n < mInputs.size(); ++n)
    {
        if (!mHasRegisters[n])
            continue;
        TvnD3DXPARAMETER* parameter = mInputs[n];
        D3DXPARAMETER_DESC desc{};
        if (parameter->GetParameterDesc(&desc) != S_OK)
            continue;
        const size_t j = 4 * size_t(mRegisterIndex[n]);
        const UINT count = mRegisterCount[n];
        // Skips registers past the input file; without a prior ParseShaderExpression the file is
        // empty and every input is skipped.
        if (j + 4 * size_t(count) > inputs.size())
            continue;
        float* base = inputs.data() + j;
        switch (desc.Class)
        {
        // Each register gets the value in its first component and zeros in the other three; an
        // unhandled type or a failed read stores 0.
        case D3DXPC_SCALAR:
            for (UINT k = 0; k < count; ++k)
            {
                float value = 0.0f;
                if (desc.Type == D3DXPT_BOOL)
                {
                    BOOL b = 0;
                    value = parameter->GetBool(&b, 0) == S_OK ? float(b) : 0.0f;
                }
                else if (desc.Type == D3DXPT_INT)
                {
                    INT i = 0;
                    value = parameter->GetInt(&i, k) == S_OK ? float(i) : 0.0f;
                }
                else if (desc.Type == D3DXPT_FLOAT)
                {
                    float f = 0.0f;
                    value = parameter->GetFloat(&f, k) == S_OK ? f : 0.0f;
                }
                base[4 * k] = value;
                base[4 * k + 1] = base[4 * k + 2] = base[4 * k + 3] = 0.0f;
            }
            break;
        case D3DXPC_VECTOR:
            for (UINT k = 0; k < count; ++k)
            {
                D3DXVECTOR4 v(0, 0, 0, 0);
                parameter->GetVector(&v, k);
                base[4 * k] = v.x;
                base[4 * k + 1] = v.y;
                base[4 * k + 2] = v.z;
                base[4 * k + 3] = v.w;
            }
            break;
        // Rows of the transposed matrix fill up to four registers; a failed read leaves the
        // registers unchanged.
        case D3DXPC_MATRIX_ROWS:
        {
            D3DXMATRIX m{};
            if (parameter->GetMatrixTranspose(&m, 0) == S_OK)
                for (UINT r = 0; r < std::min<UINT>(count, 4); ++r)
                    std::memcpy(base + 4 * r, m.m[r], 16);
            break;
        }
        case D3DXPC_STRUCT:
        {
            // At most the count's registers, read straight into them.
            const size_t bytes = 4 * std::min<size_t>(4 * size_t(count), desc.Columns);
            // With count 2 and desc.Columns 6, min(8, 6) floats gives 24 bytes.
            if (bytes > 0)
                parameter->GetValue(base, UINT(bytes));
            break;
        }
        default:
            break;
        }
    }
    for (const auto& op : mOps)
        op->Calculate(mFiles);
}
