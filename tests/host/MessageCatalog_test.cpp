// The work centre's message catalogue: every code the module shows, in three languages, with the
// placeholders its callers' arguments fill.
#include "host/MessageCatalog.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace {

// Counts occurrences of %s; "%s 不可为空!" gives 1. Comparing i + 1 with the size, and not i with the
// size less one, keeps empty text from wrapping below zero.
int Placeholders(const std::string& text) {
    int n = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] == 's') ++n;
    return n;
}

// Runs the whole table once per language, so a code added for one language but left out of another
// fails here.
TEST(MessageCatalogTest, EveryCodeInEveryLanguageWithItsArguments) {
    struct Case {
        const char* kind;
        const char* code;
        int arguments;  // what the module's callers always pass
    } cases[] = {
        {"C", "000001", 1}, {"C", "000002", 1}, {"C", "000003", 0}, {"C", "000004", 1}, {"C", "000005", 0},
        {"C", "200002", 0}, {"D", "000001", 0}, {"D", "000002", 0}, {"E", "000001", 1}, {"E", "000002", 1},
        {"E", "000003", 1}, {"E", "000004", 0}, {"E", "000005", 1}, {"E", "000007", 0}, {"E", "000008", 0},
        {"E", "000009", 1}, {"E", "000032", 1}, {"E", "000033", 1}, {"E", "000038", 0}, {"E", "100002", 1},
        {"E", "100081", 1}, {"E", "100083", 2}, {"E", "100087", 1}, {"E", "100093", 1}, {"E", "100187", 1},
        {"E", "100280", 2}, {"E", "100288", 2}, {"E", "200128", 1}, {"E", "200129", 1}, {"E", "200130", 1},
        {"E", "200132", 1}, {"E", "200570", 1}, {"E", "200571", 0}, {"E", "200572", 1}, {"E", "200573", 0},
        {"E", "200574", 1}, {"E", "200575", 0}, {"E", "200820", 1}, {"I", "000006", 2}, {"I", "200007", 1},
        {"I", "200010", 1}, {"W", "000001", 1}, {"W", "000004", 1}, {"W", "000005", 1}, {"W", "100079", 1},
        {"W", "200399", 0},
    };
    for (THostLanguage language :
         {THostLanguage::SimplifiedChinese, THostLanguage::TraditionalChinese, THostLanguage::English}) {
        TMessageCatalog catalog(language);
        for (const Case& c : cases) {
            std::string label = std::string(c.kind) + "/" + c.code;
            // Stops the test at a missing code. Text would answer with a fallback that has no
            // placeholders, and the checks below would pass on it.
            ASSERT_TRUE(catalog.Has(c.kind, c.code)) << label;
            std::string text = catalog.Text(c.kind, c.code);
            EXPECT_FALSE(text.empty()) << label;
            // No more placeholders than the callers fill: Format would raise on a missing argument.
            EXPECT_LE(Placeholders(text), c.arguments) << label;
            // Passes exactly as many arguments as the callers do. A text may use fewer, but not
            // more.
            std::vector<TVarRec> args(c.arguments, TVarRec("x"));
            EXPECT_NO_THROW(Format(text + " ", args)) << label;
        }
    }
}

TEST(MessageCatalogTest, LanguagesDiffer) {
    // The same code in three languages. The placeholder stays in each, so one argument list serves
    // them all.
    EXPECT_EQ(TMessageCatalog(THostLanguage::SimplifiedChinese).Text("E", "000003"), "%s 不可为空!");
    EXPECT_EQ(TMessageCatalog(THostLanguage::TraditionalChinese).Text("E", "000003"), "%s 不可為空!");
    EXPECT_EQ(TMessageCatalog(THostLanguage::English).Text("E", "000003"), "%s must not be empty!");
}

TEST(MessageCatalogTest, UnknownCodesNameThemselvesWithoutPlaceholders) {
    TMessageCatalog catalog(THostLanguage::English);
    EXPECT_FALSE(catalog.Has("E", "999999"));
    // The fallback is built from the kind and the code, so an unknown message can still be traced,
    // and it holds nothing for Format to fill.
    EXPECT_EQ(catalog.Text("E", "999999"), "Message E/999999");
    EXPECT_EQ(catalog.Text("e", "000001"), "Message e/000001");  // kinds are exact
}

TEST(MessageCatalogTest, LanguageNames) {
    // Language names are accepted in lower case too, unlike the message kinds above.
    EXPECT_EQ(HostLanguageFromName("cht"), THostLanguage::TraditionalChinese);
    EXPECT_EQ(HostLanguageFromName("ENG"), THostLanguage::English);
    // An unknown name raises and does not fall back to a default language.
    EXPECT_THROW(HostLanguageFromName("FR"), Exception);
}

}  // namespace
