// Theme icons through QIcon::fromTheme; glyphs of our own for a machine without an icon theme.
#include "screens/ToolImages.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>

#include "platform/ui/ImgList.h"

namespace {

// Turns tool-bar pictures into images: each Fill function walks its pictures in order and appends
// one image apiece, taken from the icon theme when ThemeImage finds one and otherwise drawn by
// DrawGlyph. An image's index is therefore its position in the list. The leading number of a row
// here is not read while filling, so it has to agree with the row's position; inserting a row in
// the middle shifts the index of each later picture. An empty icon name goes straight to the
// glyph.
const std::vector<TToolPicture> kPictures = {
    {0, "add", "document-new", TToolGlyph::Plus},
    {1, "query", "edit-find", TToolGlyph::Magnifier},
    {2, "modify", "document-properties", TToolGlyph::Pencil},
    {3, "delete", "edit-delete", TToolGlyph::Cross},
    {4, "first", "go-first", TToolGlyph::First},
    {5, "prior", "go-previous", TToolGlyph::Prior},
    {6, "next", "go-next", TToolGlyph::Next},
    {7, "last", "go-last", TToolGlyph::Last},
    {8, "print", "document-print", TToolGlyph::Printer},
    {9, "refresh", "view-refresh", TToolGlyph::Refresh},
    {10, "save", "document-save", TToolGlyph::Floppy},
    {11, "cancel", "process-stop", TToolGlyph::Stop},
    {12, "confirm", "emblem-default", TToolGlyph::Check},
    {13, "unconfirm", "edit-undo", TToolGlyph::Undo},
    {14, "void", "edit-clear", TToolGlyph::Void},
    {15, "workflow send", "mail-send", TToolGlyph::Send},
    {16, "attachment", "mail-attachment", TToolGlyph::Clip},
    // The theme has no "attachment present": our own glyph, so that the two stay apart.
    {17, "attachment present", "", TToolGlyph::ClipFilled},
    {18, "workflow", "system-run", TToolGlyph::Flow},
    {19, "workflow separator", "", TToolGlyph::Blank},
};
// The -1 marks a picture outside the table above; its index comes from its place in the list that
// a Fill function hands to AddAll.
const TToolPicture kCalculator = {-1, "calculator", "accessories-calculator", TToolGlyph::Calculator};
const TToolPicture kColorQuery = {-1, "colour query", "", TToolGlyph::Funnel};
// Plain arrows: the theme's "view-sort-ascending" points down (the order read from top to bottom).
const TToolPicture kSortAscending = {-1, "sort ascending", "pan-up-symbolic", TToolGlyph::SortUp};
const TToolPicture kSortDescending = {-1, "sort descending", "pan-down-symbolic", TToolGlyph::SortDown};
const TToolPicture kViewStyle = {-1, "view style", "view-list-symbolic", TToolGlyph::Views};

// Offscreen and bare sessions name no theme and search only Qt's own resources: the desktop's installed
// theme then serves. Search paths set by anyone else are left as they are.
void UseDesktopTheme() {
    const QStringList paths = QIcon::themeSearchPaths();
    // Only the exact one-entry list counts as bare. Once directories are appended the test fails,
    // so later calls skip the search; while none are found, it runs again for each picture. The
    // resource path stays in front and keeps precedence.
    if (paths == QStringList{QStringLiteral(":/icons")}) {
        const QStringList dirs = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                           QStandardPaths::LocateDirectory);
        if (!dirs.isEmpty()) QIcon::setThemeSearchPaths(paths + dirs);
    }
    // Theme name and search paths are settings of the whole process, so this also affects icons
    // loaded elsewhere. A name that is already set is kept.
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("Adwaita"));
}

// A null image means "no theme picture": empty name, unknown icon or empty pixmap.
// ToolPictureImage relies on that to choose the glyph.
QImage ThemeImage(const char* name, int size) {
    if (!*name) return {};
    UseDesktopTheme();
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    if (icon.isNull()) return {};
    QPixmap pm = icon.pixmap(size, size);
    if (pm.isNull()) return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it has to be cleared before a picture that may
    // not cover it is painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    // The theme may deliver a smaller pixmap than asked for; it is centred rather than stretched.
    // A 16-pixel picture in a 24-pixel image starts at (24 - 16) / 2 = 4.
    p.drawPixmap((size - pm.width()) / 2, (size - pm.height()) / 2, pm);
    return image;
}

// A filled triangle pointing left or right, with its tip at x.
void Arrow(QPainter& p, qreal x, bool left) {
    // The base lies 6 units behind the tip: a left arrow with its tip at 6 has its base at 12, a
    // right arrow with its tip at 11 has it at 5.
    const qreal d = left ? 6 : -6;
    QPainterPath path;
    path.moveTo(x, 8);
    path.lineTo(x + d, 3);
    path.lineTo(x + d, 13);
    path.closeSubpath();
    p.fillPath(path, QColor(0x20, 0x60, 0xC0));
}

