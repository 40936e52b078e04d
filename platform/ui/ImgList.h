// Image lists: pictures of one size, each kept with its transparent colour, drawn enabled or greyed
// and handed to menus, tool buttons and tabs as icons. Leans on Graphics.h (TBitmap).
#pragma once
#include <vector>

#include <QIcon>
#include <QImage>

#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"

class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* owner);
    std::string ClassName() const override { return "TImageList"; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Changing the size empties the list, as the platform's list does.
    void SetWidth(int w);
    void SetHeight(int h);
    int Count() const { return static_cast<int>(images_.size()); }
    // A bitmap wider than the list's width holds several images side by side; answers the first index.
    int Add(const TBitmap& bitmap);
    int AddMasked(const TBitmap& bitmap, TColor maskColor);
    // One picture with its own transparency, drawn centred in the list's size; answers its index.
    int AddImage(const QImage& image);
    void Delete(int index);
    void Clear() { images_.clear(); }
    void GetBitmap(int index, TBitmap& bitmap) const;
    void Draw(TCanvas& canvas, int x, int y, int index, bool enabled = true) const;
    QIcon Icon(int index) const;
    QImage Image(int index) const;  // with transparency
    TNotifyEvent OnChange;

private:
    void CheckIndex(int index) const;
    void Changed();
    int width_ = 16, height_ = 16;
    std::vector<QImage> images_;
};
