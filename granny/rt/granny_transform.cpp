#include "granny_transform.h"

namespace granny
{

void MakeIdentity(transform& result)
{
    result.Flags = 0;
    result.Position[0] = result.Position[1] = result.Position[2] = 0.0f;
    result.Orientation[0] = result.Orientation[1] = result.Orientation[2] = 0.0f;
    result.Orientation[3] = 1.0f;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            result.ScaleShear[row][column] = row == column ? 1.0f : 0.0f;
}

} // namespace granny