// Coordinates are units of a 16 x 16 grid, so the painter must be scaled beforehand. Cases change
// pen and brush without restoring them, which works because ToolGlyphImage makes a new painter for
// each glyph.
void DrawGlyph(QPainter& p, TToolGlyph glyph) {
    const QColor ink(0x30, 0x30, 0x30);
    QPen pen(ink, 2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
        case TToolGlyph::Blank: break;
        case TToolGlyph::Plus:
            p.fillRect(7, 2, 2, 12, QColor(0x00, 0x90, 0x00));
            p.fillRect(2, 7, 12, 2, QColor(0x00, 0x90, 0x00));
            break;
        case TToolGlyph::Magnifier:
            p.drawEllipse(QRectF(2, 2, 8, 8));
            p.drawLine(QPointF(9, 9), QPointF(14, 14));
            break;
        case TToolGlyph::Pencil:
            p.setPen(QPen(QColor(0xC0, 0x80, 0x00), 3));
            p.drawLine(QPointF(4, 12), QPointF(13, 3));
            // Back to the thin dark pen, so that the point differs from the thick body.
            p.setPen(pen);
            p.drawLine(QPointF(2, 14), QPointF(4, 12));
            break;
        case TToolGlyph::Cross:
            p.setPen(QPen(QColor(0xC0, 0x00, 0x00), 2.5));
            p.drawLine(QPointF(3, 3), QPointF(13, 13));
            p.drawLine(QPointF(13, 3), QPointF(3, 13));
            break;
        case TToolGlyph::First: p.fillRect(3, 3, 2, 10, ink); Arrow(p, 6, true); break;
        case TToolGlyph::Prior: Arrow(p, 5, true); break;
        case TToolGlyph::Next: Arrow(p, 11, false); break;
        case TToolGlyph::Last: p.fillRect(11, 3, 2, 10, ink); Arrow(p, 10, false); break;
        case TToolGlyph::Printer:
            p.setPen(QPen(ink, 1));
            p.drawRect(4, 1, 8, 5);
            p.fillRect(1, 6, 14, 6, QColor(0x70, 0x70, 0x70));
            // The paper has to come after the grey body, since it overlaps the body's lower edge.
            p.fillRect(4, 10, 8, 5, Qt::white);
            p.drawRect(4, 10, 8, 5);
            break;
        case TToolGlyph::Refresh:
            p.setPen(QPen(QColor(0x00, 0x80, 0x00), 2));
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // This one starts at the top and runs 270 degrees round to the right, leaving the
            // upper right quarter open; the square below sits at its start.
            p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
            p.fillRect(8, 1, 4, 4, QColor(0x00, 0x80, 0x00));
            break;
        case TToolGlyph::Floppy:
            p.fillRect(2, 2, 12, 12, QColor(0x20, 0x40, 0xA0));
            p.fillRect(4, 2, 8, 4, Qt::white);
            p.fillRect(4, 9, 8, 5, QColor(0xD0, 0xD0, 0xD0));
            break;
        case TToolGlyph::Stop:
            p.setBrush(QColor(0xD0, 0x20, 0x20));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(1, 1, 14, 14));
            p.fillRect(4, 7, 8, 2, Qt::white);
            break;
        case TToolGlyph::Check:
            p.setPen(QPen(QColor(0x00, 0x90, 0x00), 2.5));
            p.drawPolyline(QPolygonF({QPointF(2, 8), QPointF(6, 12), QPointF(14, 3)}));
            break;
        case TToolGlyph::Undo:
            p.setPen(QPen(QColor(0x00, 0x90, 0x00), 2));
            // The same tick as Check, with a red cross over its lower right.
            p.drawPolyline(QPolygonF({QPointF(2, 8), QPointF(6, 12), QPointF(14, 3)}));
            p.setPen(QPen(QColor(0xC0, 0x00, 0x00), 2));
            p.drawLine(QPointF(9, 9), QPointF(14, 14));
            p.drawLine(QPointF(14, 9), QPointF(9, 14));
            break;
        case TToolGlyph::Void:
            p.setPen(QPen(QColor(0xC0, 0x00, 0x00), 2));
            p.drawEllipse(QRectF(2, 2, 12, 12));
            p.drawLine(QPointF(4, 12), QPointF(12, 4));
            break;
        case TToolGlyph::Send:
            p.setPen(QPen(ink, 1));
            p.drawRect(1, 4, 13, 9);
            p.drawPolyline(QPolygonF({QPointF(1, 4), QPointF(7.5, 9), QPointF(14, 4)}));
            break;
        case TToolGlyph::Clip:
        case TToolGlyph::ClipFilled:
            p.setPen(QPen(ink, 1.5));
            p.drawRoundedRect(QRectF(5, 1, 6, 13), 3, 3);
            p.drawLine(QPointF(8, 4), QPointF(8, 11));
            // Both clips share the outline; the green dot alone tells "attachment present" from
            // "attachment".
            if (glyph == TToolGlyph::ClipFilled) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0x00, 0xA0, 0x00));
                p.drawEllipse(QRectF(9, 9, 6, 6));
            }
            break;
        case TToolGlyph::Flow:
            p.setPen(QPen(ink, 1));
            p.fillRect(1, 2, 5, 4, QColor(0x20, 0x60, 0xC0));
            p.fillRect(10, 10, 5, 4, QColor(0x20, 0x60, 0xC0));
            p.drawPolyline(QPolygonF({QPointF(3.5, 6), QPointF(3.5, 12), QPointF(10, 12)}));
            break;
        case TToolGlyph::Calculator:
            p.fillRect(2, 0, 12, 16, QColor(0x40, 0x40, 0x40));
            p.fillRect(4, 2, 8, 3, QColor(0xC0, 0xFF, 0xC0));  // the display
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 3; ++col) p.fillRect(4 + col * 3, 7 + row * 2, 2, 1, Qt::white);
            break;
        case TToolGlyph::Funnel: {
            // A funnel in three colours.
            const QColor bands[] = {QColor(0xFF, 0, 0), QColor(0, 0xC0, 0), QColor(0, 0, 0xFF)};
            // Each row starts one unit further right and is two units narrower: y = 1 is 14 wide
            // from x = 1, y = 4 is 8 wide from x = 4. (y - 1) / 3 gives 0 for rows 1 to 3, 1 for 4
            // to 6 and 2 for 7 and 8, so it stays inside the three bands.
            for (int y = 1; y < 9; ++y) p.fillRect(y, y, 14 - 2 * (y - 1), 1, bands[(y - 1) / 3]);
            p.fillRect(7, 9, 2, 6, QColor(0x40, 0x40, 0x40));
            break;
        }
        case TToolGlyph::SortUp:
        case TToolGlyph::SortDown: {
            const bool up = glyph == TToolGlyph::SortUp;
            QPainterPath path;
            // The down arrow is the up arrow mirrored about y = 8: the tip moves from 4 to 12, the
            // base from 11 to 5.
            path.moveTo(8, up ? 4 : 12);
            path.lineTo(13, up ? 11 : 5);
            path.lineTo(3, up ? 11 : 5);
            path.closeSubpath();
            p.fillPath(path, QColor(0x40, 0x40, 0x40));
            break;
        }
        case TToolGlyph::Views:
            // Three rows of a list, each a small picture and a line of text.
            for (int y : {3, 7, 11}) {
                p.fillRect(2, y, 3, 3, QColor(0x20, 0x60, 0xC0));
                p.fillRect(7, y + 1, 7, 1, ink);
            }
            break;
    }
}

