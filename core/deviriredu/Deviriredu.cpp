// The GB/Big5 conversion library: per-pair tables built once from OpenCC's single-character
// dictionaries (STCharacters for GB to Big5, TSCharacters back) with iconv for the code pages.
// A character whose converted form the target code page lacks keeps its own form when the target has it.
#include "core/deviriredu/Deviriredu.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencc/Config.hpp>
#include <opencc/Converter.hpp>

#define DEVIRIREDU_EXPORT __attribute__((visibility("default")))

namespace {

// Code of a converted character: 0 none, below 0x100 one byte, otherwise two bytes high first.
using Table = std::vector<uint16_t>;

bool IsGBTrail(unsigned t) { return t >= 0x40 && t <= 0xFE && t != 0x7F; }
bool IsBig5Trail(unsigned t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE); }

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // The whole input converted, or "" when any of it cannot be.
    std::string Convert(const std::string& in) const {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out(in.size() * 4 + 8, '\0');
        char* ip = const_cast<char*>(in.data());
        size_t il = in.size();
        char* op = out.data();
        size_t ol = out.size();
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return {};
        out.resize(out.size() - ol);
        return out;
    }

private:
    iconv_t cd_;
};

opencc::ConverterPtr CharacterConverter(const char* dictionary) {
    std::string json = std::string(R"({"name":"characters","segmentation":{"type":"mmseg","dict":{"type":"ocd2","file":")") +
                       dictionary + R"("}},"conversion_chain":[{"dict":{"type":"ocd2","file":")" + dictionary + R"("}}]})";
    opencc::Config config;
    return config.NewFromString(json, QW_OPENCC_DATA_DIR);
}

uint16_t CodeOf(const std::string& bytes) {
    if (bytes.size() == 1) return static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 2) return static_cast<uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
    return 0;
}

// Builds the table of one direction: every pair of the source code page, decoded, converted by the
// character dictionary, and encoded in the target code page.
Table Build(const char* source, const char* target, bool (*isTrail)(unsigned), const char* dictionary) {
    Table table(0x10000, 0);
    Iconv decode("UTF-8", source), encode(target, "UTF-8");
    if (!decode.ok() || !encode.ok()) return table;
    std::vector<uint16_t> pairs;
    std::vector<std::string> chars;
    std::string joined;
    for (unsigned l = 0x81; l <= 0xFE; ++l)
        for (unsigned t = 0x40; t <= 0xFE; ++t) {
            if (!isTrail(t)) continue;
            std::string pair{static_cast<char>(l), static_cast<char>(t)};
            std::string utf8 = decode.Convert(pair);
            if (utf8.empty()) continue;
            pairs.push_back(static_cast<uint16_t>(l << 8 | t));
            chars.push_back(utf8);
            joined += utf8;
            joined += '\n';
        }
    std::vector<std::string> converted;
    try {
        std::string out = CharacterConverter(dictionary)->Convert(joined);
        size_t start = 0;
        for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
            converted.push_back(out.substr(start, nl - start));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Deviriredu: %s; characters are left as they are\n", e.what());
    }
    if (converted.size() != chars.size()) converted = chars;
    for (size_t i = 0; i < pairs.size(); ++i) {
        uint16_t code = CodeOf(encode.Convert(converted[i]));
        if (code == 0) code = CodeOf(encode.Convert(chars[i]));
        table[pairs[i]] = code;
    }
    return table;
}

struct Tables {
    Table gbToBig5;
    Table big5ToGb;
};

const Tables& GetTables() {
    static std::once_flag once;
    static Tables tables;
    std::call_once(once, [] {
        tables.gbToBig5 = Build("CP936", "CP950", IsGBTrail, "STCharacters.ocd2");
        tables.big5ToGb = Build("CP950", "CP936", IsBig5Trail, "TSCharacters.ocd2");
    });
    return tables;
}

size_t Walk(const char* text, size_t length, char* result, size_t capacity, const Table& table,
            bool (*isTrail)(unsigned), bool gbSource) {
    std::string out;
    out.reserve(length + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        unsigned b = p[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else if (gbSource && b == 0x80) {  // GB's euro
            out += "\xA3\xE1";
            ++i;
        } else if (i + 1 == length) {        // a last lone byte is copied
            out += static_cast<char>(b);
            ++i;
        } else if (b >= 0x81 && b <= 0xFE && isTrail(p[i + 1])) {
            uint16_t code = table[b << 8 | p[i + 1]];
            if (code == 0) out += '?';
            else if (code < 0x100) out += static_cast<char>(code);
            else {
                out += static_cast<char>(code >> 8);
                out += static_cast<char>(code & 0xFF);
            }
            i += 2;
        } else {                             // a byte that starts no character of the code page
            out += '?';
            ++i;
        }
    }
    if (result && out.size() <= capacity) std::memcpy(result, out.data(), out.size());
    return out.size();
}

}  // namespace

extern "C" {

DEVIRIREDU_EXPORT size_t GBtoBIG5(const char* text, size_t length, char* result, size_t capacity) {
    return Walk(text, length, result, capacity, GetTables().gbToBig5, IsGBTrail, true);
}

DEVIRIREDU_EXPORT size_t BIG5toGB(const char* text, size_t length, char* result, size_t capacity) {
    return Walk(text, length, result, capacity, GetTables().big5ToGb, IsBig5Trail, false);
}

DEVIRIREDU_EXPORT int GetBIG5Data(void) { return 0; }
DEVIRIREDU_EXPORT int GetGBData(void) { return 0; }
DEVIRIREDU_EXPORT int SaveOrder(void) { return 0; }

}  // extern "C"
