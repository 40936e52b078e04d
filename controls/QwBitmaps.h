// The module's bitmap resources: the 13 x 13 check-box pictures "CHECKED", "UNCHECKED" and "GRAYED"
// that the bitmap check boxes and the data grid draw, and the 49 x 48 stamps "CONFIRM", "NOGOOD" and
// "INVALID" of the header/body screens. The pictures are drawn here in code; any other
// name raises EResNotFound, as the class library's resource loader does for a missing resource.
#pragma once
#include <string>

#include "platform/classes/FormReader.h"  // EResNotFound
#include "platform/ui/Graphics.h"

// A fresh copy of the named picture (names ignore case, as resource names do). Its transparent
// colour is set to one the pictures never use, so that drawing it transparently keeps every pixel.
TBitmap LoadModuleBitmap(const std::string& name);