// The order of the pictures becomes the index order. The list must not be null, which the callers
// check first; its width sets the image size.
void AddAll(TImageList* images, std::initializer_list<const TToolPicture*> pictures) {
    for (const TToolPicture* picture : pictures) images->AddImage(ToolPictureImage(*picture, images->Width()));
}

}  // namespace

const std::vector<TToolPicture>& ToolPictures() { return kPictures; }
const TToolPicture& CalculatorPicture() { return kCalculator; }
const TToolPicture& ColorQueryPicture() { return kColorQuery; }

// At Size 24 the scale is 1.5, so the upright bar of Plus, x 7 to 9, lands on 10.5 to 13.5;
// antialiasing softens such fractional edges.
QImage ToolGlyphImage(TToolGlyph Glyph, int Size) {
    QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyphs are drawn on a 16 x 16 grid.
    p.scale(Size / 16.0, Size / 16.0);
    DrawGlyph(p, Glyph);
    return image;
}

QImage ToolPictureImage(const TToolPicture& Picture, int Size) {
    QImage themed = ThemeImage(Picture.IconName, Size);
    // Decided picture by picture, so one list can mix theme icons and drawn glyphs.
    return themed.isNull() ? ToolGlyphImage(Picture.Glyph, Size) : themed;
}

void FillToolImages(TImageList* Images) {
    // A list that already holds images is left alone: a second call would otherwise append
    // duplicates, and existing indexes stay valid.
    if (!Images || Images->Count() != 0) return;
    for (const TToolPicture& picture : kPictures) Images->AddImage(ToolPictureImage(picture, Images->Width()));
}

void FillSingleImages(TImageList* Images) {
    if (!Images || Images->Count() != 0) return;
    // Calculator becomes index 0, colour query index 1.
    AddAll(Images, {&kCalculator, &kColorQuery});
}

void FillSortImages(TImageList* Images) {
    if (!Images || Images->Count() != 0) return;
    // Ascending becomes index 0, descending index 1.
    AddAll(Images, {&kSortAscending, &kSortDescending});
}

void FillSchemeToolImages(TImageList* Images) {
    if (!Images || Images->Count() != 0) return;
    AddAll(Images, {&kViewStyle});
}
