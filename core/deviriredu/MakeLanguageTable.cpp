// Writes a complete "Language" code table from the conversion library's own mapping, so that the
// table translator and the library translator agree pair for pair.
// Usage: MakeLanguageTable <folder holding Deviriredu.so> <output file>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "core/Translator.h"
#include "platform/rtl/Rtl.h"

namespace {

// The code the table holds for a converted pair: a two-byte character, else 0 (left to the system).
std::string CodeText(const std::string& bytes) {
    if (bytes.size() == 2 && static_cast<unsigned char>(bytes[0]) >= 0x81)
        return IntToHex(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]), 4);
    return "0000";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: MakeLanguageTable <library folder> <output file>\n";
        return 2;
    }
    try {
        TTranslator translator(argv[1]);
        std::vector<std::string> big5(LanguageBig5EntryCount, "0000"), gb(LanguageGBEntryCount, "0000");
        std::vector<std::string> big5Keys(big5.size()), gbKeys(gb.size());
        for (int l = 0x81; l <= 0xFE; ++l)
            for (int t = 0x40; t <= 0xFE; ++t) {
                std::string pair{static_cast<char>(l), static_cast<char>(t)};
                std::string key = IntToHex(l << 8 | t, 4);
                int bi = BIG5Index(static_cast<unsigned char>(l), static_cast<unsigned char>(t));
                if (IsBIG5Pair(pair, 0) && bi >= 0 && bi < static_cast<int>(big5.size())) {
                    CodePageText out;
                    translator.BIG5ToGB(CodePageText{950, pair}, out);
                    big5[static_cast<size_t>(bi)] = CodeText(out.bytes);
                    big5Keys[static_cast<size_t>(bi)] = key;
                }
                int gi = GBKIndex(static_cast<unsigned char>(l), static_cast<unsigned char>(t));
                if (IsGBKPair(pair, 0) && gi >= 0 && gi < static_cast<int>(gb.size())) {
                    CodePageText out;
                    translator.GBToBIG5(CodePageText{936, pair}, out);
                    gb[static_cast<size_t>(gi)] = CodeText(out.bytes);
                    gbKeys[static_cast<size_t>(gi)] = key;
                }
            }
        std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
        if (!file) throw EInOutError(Format("Cannot create file \"%s\"", {std::string(argv[2])}));
        // Every Big5 line before every GB line: the reader numbers entries by their kept line.
        file << "[BIG5]\r\n";
        for (size_t i = 0; i < big5.size(); ++i)
            file << "BIG5" << (big5Keys[i].empty() ? "----" : big5Keys[i]) << "=$" << big5[i] << "\r\n";
        file << "[GB]\r\n";
        for (size_t i = 0; i < gb.size(); ++i)
            file << "GB" << (gbKeys[i].empty() ? "----" : gbKeys[i]) << "=$" << gb[i] << "\r\n";
        if (!file.flush()) throw EInOutError(Format("Cannot write file \"%s\"", {std::string(argv[2])}));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
