// Stand-in for the class library's run-time library: exceptions, string and number routines,
// Format/FormatFloat, the day-count date-time value, and the code-page byte boundary.
// Everything in the tree includes this (or one of its parts); it depends on nothing but the C++ library and iconv.
#pragma once
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/CodePage.h"
