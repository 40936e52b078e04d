// The formatted string grid of 10,000 x 20 cells, offscreen: the time to fill every cell and to scroll
// through the rows a page at a time (each page painted), beside a plain Qt table widget of the same
// size in the same run. Prints each time and the ratios grid / table (below 1: the grid is faster).
#include <QApplication>
#include <QScrollBar>
#include <QStyleFactory>
#include <QHeaderView>
#include <QTableWidget>

#include <chrono>
#include <cstdio>
#include <string>

#include "controls/Aligrid.h"
#include "platform/ui/Forms.h"

namespace {

constexpr int kRows = 10000, kCols = 20;
constexpr int kWidth = 900, kHeight = 600, kRowHeight = 20;
constexpr int kPages = 300;

using Clock = std::chrono::steady_clock;
// Steady time does not jump when the system clock is set, and the double keeps parts of a
// millisecond.
double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

std::string CellText(int c, int r) { return "R" + std::to_string(r) + "C" + std::to_string(c); }

struct TTimes {
    double fillMs = 0, scrollMs = 0;
};

// Setup, formatting and the first show happen before the clock starts. The fill time covers sizing
// the grid, 200,000 cell writes and one full repaint.
TTimes RunGrid() {
    TTimes t;
    TForm form(nullptr);
    form.SetBounds(0, 0, kWidth + 20, kHeight + 20);
    auto* grid = new TStringAlignGrid(&form);
    grid->SetParent(&form);
    grid->SetBounds(0, 0, kWidth, kHeight);
    grid->SetDefaultRowHeight(kRowHeight);
    grid->SetDefaultColWidth(80);
    grid->SetAlignCol(3, TMyAlign::alRight);          // a little formatting, as forms have
    // Row -1 stands for the whole column: ControlTarget picks the record of column 5, with Y as
    // the checked and N as the unchecked text.
    grid->SetCellControl(5, -1, ckCheckBox, "Y;N", false);
    form.Show();
    QApplication::processEvents();
    auto start = Clock::now();
    grid->SetColCount(kCols);
    grid->SetRowCount(kRows);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) grid->SetCells(c, r, CellText(c, r));
    // repaint() paints at once; update() would let Qt merge several paints into one and the
    // measure would be lost.
    grid->Widget()->repaint();
    t.fillMs = MsSince(start);
    start = Clock::now();
    int page = grid->VisibleRowCount();
    for (int i = 0; i < kPages; ++i) {
        // The top row runs from 1 to at most kRows - page - 1. With a page of 28 the divisor is
        // 9971, so step 299 gives 8372 and top row 8373.
        grid->SetTopRow(1 + (i * page) % (kRows - page - 1));
        grid->Widget()->repaint();
    }
    t.scrollMs = MsSince(start);
    return t;
}

TTimes RunTable() {
    TTimes t;
    QTableWidget view;
    view.resize(kWidth, kHeight);
    view.verticalHeader()->setDefaultSectionSize(kRowHeight);
    view.horizontalHeader()->setDefaultSectionSize(80);
    view.show();
    QApplication::processEvents();
    auto start = Clock::now();
    view.setColumnCount(kCols);
    view.setRowCount(kRows);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) view.setItem(r, c, new QTableWidgetItem(QString::fromStdString(CellText(c, r))));
    view.repaint();
    t.fillMs = MsSince(start);
    start = Clock::now();
    QScrollBar* bar = view.verticalScrollBar();
    // At least 1, so that the view moves; the same floor below keeps an empty scroll range from
    // dividing by zero.
    int page = std::max(bar->pageStep(), 1);
    for (int i = 0; i < kPages; ++i) {
        bar->setValue((i * page) % std::max(bar->maximum(), 1));
        view.viewport()->repaint();
    }
    t.scrollMs = MsSince(start);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which loads the platform plugin. A value already in the
    // environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // One fixed style for both widgets keeps the desktop's theme out of the comparison.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    TTimes grid = RunGrid();
    TTimes table = RunTable();
    std::printf("%-18s %12s %12s\n", "10000 x 20", "fill ms", "scroll ms");
    std::printf("%-18s %12.1f %12.1f\n", "TStringAlignGrid", grid.fillMs, grid.scrollMs);
    std::printf("%-18s %12.1f %12.1f\n", "QTableWidget", table.fillMs, table.scrollMs);
    // The floor keeps the division defined if the table's time comes out as zero.
    std::printf("ratio grid fill: %.2f\n", grid.fillMs / std::max(table.fillMs, 0.001));
    std::printf("ratio grid scroll: %.2f\n", grid.scrollMs / std::max(table.scrollMs, 0.001));
    return 0;
}
