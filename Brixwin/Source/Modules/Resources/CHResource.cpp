#include "Modules/Resources/CHResource.h"

#include "Modules/Resources/brixwin_byteswap.h"
#include "System/CByteSwap.h"

#include <utility>

namespace
{
constexpr uint32_t kTypeBitmap = 2;
constexpr uint32_t kTypeMenu = 4;
constexpr uint32_t kTypeDialog = 5;
constexpr uint32_t kTypeString = 6;
constexpr uint32_t kDialogExSignature = 0xFFFF0001;

// The framework's template runner hands each step only a position; the bounds of the walk it belongs to
// are the cursor of the walk in progress on this thread.
thread_local CBrixByteSwapCursor* tWalk = nullptr;

class WalkScope
{
  public:
    explicit WalkScope(CBrixByteSwapCursor& cursor) : mOuter(std::exchange(tWalk, &cursor)) {}
    ~WalkScope() { tWalk = mOuter; }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

  private:
    CBrixByteSwapCursor* mOuter;
};

// One structure at the cursor; a walk that has left its bounds stays where it stopped.
template <void (CBrixByteSwapCursor::*Structure)()> void* Step(void*, int)
{
    if (!tWalk->Failed())
        (tWalk->*Structure)();
    return tWalk->At();
}

// The menu header, then the gap its offset field gives before the first item.
void* MenuHeaderStep(void*, int)
{
    uint16_t offset = 0;
    tWalk->MenuHeader(offset);
    tWalk->Skip(offset);
    return tWalk->At();
}

// Runs `count` structures from the cursor through the template runner, which records the size walked.
int64_t Apply(CBrixByteSwapCursor& cursor, CByteSwap::Step step, int count)
{
    WalkScope scope(cursor);
    return CByteSwap::ApplyTemplate(cursor.At(), step, count, 0);
}
} // namespace

CHResource::CHResource(HMODULE module, const CBrixResourceInfo& record, uint8_t* data)
    : CHObject(kHandleTypeResource, NString()), mModule(module), mInfo(record), mData(data)
{
}

void CHResource::SwapData()
{
    mSwapped = 1;
    SwapData(mInfo, mData);
}

int64_t CHResource::SwapData(const CBrixResourceInfo& record, uint8_t* data)
{
    CBrixResourceID type = record.GetType();
    uint32_t number = type.IsNumericID() ? type.GetNumericID() : 0;
    size_t size = size_t(record.GetSize());
    if (data == nullptr)
        return 0;
    CBrixByteSwapCursor cursor(data, size);
    switch (number)
    {
        case kTypeBitmap:
            return Apply(cursor, Step<&CBrixByteSwapCursor::BitmapInfo>, 1);
        case kTypeMenu:
            return SwapMenu(record.GetSize(), data);
        case kTypeDialog:
        {
            uint32_t first =
                size >= 4 ? uint32_t(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24) : 0;
            if (first == kDialogExSignature)
                return Apply(cursor, Step<&CBrixByteSwapCursor::DialogTemplateEx>, 1);
            return Apply(cursor, Step<&CBrixByteSwapCursor::DialogTemplate>, 1);
        }
        case kTypeString:
            return Apply(cursor, Step<&CBrixByteSwapCursor::StringTableEntry>, 16);
        default:
            return record.GetSize();
    }
}

int64_t CHResource::SwapMenu(int64_t size, uint8_t* data)
{
    if (data == nullptr || size < 4)
        return 0;
    CBrixByteSwapCursor cursor(data, size_t(size));
    Apply(cursor, MenuHeaderStep, 1);
    while (!cursor.Failed() && int64_t(cursor.GetOffset()) < size - 6)
        Apply(cursor, Step<&CBrixByteSwapCursor::MenuItem>, 1);
    return int64_t(cursor.GetOffset());
}
