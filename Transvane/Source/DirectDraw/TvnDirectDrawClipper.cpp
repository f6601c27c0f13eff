/*
 * Creates clippers that are handed out holding one external reference.
 */
#include "DirectDraw/TvnDirectDrawClipper.h"

TvnDirectDrawClipper* TvnDirectDrawClipper::Create()
{
    auto* clipper = new TvnDirectDrawClipper();
    clipper->ExternalAddRef();
    return clipper;
}
