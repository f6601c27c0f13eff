#pragma once

// CPU expressions of effects: the value expression of a state assignment and the preshader of a shader.
// The token stream's comments carry the inputs (constant table), literals ("CLIT"), output ranges ("PRSI")
// and the instruction list ("FXLC"). Evaluation is exact IEEE single precision, one rounding per operation.

#include <d3dx9effect.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TvnD3DXEffect;
class TvnD3DXPARAMETER;

// One input constant of an expression's constant table.
struct TvnFXConstantInput
{
    std::string name;
    UINT registerIndex = 0;
    UINT registerCount = 0;
};

// Reads the input constants from a token stream's constant table; false when there is none. The default
// reads the "CTAB" comment within byteLength bytes; null restores it.
using TvnFXConstantTableReader = bool (*)(const DWORD* tokens, UINT byteLength, std::vector<TvnFXConstantInput>& out);
void TvnFXSetConstantTableReader(TvnFXConstantTableReader reader);
bool TvnFXReadConstantTable(const DWORD* tokens, UINT byteLength, std::vector<TvnFXConstantInput>& out);

class TvnFXLCOp
{
  public:
    // An operand: register table and offset in components.
    struct Operand
    {
        int table = 0;
        int offset = 0;
    };

    TvnFXLCOp(Operand a, Operand b, Operand out, int count, int topByte)
        : mA(a), mB(b), mOut(out), mCount(count), mTopByte(topByte)
    {
    }
    virtual ~TvnFXLCOp() = default;

    virtual void Calculate(std::vector<float>* files) const = 0;

  protected:
    bool IsScalar() const { return (mTopByte & 0x80) != 0; }

    Operand mA;
    Operand mB;
    Operand mOut;
    int mCount;
    int mTopByte;
};

class TvnFXLCObject
{
  public:
    enum : int
    {
        kFileZero = 0,
        kFileLiteral = 1,
        kFileInput = 2,
        kFileFloat = 4,
        kFileBool = 5,
        kFileInt = 6,
        kFileTemp = 7,
        kFileCount = 8,
    };

    TvnFXLCObject();
    ~TvnFXLCObject();
    TvnFXLCObject(const TvnFXLCObject&) = delete;
    TvnFXLCObject& operator=(const TvnFXLCObject&) = delete;

    // A state payload (usage, byte size n, data) of which available bytes exist. consumed receives the
    // distance to the next record; false when the payload does not fit.
    bool SetType(const uint8_t* payload, size_t available, TvnD3DXEffect* effect, size_t& consumed);
    void ParseShaderExpression(const DWORD* tokens, UINT byteLength, TvnD3DXEffect* effect);
    void Calculate();

    float* File(int table) { return mFiles[table].data(); }
    const std::vector<float>& FileVector(int table) const { return mFiles[table]; }

    // Inputs.
    size_t GetInputCount() const { return mInputs.size(); }
    TvnD3DXPARAMETER* GetInput(size_t i) const { return mInputs[i]; }
    bool AnyInputChanged() const;
    void ClearInputMarks();

    bool HasExpression() const { return mHasExpression; }
    bool IsPlainCopy() const { return mPlainCopy; }
    int GetValueKind() const { return mValueKind; }
    TvnD3DXPARAMETER* GetSelector() const { return mSelector; }
    bool HasOutputRanges() const { return mHasRanges; }
    // FloatFirst, BoolFirst, IntFirst, FloatCount, BoolCount, IntCount.
    const uint32_t* GetOutputRanges() const { return mRanges; }
    size_t GetInstructionCount() const { return mOps.size(); }

  private:
    void AddInput(TvnD3DXPARAMETER* parameter, UINT registerIndex, UINT registerCount, bool hasRegisters);
    void ParseInstructions(const DWORD* words, UINT wordCount, size_t* marks);

    std::vector<float> mFiles[kFileCount];
    std::vector<TvnD3DXPARAMETER*> mInputs;
    std::vector<UINT> mRegisterIndex;
    std::vector<UINT> mRegisterCount;
    std::vector<bool> mHasRegisters;
    std::vector<std::unique_ptr<TvnFXLCOp>> mOps;
    uint32_t mRanges[6] = {};
    bool mHasRanges = false;
    bool mHasExpression = false;
    bool mPlainCopy = true;
    int mValueKind = -1;
    TvnD3DXPARAMETER* mSelector = nullptr;
    uint32_t mInstructionCount = 0;
    TvnD3DXEffect* mEffect = nullptr;
};
