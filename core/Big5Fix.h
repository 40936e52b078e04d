// The Big5 fix as a codec of the module's own: on a code page 950 system, the extended Big5 pairs that
// the standard tables lack travel as private wide characters, so that they come back unchanged. It is
// installed around the platform's code page 950 conversion, patches no code and writes no system file.
// Leans on the codec slot of platform/rtl and the registry stand-in.
#pragma once
#include <string>
#include <string_view>

// The registry switch: HKEY_LOCAL_MACHINE "Software\QWK\Velmora" value UseKBIG5, read-only; on unless
// the value is "0" (a missing key or value counts as on).
bool UseKBig5Fix();
// Installs the codec when the system code page is 950 and the switch is on (module load).
void InstallWideCharFix();
// Removes the codec when this module installed it (module unload).
void RemoveWideCharFix();
bool WideCharFixInstalled();

// The fix rows. Lead 0x81-0xFF with trail 0x80-0xA0 is (trail + 0x20) * 256 + (lead - 0x80); lead 0xA3
// with trail 0xC0-0xDF or 0xE1-0xFE is 0xC100 + (trail - 0xBF). The reverse maps back exactly.
bool Big5FixPairToWide(unsigned char lead, unsigned char trail, char32_t& wide);
bool Big5FixWideToPair(char32_t wide, unsigned char& lead, unsigned char& trail);

// Code page 950 conversions with the fix rows applied around the platform's own conversion.
std::string MultiByteToWideCharFixed(std::string_view bytes);  // Big5 bytes to UTF-8
std::string WideCharToMultiByteFixed(std::string_view utf8);   // UTF-8 to Big5 bytes
