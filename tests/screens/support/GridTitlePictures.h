// What the screen tests read of a grid's titles as painted: the title cell of a column, a click on it,
// and which picture of an image list a title shows, found by comparing the grid's picture with one
// taken before the picture could be there. Header only.
#pragma once
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/ui/DBGrids.h"
#include "platform/ui/ImgList.h"

// The title cell of a column in the grid's client coordinates (a data row must be in view).
inline QRect TitleCell(TwwDBGrid& grid, int column) {
    const TRect r = grid.CellRect(column, 0);
    return {r.Left, 0, r.Width(), grid.RowHeights(0)};
}

// A press and release of the left button in the middle of a column's title, as the mouse sends them.
inline void ClickTitle(TwwDBGrid& grid, int column) {
    QWidget* view = grid.Widget();
    const QPoint at = TitleCell(grid, column).center();
    QWidget* target = view->childAt(at);
    if (!target) target = view;
    const QPointF local(target->mapFrom(view, at));
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// The index of the picture of the list that the cell of `after` shows drawn over what the same cell of
// `before` held, anywhere in the cell; -1 for none.
inline int TitlePictureShown(const QImage& before, const QImage& after, const QRect& cell, const TImageList& pictures) {
    const QImage was = before.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage is = after.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < pictures.Count(); ++i) {
        const QImage picture = pictures.Image(i);
        for (int y = cell.top(); y + picture.height() <= cell.bottom() + 1; ++y)
            for (int x = cell.left(); x + picture.width() <= cell.right() + 1; ++x) {
                const QRect at(x, y, picture.width(), picture.height());
                const QImage under = was.copy(at);
                QImage expected = under;
                QPainter p(&expected);
                p.drawImage(0, 0, picture);
                p.end();
                if (expected != under && expected == is.copy(at)) return i;
            }
    }
    return -1;
}

// The grid as painted now shows picture `expected` of the list in the title of column `sorted` only:
// every other title is as it was in `unsorted`.
inline void ExpectOnlyTheTitleShows(TwwDBGrid& grid, int sorted, const QImage& unsorted, const TImageList& pictures,
                                    int expected) {
    const QImage shown = grid.Grab();
    for (int k = 0; k < grid.ColumnCount(); ++k) {
        const QRect cell = TitleCell(grid, k);
        if (k == sorted) {
            EXPECT_EQ(TitlePictureShown(unsorted, shown, cell, pictures), expected);
        } else {
            EXPECT_EQ(shown.copy(cell), unsorted.copy(cell)) << grid.Columns(k).FieldName();
        }
    }
}
