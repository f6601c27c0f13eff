/*
 * Builds a main-bundle CVodirBundle on each call and resolves the resource path through it.
 */
#include "Files/VodirResource.h"

#include "Files/CVodirBundle.h"

NFile VodirResource(const NString& name, const NString& subfolder)
{
    return CVodirBundle(NFile()).GetResource(name, subfolder);
}
