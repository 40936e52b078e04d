// Entry points of the GB/Big5 conversion library (our stand-in for the maker's Deviriredu), as the
// module binds them at run time. Byte texts in, byte texts out: GB is code page 936, Big5 code page 950.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Converts `length` bytes at `text`, writes at most `capacity` bytes of the result to `result` and
// answers the length of the whole result; when that exceeds `capacity`, call again with a buffer of
// that size. The result never needs more than 2 * length bytes. Character by character: each pair
// becomes one pair of the other code page, or "?" when that code page has no such character; ASCII is
// copied; GB's single-byte euro 0x80 and Big5's A3 E1 map to each other; a last lone lead byte is copied.
typedef size_t (*TDevirireduConvert)(const char* text, size_t length, char* result, size_t capacity);

size_t GBtoBIG5(const char* text, size_t length, char* result, size_t capacity);
size_t BIG5toGB(const char* text, size_t length, char* result, size_t capacity);

// Bound by the module but never called; kept so that the library offers every entry it looks up.
int GetBIG5Data(void);
int GetGBData(void);
int SaveOrder(void);

#ifdef __cplusplus
}
#endif
