// Rebuilds a loaded file written for another pointer width in this machine's layout.
#pragma once

#include "granny_file.h"

namespace granny
{

// The file's sections must be in memory in the file's own byte order, with each section's fixup array loaded.
// On success the sections are new blocks in the destination layout, the section records and root references
// describe them, and `fixups`/`marshalling` hold each section's new records (the old arrays are freed).
bool PlatformConversion(int32 sourceBits, bool sourceLittleEndian, int32 destBits, bool destLittleEndian,
                        int32 flag, file* file, grn_pointer_fixup** fixups,
                        grn_mixed_marshalling_fixup** marshalling);

} // namespace granny
