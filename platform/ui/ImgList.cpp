// Image storage with alpha for the transparent colour; greyed drawing through Qt's disabled icon mode.
#include "platform/ui/ImgList.h"

#include <QPainter>
#include <QPixmap>

#include "platform/rtl/SysUtils.h"

// Keeps equally sized pictures with alpha and hands them out as bitmaps, icons or canvas drawings.
// Bitmaps come in through Add or AddMasked, which cut them into tiles of the current size and turn
// the mask colour into transparency. Methods taking an index raise EInvalidOperation when it is
// outside the list. Adding, deleting and resizing end by firing OnChange.
TImageList::TImageList(TComponent* owner) : TComponent(owner) { RegisterUiClasses(); }

// A width below 1 becomes 1, which keeps the division by width_ in AddMasked valid. Clear does not
// notify, so Changed is called here.
void TImageList::SetWidth(int w) {
    if (w == width_) return;
    width_ = std::max(w, 1);
    Clear();
    Changed();
}

void TImageList::SetHeight(int h) {
    if (h == height_) return;
    height_ = std::max(h, 1);
    Clear();
    Changed();
}

void TImageList::Changed() {
    if (OnChange) OnChange(this);
}

int TImageList::AddMasked(const TBitmap& bitmap, TColor maskColor) {
    if (bitmap.Empty()) return -1;
    TBitmap b(bitmap);
    b.Transparent = maskColor != clNone;
    if (maskColor != clNone) b.SetTransparentColor(maskColor);
    QImage all = b.Transparent ? b.MaskedImage() : b.Image().convertToFormat(QImage::Format_ARGB32);
    int first = Count();
    // Only whole tiles count: a bitmap 50 wide in a list 16 wide gives 3 pictures and drops the
    // last 2 columns. One only 10 wide still gives one picture.
    int n = std::max(1, all.width() / width_);
    for (int i = 0; i < n; ++i) {
        QImage piece(width_, height_, QImage::Format_ARGB32);
        piece.fill(Qt::transparent);
        QPainter p(&piece);
        p.drawImage(0, 0, all.copy(i * width_, 0, width_, height_));
        p.end();
        images_.push_back(piece);
    }
    Changed();
    return first;
}

int TImageList::AddImage(const QImage& image) {
    // Premultiplied, as pixmaps are: the picture comes back from an icon as it went in.
    QImage piece(width_, height_, QImage::Format_ARGB32_Premultiplied);
    piece.fill(Qt::transparent);
    QPainter p(&piece);
    p.drawImage((width_ - image.width()) / 2, (height_ - image.height()) / 2, image);
    p.end();
    images_.push_back(piece);
    Changed();
    return Count() - 1;
}

int TImageList::Add(const TBitmap& bitmap) { return AddMasked(bitmap, bitmap.Transparent ? bitmap.TransparentColor() : clNone); }

void TImageList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) throw EInvalidOperation("Invalid image list index " + IntToStr(index));
}

void TImageList::Delete(int index) {
    CheckIndex(index);
    // Pictures after this one move down by one, so indexes held elsewhere shift.
    images_.erase(images_.begin() + index);
    Changed();
}

void TImageList::GetBitmap(int index, TBitmap& bitmap) const {
    CheckIndex(index);
    QImage out(width_, height_, QImage::Format_RGB888);
    // RGB888 has no alpha, so transparent parts take the button face colour here.
    out.fill(ToQColor(clBtnFace));
    QPainter p(&out);
    p.drawImage(0, 0, images_[static_cast<size_t>(index)]);
    p.end();
    bitmap.SetImage(out);
}

QImage TImageList::Image(int index) const {
    CheckIndex(index);
    return images_[static_cast<size_t>(index)];
}

QIcon TImageList::Icon(int index) const { return QIcon(QPixmap::fromImage(Image(index))); }

void TImageList::Draw(TCanvas& canvas, int x, int y, int index, bool enabled) const {
    CheckIndex(index);
    TBitmap b;
    QImage img = enabled ? images_[static_cast<size_t>(index)]
                         : Icon(index).pixmap(width_, height_, QIcon::Disabled).toImage();
    // Through a widget's painter the picture goes on with its own transparency: keyed on a colour, the
    // soft edges of a drawn picture would keep a rim of that colour.
    if (QPainter* painter = canvas.Painter()) {
        painter->save();
        painter->drawImage(x, y, img);
        painter->restore();
        return;
    }
    QImage opaque(width_, height_, QImage::Format_RGB888);
    opaque.fill(QColor(255, 0, 255));
    QPainter p(&opaque);
    p.drawImage(0, 0, img);
    p.end();
    b.SetImage(opaque);
    b.Transparent = true;
    b.SetTransparentColor(RGB(255, 0, 255));
    canvas.Draw(x, y, b);
}
