// What the layout tests share: the display languages they run in, the accounting-period screen's data as
// a user keeps it, the client configuration of a language and the screen shown in it. Header only.
#pragma once
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "periods/Peri07CF.h"
#include "tests/screens/support/ScreenTestSupport.h"

struct TLanguage {
    const char* codePage;
    const char* name;
};
inline constexpr TLanguage kLanguages[] = {{"936", "simplified"}, {"950", "traditional"}, {"437", "english"}};

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

class TLayoutScreenTest : public TScreenTest {
protected:
    void SetUp() override {
        std::filesystem::copy_file(std::string(QW_DEVIRIREDU_DIR) + "/Deviriredu.so", env.Root() / "Deviriredu.so");
        // Two years as a user keeps them: twelve months each, with remarks.
        for (const char* year : {"2026", "2027"}) {
            env.Exec(std::string("INSERT INTO PERMG (MG001, MG002, MG003, COMPANY, CREATOR, USR_GROUP, FLAG) VALUES ('") +
                     year + "', '" + year + "0101', '" + year + "年度会计期间', 'C01', 'U01', 'G1', 1)");
            for (int m = 1; m <= 12; ++m) {
                const std::string mm = (m < 10 ? "0" : "") + std::to_string(m);
                env.Exec(std::string("INSERT INTO PERMH (MH001, MH002, MH003, MH004, COMPANY, CREATOR, USR_GROUP, FLAG) "
                                     "VALUES ('") + year + "', '" + mm + "', '" + year + mm + "01', '" + year + mm +
                         "28', 'C01', 'U01', 'G1', 1)");
            }
        }
    }
    // The client configuration with the language's user-interface code page.
    void InLanguage(const TLanguage& language) {
        env.Configure("127.0.0.1");
        std::ofstream(env.Root() / "VelmoraC.ini", std::ios::app)
            << "[CodePage]\r\nUICodePage=" << language.codePage << "\r\n";
    }
    // Opened as the controller opens it, twelve periods a year, shown and settled.
    std::unique_ptr<TfrmPeri07> ShownScreen() {
        std::unique_ptr<TfrmPeri07> s = OpenScreen<TfrmPeri07>();
        s->Brokers()->SetSysParam("SYS016", "1");
        Show(*s);
        for (int i = 0; i < 5; ++i) ProcessMessages();
        return s;
    }
};
