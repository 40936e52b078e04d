// The report library's spreadsheet filter stand-in: numbers and labels by row and column from 0, the
// file written on closing only, and refused where it cannot be made.
#include "platform/office/QRXLSFilter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/Exceptions.h"
#include "tests/support/XlsxReadBack.h"

namespace fs = std::filesystem;

namespace {

// The using-declarations make the two stream calls public for the tests and add no behaviour, so
// the filter's own versions run.
class TFilter : public TQRXLSFilter {
public:
    using TQRXLSFilter::CloseStream;
    using TQRXLSFilter::CreateStream;
};

class QRXLSFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name has no test part, so tests of one process share this folder in turn; the
        // clearing in SetUp and TearDown keeps them independent.
        dir = fs::temp_directory_path() / ("qrxls_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(QRXLSFilterTest, CellsAreWrittenWhenTheStreamCloses) {
    const fs::path file = dir / "plain.xlsx";
    {
        TFilter filter;
        filter.CreateStream(file.string());
        filter.WriteLabel(0, 0, "年度");
        filter.WriteLabel(0, 1, "期数");
        // Digits written as a label stay text (kind "s"), while WriteNumber gives kind "n". Row 1,
        // column 0 is A2.
        filter.WriteLabel(1, 0, "2030");
        filter.WriteNumber(1, 1, 13);
        filter.StorePage();
        EXPECT_FALSE(fs::exists(file)) << "nothing before the close";
        filter.CloseStream();
    }
    const TReadBook read = ReadXlsx(file);
    ASSERT_TRUE(read.Ok) << read.Output;
    EXPECT_EQ(read.At("A1").Value, "年度");
    EXPECT_EQ(read.At("A2").Kind, "s");
    EXPECT_EQ(read.At("A2").Value, "2030");
    EXPECT_EQ(read.At("B2").Kind, "n");
    EXPECT_EQ(read.At("B2").Value, "13");
}

TEST_F(QRXLSFilterTest, AnUnclosedStreamLeavesNoFileAndABadPlaceIsRefused) {
    {
        TFilter filter;
        filter.CreateStream((dir / "dropped.xlsx").string());
        filter.WriteNumber(0, 0, 1);
    }
    // The filter went out of scope without CloseStream, and its destruction must not write the
    // file.
    EXPECT_TRUE(fs::is_empty(dir));
    TFilter filter;
    // A bad place is reported here already, not at the close. Neither failed call leaves a stream
    // open, so the write below raises too.
    EXPECT_THROW(filter.CreateStream((dir / "missing" / "x.xlsx").string()), EInOutError);
    EXPECT_THROW(filter.CreateStream(dir.string()), EInOutError) << "a folder of that name";
    EXPECT_THROW(filter.WriteNumber(0, 0, 1), EOleError) << "no stream";
}

}  // namespace
