// The accounting-period screen as its user sees it at the form's own size, on every page, in each display
// language and both builds: nothing outside its parent, no text cut off, no sibling over another, no
// tool button without picture or caption. The pictures go to the build folder's layout-shots.
#include <QApplication>
#include <QToolButton>
#include <gtest/gtest.h>

#include "controls/ExtPage.h"
#include "periods/Peri07CF.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "tests/layout/support/LayoutCheck.h"
#include "tests/layout/support/LayoutScreenTest.h"
#include "tests/screens/support/ScreenTestSupport.h"

namespace {

using ScreenLayoutTest = TLayoutScreenTest;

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
