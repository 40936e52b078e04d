// The code-page byte boundary over iconv. One conversion descriptor per thread and direction (iconv
// descriptors carry state and are not shareable); a byte, pair or character that cannot be converted
// becomes "?" and conversion goes on after it, so one bad pair never costs the rest of a text.
#include "platform/rtl/CodePage.h"

#include <atomic>
#include <memory>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace {

// UTF-8 is handled apart from the iconv pages: it needs no descriptor, since converting it only
// means replacing ill-formed bytes.
constexpr int kUtf8 = 65001;

// nullptr means no iconv name, and 65001 gets it too, so callers test for kUtf8 before they read
// nullptr as unsupported.
const char* IconvName(int codePage) {
    switch (codePage) {
        case 936: return "CP936";
        case 950: return "CP950";
        case 437:  // the system's "437" is written as Windows-1252
        case 1252: return "CP1252";
        default: return nullptr;
    }
}

void CheckCodePage(int codePage) {
    if (codePage != kUtf8 && !IconvName(codePage))
        throw EConvertError(Format("Code page %d is not supported", {codePage}));
}

// Length of a well-formed UTF-8 sequence at p (no overlongs, no surrogates), 0 when ill-formed.
size_t Utf8Length(const unsigned char* p, size_t left) {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t len;
    // These bounds hold for the second byte only; later bytes take the full 80..BF. They are
    // narrowed for four lead bytes: E0 80 would begin an overlong form, ED A0 a surrogate, F0 80
    // an overlong form and F4 90 a value past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    // Must come before p[1] is read. A sequence cut off by the end of the text therefore counts as
    // ill-formed.
    if (left < len) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return len;
}

