// The data grid over a client data set of 140,000 rows (in-memory provider), offscreen: the time to
// the first paint and per page while paging down, beside a plain Qt table view over a standard item
// model holding the same rows, in the same run; and the rows the grid reads per page, to show that it
// reads only what it paints. A whole-process timing: run it, read the table it prints.
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "controls/FDBGrid.h"
#include "platform/db/DBClient.h"
#include "platform/db/MemProvider.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Forms.h"

namespace {

constexpr int kRows = 140000;
constexpr int kPages = 300;
constexpr int kWidth = 900, kHeight = 600, kRowHeight = 20;

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TPacketField Field(const char* name, TFieldType type, int size = 0) {
    TPacketField f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

std::shared_ptr<TPacketMeta> Meta() {
    auto meta = std::make_shared<TPacketMeta>();
    meta->tableName = "PERMH";
    meta->fields = {Field("MH001", TFieldType::ftString, 4), Field("MH002", TFieldType::ftString, 6),
                    Field("MH003", TFieldType::ftString, 8), Field("MH004", TFieldType::ftString, 8),
                    Field("MH005", TFieldType::ftString, 20), Field("AMOUNT", TFieldType::ftFloat)};
    return meta;
}

// Row i's texts, the same for both views.
std::vector<std::string> RowTexts(int i) {
    std::string no = IntToStr(100000 + i);
    return {IntToStr(2000 + i % 50), no, "2024" + no.substr(4, 2) + "01", "2024" + no.substr(4, 2) + "28",
            "period " + no, FloatToStr((i % 1000) * 12.5)};
}

TMemoryProviderServer& Server() {
    static TMemoryProviderServer* server = [] {
        auto* s = new TMemoryProviderServer;
        std::vector<TPacketRow> rows;
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            std::vector<std::string> t = RowTexts(i);
            TPacketRow r;
            for (int k = 0; k < 5; ++k) r.values.push_back(OleVariant::AnsiText(t[static_cast<size_t>(k)]));
            r.values.push_back(OleVariant((i % 1000) * 12.5));
            rows.push_back(std::move(r));
        }
        s->AddProvider("pvdGrid", Meta(), std::move(rows));
        return s;
    }();
    return *server;
}

struct TResult {
    const char* name;
    double setupMs;       // opening the data or building the item model
    double firstPaintMs;  // from binding the view to the end of its first paint
    double perPageMs;
    double rowsReadPerPage;   // -1 where not counted
};

// The grid (the screens' TFDBGrid, or the base grid) bound to the client data set.
template <class Grid>
TResult RunGrid(const char* name) {
    TForm form(nullptr);
    form.SetBounds(0, 0, kWidth + 20, kHeight + 20);
    auto start = Clock::now();
    auto* ds = new TClientDataSet(&form);
    ds->SetRemoteServer(&Server());
    ds->SetProviderName("pvdGrid");
    ds->Open();
    double setup = MsSince(start);
    auto* src = new TDataSource(&form);
    src->SetDataSet(ds);
    auto* grid = new Grid(&form);
    grid->SetParent(&form);
    grid->SetDefaultRowHeight(kRowHeight);
    grid->SetBounds(0, 0, kWidth, kHeight);
    form.Show();
    QApplication::processEvents();
    start = Clock::now();
    grid->SetDataSource(src);
    grid->Widget()->repaint();
    double first = MsSince(start);
    grid->DataLink().ResetRowsRead();
    start = Clock::now();
    for (int page = 0; page < kPages; ++page) {
        ds->MoveBy(grid->VisibleRowCount());
        grid->Widget()->repaint();
    }
    double perPage = MsSince(start) / kPages;
    double read = static_cast<double>(grid->DataLink().RowsRead()) / kPages;
    if (ds->RecNo() != 1 + kPages * grid->VisibleRowCount())
        std::fprintf(stderr, "%s: the cursor is at %d, not where paging put it\n", name, ds->RecNo());
    return {name, setup, first, perPage, read};
}

TResult RunPlainView() {
    auto start = Clock::now();
    QStandardItemModel model(kRows, 6);
    for (int i = 0; i < kRows; ++i) {
        std::vector<std::string> t = RowTexts(i);
        for (int k = 0; k < 6; ++k) model.setItem(i, k, new QStandardItem(QString::fromStdString(t[static_cast<size_t>(k)])));
    }
    double setup = MsSince(start);
    QWidget window;
    window.resize(kWidth + 20, kHeight + 20);
    QTableView view(&window);
    view.setGeometry(0, 0, kWidth, kHeight);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(kRowHeight);
    window.show();
    QApplication::processEvents();
    start = Clock::now();
    view.setModel(&model);
    view.repaint();
    double first = MsSince(start);
    int pageRows = view.viewport()->height() / kRowHeight;
    start = Clock::now();
    for (int page = 0; page < kPages; ++page) {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + pageRows);
        view.repaint();
    }
    double perPage = MsSince(start) / kPages;
    return {"QTableView + QStandardItemModel", setup, first, perPage, -1};
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    Server();
    std::vector<TResult> results;
    results.push_back(RunGrid<TFDBGrid>("TFDBGrid over TClientDataSet"));
    results.push_back(RunGrid<TwwDBGrid>("TwwDBGrid over TClientDataSet"));
    results.push_back(RunPlainView());
    std::printf("%d rows, %d pages of a %dx%d view, rows of %d pixels\n", kRows, kPages, kWidth, kHeight, kRowHeight);
    std::printf("%-34s %12s %14s %12s %14s\n", "", "setup ms", "first paint ms", "per page ms", "rows read/page");
    for (const TResult& r : results) {
        char read[32] = "-";
        if (r.rowsReadPerPage >= 0) std::snprintf(read, sizeof read, "%.1f", r.rowsReadPerPage);
        std::printf("%-34s %12.1f %14.2f %12.3f %14s\n", r.name, r.setupMs, r.firstPaintMs, r.perPageMs, read);
    }
    return 0;
}
