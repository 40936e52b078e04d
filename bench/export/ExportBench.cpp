// Exporting 140,000 period rows through the spreadsheet writer (TOLEExcel, late-bound on our stand-in
// of the spreadsheet program, formats as the exports set them) beside libxlsxwriter writing the same
// cells with the same formats directly, in the same run. Both include saving the file. Prints the
// times, the median of three runs each, and the ratio last.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <xlsxwriter.h>

#include "core/OleExcel.h"

namespace {

constexpr int kRows = 140000;

// The first four values stay strings so that both writers store them as text cells; only the
// amount goes out as a number.
struct TRow {
    std::string year, period, start, end;
    double amount;
};

std::vector<TRow> MakeRows() {
    std::vector<TRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        // Thirteen periods make a year, so row 0 is 2000/01, row 12 is 2000/13 and row 13 is
        // 2001/01. From row 104000 on the year has five digits, which makes the date nine
        // characters and still fits d.
        const int year = 2000 + i / 13, period = i % 13 + 1;
        char p[8], d[16];
        std::snprintf(p, sizeof p, "%02d", period);
        // A thirteenth period has no month of its own and is clamped to December: row 12 gets
        // 20001201.
        std::snprintf(d, sizeof d, "%04d%02d01", year, std::min(period, 12));
        // Amounts start at -1000 and reach zero at row 800, so negative, zero and positive values
        // all pass through the number format.
        rows.push_back({std::to_string(year), p, d, d, i * 1.25 - 1000});
    }
    return rows;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns the whole time, saving and disconnecting included; cells receives the part spent before
// SaveAs, with connecting and creating the workbook in it.
double ThroughWriter(const std::vector<TRow>& rows, const std::string& file, double& cells) {
    const auto start = std::chrono::steady_clock::now();
    TOLEExcel xl(nullptr);
    xl.Connect(true);
    xl.SetVisible(false);
    xl.NewWorkbook();
    xl.SetSheetName("PERI07");
    const char* titles[] = {"年度", "期别", "起始日期", "截止日期", "金额"};
    for (int c = 0; c < 5; ++c) xl.WriteText(1, c + 1, nullptr, true, titles[c]);
    xl.Decimals = 2;
    int r = 1;
    for (const TRow& row : rows) {
        // Rows and columns count from 1 here and the titles hold row 1, so data starts at row 2;
        // Direct counts from 0 and fills the same cells.
        ++r;
        xl.WriteText(r, 1, nullptr, true, row.year);
        xl.WriteText(r, 2, nullptr, true, row.period);
        xl.WriteText(r, 3, nullptr, true, row.start);
        xl.WriteText(r, 4, nullptr, true, row.end);
        xl.WriteFloat(r, 5, nullptr, true, row.amount);
    }
    cells = Seconds(start);
    xl.SaveAs(file);
    xl.Connect(false);
    return Seconds(start);
}

double Direct(const std::vector<TRow>& rows, const std::string& file) {
    const auto start = std::chrono::steady_clock::now();
    lxw_workbook_options options{};
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "PERI07");
    lxw_format* text = workbook_add_format(wb);
    format_set_num_format(text, "@");
    lxw_format* number = workbook_add_format(wb);
    format_set_num_format(number, "#,##0.00_ ");
    const char* titles[] = {"年度", "期别", "起始日期", "截止日期", "金额"};
    for (int c = 0; c < 5; ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), titles[c], text);
    lxw_row_t r = 0;
    for (const TRow& row : rows) {
        ++r;
        worksheet_write_string(ws, r, 0, row.year.c_str(), text);
        worksheet_write_string(ws, r, 1, row.period.c_str(), text);
        worksheet_write_string(ws, r, 2, row.start.c_str(), text);
        worksheet_write_string(ws, r, 3, row.end.c_str(), text);
        worksheet_write_number(ws, r, 4, row.amount, number);
    }
    // Closing is what writes the file, and it also frees the workbook with its sheet and formats,
    // so it must come before the time is taken.
    if (workbook_close(wb) != LXW_NO_ERROR) std::fprintf(stderr, "libxlsxwriter failed\n");
    return Seconds(start);
}

// Takes a copy, so the caller's order survives the sort. The vector must not be empty; with three
// runs the result is element 1.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const std::vector<TRow> rows = MakeRows();
    // The process id in the name keeps benches running at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench_export_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<double> writer, direct, cells;
    // The two ways alternate, so a slow spell of the machine is less likely to hit only one of
    // them. Each pass reuses the same two file names.
    for (int run = 0; run < 3; ++run) {
        direct.push_back(Direct(rows, (dir / "direct.xlsx").string()));
        double c = 0;
        writer.push_back(ThroughWriter(rows, (dir / "writer.xlsx").string(), c));
        cells.push_back(c);
    }
    const double w = Median(writer), d = Median(direct);
    std::printf("rows: %d, columns: 5\n", kRows);
    std::printf("libxlsxwriter directly: %.3f s (%.0f rows/s)\n", d, kRows / d);
    // The cells median is taken on its own and may come from a different run than the total beside
    // it.
    std::printf("through the writer:     %.3f s (%.0f rows/s; the cells %.3f s of it)\n", w, kRows / w, Median(cells));
    // The sizes are those of the last run's files and must be read before the folder is removed.
    std::printf("file sizes: direct %ju, writer %ju bytes\n", static_cast<uintmax_t>(std::filesystem::file_size(dir / "direct.xlsx")),
                static_cast<uintmax_t>(std::filesystem::file_size(dir / "writer.xlsx")));
    std::filesystem::remove_all(dir);
    // Above 1 the writer is slower: 3.0 s against 1.5 s prints 2.00.
    std::printf("ratio export: %.2f\n", w / d);
    return 0;
}
