/*
 * Connects the compact Orientation to the Point-based rotation composer and to a persist stream.
 * Composition widens each int16_t component, lets the free ComposeRotationPrecise do the work, and
 * then narrows the results back.
 */
#include "crOrientation.h"

#include "crRotation.h"
#include "psStream.h"

namespace YOK
{

void Orientation::ComposeRotationPrecise(const Orientation& first, const Orientation& second)
{
    int outAngle = 0;
    Point outAxis;
    YOK::ComposeRotationPrecise(&outAngle, &outAxis, first.angle,
                                Point(first.axisX, first.axisY, first.axisZ), second.angle,
                                Point(second.axisX, second.axisY, second.axisZ));
    axisX = static_cast<int16_t>(outAxis.x);
    axisY = static_cast<int16_t>(outAxis.y);
    axisZ = static_cast<int16_t>(outAxis.z);
    angle = static_cast<int16_t>(outAngle);
}

const char* Orientation::Persist(IPersistStream& stream)
{
    // Fields go in the order axisX, axisY, axisZ, angle, which is the stream layout.
    for (int16_t* field : {&axisX, &axisY, &axisZ, &angle})
        if (const char* err = stream.Persist(*field))
            return err;
    return nullptr;
}

} // namespace YOK
