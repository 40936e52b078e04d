// The accounting-period screen as its user sees it at the form's own size, on every page, in each display
// language and both builds: nothing outside its parent, no text cut off, no sibling over another, no
// tool button without picture or caption. The pictures go to the build folder's layout-shots.
#include <QApplication>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controls/ExtPage.h"
#include "periods/Peri07CF.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "tests/layout/support/LayoutCheck.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

struct TLanguage {
    const char* codePage;
    const char* name;
};
constexpr TLanguage kLanguages[] = {{"936", "simplified"}, {"950", "traditional"}, {"437", "english"}};

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

class ScreenLayoutTest : public TScreenTest {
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
    void InLanguage(const TLanguage& language) {
        env.Configure("127.0.0.1");
        std::ofstream(env.Root() / "VelmoraC.ini", std::ios::app)
            << "[CodePage]\r\nUICodePage=" << language.codePage << "\r\n";
    }
    std::unique_ptr<TfrmPeri07> ShownScreen() {
        std::unique_ptr<TfrmPeri07> s = OpenScreen<TfrmPeri07>();
        s->Brokers()->SetSysParam("SYS016", "1");
        Show(*s);
        for (int i = 0; i < 5; ++i) ProcessMessages();
        return s;
    }
};

TEST_F(ScreenLayoutTest, EveryPageInEveryLanguageBothBuilds) {
    for (const TBuild& build : kBuilds) {
        TBuildFeaturesScope features(build.table());
        for (const TLanguage& language : kLanguages) {
            SCOPED_TRACE(std::string(build.name) + " build, " + language.name);
            InLanguage(language);
            std::unique_ptr<TfrmPeri07> s = ShownScreen();
            EXPECT_EQ(Joined(LayoutOffencesOnEveryPage(s.get())), "");
            const std::string shot = std::string("Peri07-") + language.name + "-" + build.name;
            SaveLayoutShot(s.get(), QW_LAYOUT_SHOT_DIR, shot);
            s->pgHead->SetActivePage(s->tbsBrowse);
            ProcessMessages();
            SaveLayoutShot(s.get(), QW_LAYOUT_SHOT_DIR, shot + "-browse");
            s->pgHead->SetActivePageIndex(0);
            // In modification the body grid shows the periods being edited.
            ASSERT_TRUE(s->Modify()) << LastText();
            ProcessMessages();
            EXPECT_EQ(Joined(LayoutOffences(s.get())), "") << "in modification";
            s->Cancel(false);
        }
    }
}

// The check sees a button moved past the tool bar's right edge, a caption cut by its button and a tool
// button that lost its picture and caption.
TEST_F(ScreenLayoutTest, TheCheckSeesWhatIsOutOfPlace) {
    InLanguage(kLanguages[0]);
    std::unique_ptr<TfrmPeri07> s = ShownScreen();
    ASSERT_EQ(Joined(LayoutOffences(s.get())), "");
    auto has = [](const std::vector<std::string>& offences, const std::string& piece) {
        for (const std::string& o : offences)
            if (o.find(piece) != std::string::npos) return true;
        return false;
    };
    TToolButton* last = nullptr;
    for (int i = 0; i < s->ToolBar1->ButtonCount(); ++i)
        if (s->ToolBar1->Buttons(i)->Visible()) last = s->ToolBar1->Buttons(i);
    ASSERT_NE(last, nullptr);
    last->Widget()->move(s->ToolBar1->Widget()->width() - last->Width() / 2, last->Widget()->y());
    std::vector<std::string> offences = LayoutOffences(s.get());
    EXPECT_TRUE(has(offences, last->Name() + ": lies outside ToolBar1's client area")) << Joined(offences);

    TToolButton* first = s->ToolBar1->Buttons(0);
    first->ToolButton()->resize(first->Width() / 3, first->Height());
    offences = LayoutOffences(s.get());
    EXPECT_TRUE(has(offences, first->Name() + ": \"" + first->ToolButton()->text().toStdString() + "\" needs")) << Joined(offences);

    first->ToolButton()->setIcon(QIcon());
    first->ToolButton()->setText("");
    offences = LayoutOffences(s.get());
    EXPECT_TRUE(has(offences, first->Name() + ": shows neither a picture nor a caption")) << Joined(offences);
}

}  // namespace
