#include "Modules/Resources/CHResource.h"

#include "Modules/Resources/brixwin_byteswap.h"

namespace
{
constexpr uint32_t kTypeBitmap = 2;
constexpr uint32_t kTypeMenu = 4;
constexpr uint32_t kTypeDialog = 5;
constexpr uint32_t kTypeString = 6;
constexpr uint32_t kDialogExSignature = 0xFFFF0001;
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
            cursor.BitmapInfo();
            break;
        case kTypeMenu:
            return SwapMenu(record.GetSize(), data);
        case kTypeDialog:
        {
            uint32_t first =
                size >= 4 ? uint32_t(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24) : 0;
            if (first == kDialogExSignature)
                cursor.DialogTemplateEx();
            else
                cursor.DialogTemplate();
            break;
        }
        case kTypeString:
            for (int i = 0; i < 16 && !cursor.Failed(); ++i)
                cursor.StringTableEntry();
            break;
        default:
            return record.GetSize();
    }
    return int64_t(cursor.GetOffset());
}

int64_t CHResource::SwapMenu(int64_t size, uint8_t* data)
{
    if (data == nullptr || size < 4)
        return 0;
    CBrixByteSwapCursor cursor(data, size_t(size));
    uint16_t offset = 0;
    cursor.MenuHeader(offset);
    cursor.Skip(offset);
    while (!cursor.Failed() && int64_t(cursor.GetOffset()) < size - 6)
        cursor.MenuItem();
    return int64_t(cursor.GetOffset());
}
