// The Big5 fix codec: the fix rows first, everything else through the platform's code page 950
// conversion, run by run, so that CP950 text converts exactly as without the fix.
#include "core/Big5Fix.h"

#include <atomic>

#include "core/VelmoraINI.h"
#include "platform/classes/Registry.h"
#include "platform/rtl/Rtl.h"

namespace {

const TCodePageCodec kFixCodec{&WideCharToMultiByteFixed, &MultiByteToWideCharFixed};
std::atomic<bool> installed{false};

char32_t DecodeUtf8(std::string_view s, size_t at, size_t len) {
    auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[at + i])); };
    switch (len) {
        case 1: return b(0);
        case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
        case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
        default: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    }
}

}  // namespace

bool Big5FixPairToWide(unsigned char lead, unsigned char trail, char32_t& wide) {
    if (lead >= 0x81 && trail >= 0x80 && trail <= 0xA0) {
        wide = static_cast<char32_t>((trail + 0x20) * 256 + (lead - 0x80));
        return true;
    }
    if (lead == 0xA3 && ((trail >= 0xC0 && trail <= 0xDF) || (trail >= 0xE1 && trail <= 0xFE))) {
        wide = static_cast<char32_t>(0xC100 + (trail - 0xBF));
        return true;
    }
    return false;
}

bool Big5FixWideToPair(char32_t wide, unsigned char& lead, unsigned char& trail) {
    unsigned high = wide >> 8, low = wide & 0xFF;
    // Low byte up to 0x7F, so that lead 0xFF pairs come back as well as they went.
    if (wide <= 0xFFFF && high >= 0xA0 && high <= 0xC0 && low >= 0x01 && low <= 0x7F) {
        lead = static_cast<unsigned char>(low + 0x80);
        trail = static_cast<unsigned char>(high - 0x20);
        return true;
    }
    if ((wide >= 0xC101 && wide <= 0xC120) || (wide >= 0xC122 && wide <= 0xC13F)) {
        lead = 0xA3;
        trail = static_cast<unsigned char>(low + 0xBF);
        return true;
    }
    return false;
}

std::string MultiByteToWideCharFixed(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2 + 8);
    size_t run = 0;
    for (size_t i = 0; i < bytes.size();) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b <= 0x80 || i + 1 == bytes.size()) {
            ++i;
            continue;
        }
        // A byte above 0x80 leads a pair and takes the next byte with it.
        char32_t wide;
        if (Big5FixPairToWide(b, static_cast<unsigned char>(bytes[i + 1]), wide)) {
            out += PlatformFromCodePage(bytes.substr(run, i - run), 950);
            AppendUtf8(out, wide);
            run = i + 2;
        }
        i += 2;
    }
    out += PlatformFromCodePage(bytes.substr(run), 950);
    return out;
}

std::string WideCharToMultiByteFixed(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 8);
    size_t run = 0;
    for (size_t i = 0; i < utf8.size();) {
        size_t n = Utf8SequenceLength(utf8, i);
        if (n == 0) {
            ++i;
            continue;
        }
        unsigned char lead, trail;
        if (n == 3 && Big5FixWideToPair(DecodeUtf8(utf8, i, n), lead, trail)) {
            out += PlatformToCodePage(utf8.substr(run, i - run), 950);
            out += static_cast<char>(lead);
            out += static_cast<char>(trail);
            run = i + n;
        }
        i += n;
    }
    out += PlatformToCodePage(utf8.substr(run), 950);
    return out;
}

bool UseKBig5Fix() {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(VelmoraRegistryKey) || !reg.ValueExists("UseKBIG5")) return true;
    // An integer value counts by its text, so dword 0 switches the fix off like "0".
    std::string value = reg.GetDataType("UseKBIG5") == TRegDataType::rdInteger ? IntToStr(reg.ReadInteger("UseKBIG5"))
                                                                                : reg.ReadString("UseKBIG5");
    return value != "0";
}

void InstallWideCharFix() {
    if (installed.load() || SystemCodePage() != 950 || !UseKBig5Fix()) return;
    SetCodePageCodec(950, &kFixCodec);
    installed.store(true);
}

void RemoveWideCharFix() {
    // Removes what was installed, whatever the switch says now: a codec left behind would outlive the
    // module that holds its code.
    if (!installed.exchange(false)) return;
    if (GetCodePageCodec(950) == &kFixCodec) SetCodePageCodec(950, nullptr);
}

bool WideCharFixInstalled() { return installed.load(); }