std::string SanitizeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) {
        size_t n = Utf8Length(p + i, s.size() - i);
        if (n == 0) {
            out += '?';
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool IsTrailByte(int codePage, unsigned char b) {
    if (b >= 0x40 && b <= 0x7E) return true;
    if (codePage == 936) return b >= 0x80 && b <= 0xFE;
    if (codePage == 950) return b >= 0xA1 && b <= 0xFE;
    return false;
}

// Bytes to pass over at an undecodable position of code-page input: a whole pair when the lead byte
// has a proper trail byte, otherwise the one byte (so an ASCII byte after a stray lead survives).
size_t CodePageSkip(int codePage, const unsigned char* p, size_t left) {
    bool dbcs = codePage == 936 || codePage == 950;
    // In 936 the bytes 81 20 skip only 81, since 20 is no trail byte, and the space is converted
    // normally. 81 41 would be skipped as a pair.
    if (dbcs && p[0] >= 0x81 && p[0] <= 0xFE && left >= 2 && IsTrailByte(codePage, p[1])) return 2;
    return 1;
}

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        // iconv_open signals failure with -1, not null. Throwing here means the destructor never
        // runs, so iconv_close is not called on that value.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw EConvertError(Format("No conversion from %s to %s", {from, to}));
    }
    ~Iconv() { iconv_close(cd_); }
    // A copy would close the same descriptor a second time.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Descriptors of this thread, opened on first use and closed when the thread ends.
class ThreadConverters {
public:
    iconv_t Get(int codePage, bool toCodePage) {
        // Two slots per page, the odd one for writing to the code page: 950 outward is 1 * 2 + 1 =
        // 3. 437 and 1252 share a pair because they have the same iconv name. 65001 would land
        // there too, so callers must have dealt with it before.
        int slot = SlotOf(codePage) * 2 + (toCodePage ? 1 : 0);
        if (!slots_[slot]) {
            const char* name = IconvName(codePage);
            // If opening throws, the slot stays empty and the next call tries again.
            slots_[slot] = toCodePage ? std::make_unique<Iconv>(name, "UTF-8") : std::make_unique<Iconv>("UTF-8", name);
        }
        return slots_[slot]->get();
    }

private:
    static int SlotOf(int codePage) { return codePage == 936 ? 0 : codePage == 950 ? 1 : 2; }
    std::unique_ptr<Iconv> slots_[6];
};

ThreadConverters& Converters() {
    thread_local ThreadConverters converters;
    return converters;
}

template <class Skip>
std::string Run(iconv_t cd, std::string_view in, Skip skip) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for every text
    std::string out;
    out.reserve(in.size() + in.size() / 2 + 16);
    char* inp = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buf[8192];
    while (inLeft > 0) {
        char* outp = buf;
        size_t outLeft = sizeof buf;
        size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        // Saved at once, because the append below may allocate and change errno.
        int err = errno;
        // Whatever was converted before an error is kept; iconv has already moved inp and inLeft
        // past it.
        out.append(buf, static_cast<size_t>(outp - buf));
        if (r != static_cast<size_t>(-1)) continue;
        // The output buffer is full, which is no error: the loop goes on with the remaining input
        // and an empty buffer.
        if (err == E2BIG) continue;
        // EILSEQ is a bad or unmappable sequence, EINVAL one cut off at the end of the input. Both
        // become "?"; other errors end the conversion.
        if (err != EILSEQ && err != EINVAL) throw EConvertError(Format("Code page conversion failed (%d)", {err}));
        // skip must return at least 1 and at most inLeft: 0 would loop forever, and more would
        // wrap the unsigned count.
        size_t n = skip(reinterpret_cast<const unsigned char*>(inp), inLeft);
        inp += n;
        inLeft -= n;
        out += '?';
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

int InitialSystemCodePage() {
    if (const char* env = std::getenv("QW_SYSTEM_CODEPAGE")) {
        // Text that is not a number gives 0, which is no supported page, so it ends at the default
        // 936 just as an unsupported number does.
        int cp = StrToIntDef(env, 0);
        if (cp == kUtf8 || IconvName(cp)) return cp;
    }
    return 936;
}

std::atomic<int>& SystemCodePageSetting() {
    // Initialised on the first call only, so a later change of the environment variable has no
    // effect.
    static std::atomic<int> setting{InitialSystemCodePage()};
    return setting;
}

// One codec slot per supported code page: 936, 950, 437/1252, 65001.
std::atomic<const TCodePageCodec*>& CodecSlot(int codePage) {
    // 437 and 1252 share slot 2, so a codec installed for one also serves the other.
    static std::atomic<const TCodePageCodec*> slots[4] = {};
    int i = codePage == 936 ? 0 : codePage == 950 ? 1 : codePage == kUtf8 ? 3 : 2;
    return slots[i];
}

}  // namespace

void SetCodePageCodec(int codePage, const TCodePageCodec* codec) {
    CheckCodePage(codePage);
    // Only the pointer is stored, so the codec object must outlive its installation. Release here
    // pairs with the acquire in GetCodePageCodec: a thread that sees the pointer also sees the
    // filled structure.
    CodecSlot(codePage).store(codec, std::memory_order_release);
}

const TCodePageCodec* GetCodePageCodec(int codePage) {
    CheckCodePage(codePage);
    return CodecSlot(codePage).load(std::memory_order_acquire);
}

size_t Utf8SequenceLength(std::string_view s, size_t at) {
    if (at >= s.size()) return 0;
    return Utf8Length(reinterpret_cast<const unsigned char*>(s.data()) + at, s.size() - at);
}

bool IsValidUtf8(std::string_view s) {
    for (size_t at = 0; at < s.size();) {
        size_t n = Utf8SequenceLength(s, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

// Does not check its argument. U+4E2D takes the three-byte branch: E0|4, 80|38, 80|2D, giving E4
// B8 AD.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsSupportedCodePage(int codePage) { return codePage == kUtf8 || IconvName(codePage) != nullptr; }

std::string ToCodePage(std::string_view utf8, int codePage) {
    // The pointer is loaded once, so the codec tested is the codec called even if another thread
    // swaps it meanwhile.
    if (const TCodePageCodec* codec = GetCodePageCodec(codePage)) return codec->toCodePage(utf8);
    return PlatformToCodePage(utf8, codePage);
}

std::string FromCodePage(std::string_view bytes, int codePage) {
    if (const TCodePageCodec* codec = GetCodePageCodec(codePage)) return codec->fromCodePage(bytes);
    return PlatformFromCodePage(bytes, codePage);
}

std::string PlatformToCodePage(std::string_view utf8, int codePage) {
    CheckCodePage(codePage);
    if (codePage == kUtf8) return SanitizeUtf8(utf8);
    return Run(Converters().Get(codePage, true), utf8, [](const unsigned char* p, size_t left) {
        // Skips the whole character, so one the code page lacks costs a single "?" rather than one
        // for each of its bytes.
        size_t n = Utf8Length(p, left);
        return n == 0 ? size_t{1} : n;
    });
}

std::string PlatformFromCodePage(std::string_view bytes, int codePage) {
    CheckCodePage(codePage);
    if (codePage == kUtf8) return SanitizeUtf8(bytes);
    return Run(Converters().Get(codePage, false), bytes,
               [codePage](const unsigned char* p, size_t left) { return CodePageSkip(codePage, p, left); });
}

int ByteLengthInCodePage(std::string_view utf8, int codePage) {
    CheckCodePage(codePage);
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // ASCII takes one byte per character in each supported page, so no conversion is needed. An
    // installed codec may map ASCII differently, so then the text is really converted.
    if (ascii && !GetCodePageCodec(codePage)) return static_cast<int>(utf8.size());
    return static_cast<int>(ToCodePage(utf8, codePage).size());
}

// Relaxed order is enough, as the number stands alone and publishes no other data.
int SystemCodePage() { return SystemCodePageSetting().load(std::memory_order_relaxed); }

void SetSystemCodePage(int codePage) {
    // Checked before the store, so SystemCodePage never returns an unsupported page.
    CheckCodePage(codePage);
    SystemCodePageSetting().store(codePage, std::memory_order_relaxed);
}
