// The picture table of the screens' image lists: an entry at every index the definitions use, and a
// glyph of its own for every picture when the machine has no icon theme.
#include "screens/ToolImages.h"

#include <QIcon>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "platform/classes/FormResources.h"

namespace {

bool HasInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return true;
    return false;
}

TEST(ToolImagesTest, EveryImageIndexOfTheDefinitionsHasItsPicture) {
    const std::regex index(R"(ImageIndex = (\d+))");
    for (const char* form : {"BaseCF.form", "SingleCF.form", "DoubleCF.form"}) {
        const TFormResource* r = FindFormResource(form);
        ASSERT_NE(r, nullptr) << form;
        const std::string text(r->text);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), index); it != std::sregex_iterator(); ++it) {
            const size_t n = std::stoul((*it)[1].str());
            ASSERT_LT(n, ToolPictures().size()) << form;
            EXPECT_EQ(ToolPictures()[n].Index, static_cast<int>(n)) << form;
        }
    }
}

// Without a theme every picture but the separator's is a glyph of its own.
TEST(ToolImagesTest, WithoutAThemeEveryPictureIsADistinctGlyph) {
    const QStringList paths = QIcon::themeSearchPaths();
    QTemporaryDir empty;
    QIcon::setThemeSearchPaths({empty.path()});
    std::vector<const TToolPicture*> all;
    for (const TToolPicture& p : ToolPictures()) all.push_back(&p);
    all.push_back(&CalculatorPicture());
    all.push_back(&ColorQueryPicture());
    std::set<QByteArray> seen;
    for (const TToolPicture* p : all) {
        const QImage image = ToolPictureImage(*p, 16);
        EXPECT_EQ(image, ToolGlyphImage(p->Glyph, 16)) << p->Meaning;
        if (p->Glyph == TToolGlyph::Blank) continue;
        EXPECT_TRUE(HasInk(image)) << p->Meaning;
        EXPECT_TRUE(seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes())).second)
            << p->Meaning;
    }
    QIcon::setThemeSearchPaths(paths);
}

}  // namespace
