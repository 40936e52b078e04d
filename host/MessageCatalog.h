// The work centre's catalogue of coded messages: a text per kind letter and six-digit code in simplified
// Chinese, traditional Chinese and English. The placeholders of each text match what the module passes
// with that code; a code the catalogue lacks answers a text without placeholders naming the code.
#pragma once
#include <string>

enum class THostLanguage { SimplifiedChinese, TraditionalChinese, English };

// "CHS", "CHT", "ENG" (ignoring case); raises Exception for anything else.
THostLanguage HostLanguageFromName(const std::string& name);

class TMessageCatalog {
public:
    explicit TMessageCatalog(THostLanguage language = THostLanguage::SimplifiedChinese) : language_(language) {}
    THostLanguage Language() const { return language_; }
    void SetLanguage(THostLanguage language) { language_ = language; }
    // Kind "T" is never asked (the module asks for kind E); unknown kinds and codes get the fallback.
    std::string Text(const std::string& kind, const std::string& code) const;
    bool Has(const std::string& kind, const std::string& code) const;

private:
    THostLanguage language_;
};
