#include "reLogCategories.h"

// The level of a category is its flag word: 1 the log file, 5 the log file and the debugger.
YOK::Debug::Category DbgCat_Core("Core", 1);
YOK::Debug::Category DbgCat_DX9("DX9", 5);
YOK::Debug::Category DbgCat_QV("QV", 5);

namespace QV
{
YOK::Debug::Category DbgCat_CreateRT("CreateRT", 5);
}
