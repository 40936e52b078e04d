// ZiRivO5: the glyph library the system's buttons load their pictures from, by number. The pictures
// are drawn here by our own code: 8 lookup (magnifier), 9 date picker (calendar), 11 common phrases
// (note), 28-31 previous, next, first and last record, 39 person lookup. Each picture holds its states
// side by side, each as wide as it is high; the background is the bottom-left pixel's colour.
#pragma once
#include "platform/ui/Graphics.h"

// The highest glyph number the library holds.
int GetMaxBmpID();
// Loads glyph Index into Bitmap; false (Bitmap untouched) for a number the library has no picture of.
bool LoadBmp(TBitmap& Bitmap, int Index);
