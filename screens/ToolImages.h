// The pictures of the screens' tool buttons and menu items, which a form definition cannot carry: one
// table names, per index of ImageList1, per run-time button and per sort picture of the grids' titles,
// an icon of the desktop theme and the glyph drawn instead when the theme has none.
#pragma once
#include <vector>

#include <QImage>

class TImageList;

enum class TToolGlyph {
    Blank, Plus, Magnifier, Pencil, Cross, First, Prior, Next, Last, Printer, Refresh, Floppy, Stop,
    Check, Undo, Void, Send, Clip, ClipFilled, Flow, Calculator, Funnel, SortUp, SortDown, Views
};

struct TToolPicture {
    int Index;             // in ImageList1; -1 for a run-time button's or a title's picture
    const char* Meaning;
    const char* IconName;  // freedesktop name; empty for a picture the theme has no name for
    TToolGlyph Glyph;
};

// The pictures of ImageList1, entry i at index i.
const std::vector<TToolPicture>& ToolPictures();
const TToolPicture& CalculatorPicture();
const TToolPicture& ColorQueryPicture();

// The theme's icon of the picture at Size x Size, else its glyph.
QImage ToolPictureImage(const TToolPicture& Picture, int Size);
QImage ToolGlyphImage(TToolGlyph Glyph, int Size);

// Fills an empty ImageList1 with every picture of the table, in index order.
void FillToolImages(TImageList* Images);
// Fills an empty imgSingle: 0 the calculator, 1 the colour query.
void FillSingleImages(TImageList* Images);
// Fills an empty SortMapList, the grids' sort pictures: 0 ascending, 1 descending.
void FillSortImages(TImageList* Images);
// Fills an empty image list of the query dialog's scheme tool bar: 0 the view-style button.
void FillSchemeToolImages(TImageList* Images);
