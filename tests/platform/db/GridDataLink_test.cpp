// The grid's data link: its window follows the cursor, rows are read without moving it, the record
// being inserted has its row, and moving to a row finds the record again after an untouched insert.
#include "platform/db/GridDataLink.h"

#include <gtest/gtest.h>

#include "platform/db/DBClient.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Twenty records NO 1..20 behind a link with a window of five rows; scrolls are counted.
class GridDataLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds->FieldDefs().Add("NO", TFieldType::ftInteger);
        ds->CreateDataSet();
        for (int i = 1; i <= 20; ++i) {
            ds->Append();
            ds->FieldByName("NO")->SetAsInteger(i);
            ds->Post();
        }
        ds->First();
        ds->AfterScroll = TDataSetNotifyEvent(this, "as", [this](TDataSet*) { ++scrolls; });
        src->SetDataSet(ds);
        link.SetDataSource(src);
        link.SetBufferCount(5);
    }
    int NoOfRow(int row) {
        int no = 0;
        link.ReadRow(row, [&] { no = ds->FieldByName("NO")->AsInteger(); });
        return no;
    }

    TComponent owner{nullptr};
    TClientDataSet* ds = new TClientDataSet(&owner);
    TDataSource* src = new TDataSource(&owner);
    TGridDataLink link;
    int scrolls = 0;
};

TEST_F(GridDataLinkTest, TheWindowFollowsTheCursorAndScrollsWithoutMovingIt) {
    struct Case {
        const char* step;
        int recNo;          // where the cursor goes (0: SetTopRow instead)
        int top;            // window top afterwards
        int activeRecord;   // the cursor's place in the window
    };
    const Case cases[] = {
        {"down to 8", 8, 3, 4},
        {"back to 5", 5, 3, 1},
        {"up to 2", 2, 1, 0},
        {"last", 20, 15, 4},
        {"first", 1, 0, 0},
    };
    for (const Case& c : cases) {
        ds->MoveBy(c.recNo - ds->RecNo());
        EXPECT_EQ(link.TopRow(), c.top) << c.step;
        EXPECT_EQ(link.ActiveRecord(), c.activeRecord) << c.step;
        EXPECT_EQ(link.CurrentRow(), c.recNo - 1) << c.step;
    }
    int before = scrolls;
    link.SetTopRow(12);
    EXPECT_EQ(link.TopRow(), 12);
    EXPECT_EQ(link.ActiveRecord(), -1);   // the cursor stayed on record 1, outside the window
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(scrolls, before);
    link.SetTopRow(99);
    EXPECT_EQ(link.TopRow(), 15);         // the window stays full
    EXPECT_EQ(link.RecordCount(), 5);
    ds->Next();                           // a scroll brings the window back to the cursor
    EXPECT_EQ(link.TopRow(), 1);
}

TEST_F(GridDataLinkTest, ReadingRowsNeverMovesTheCursorAndReadsOnlyWhatIsAsked) {
    ds->SetRecNo(3);
    int before = scrolls;
    std::vector<int> read;
    link.OnReadRow = [&](int row) { read.push_back(row); };
    EXPECT_EQ(NoOfRow(7), 8);
    EXPECT_EQ(NoOfRow(0), 1);
    EXPECT_FALSE(link.ReadRow(20, [] { FAIL() << "no such row"; }));
    EXPECT_EQ(read, (std::vector<int>{7, 0}));
    EXPECT_EQ(link.RowsRead(), 2u);
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(ds->FieldByName("NO")->AsInteger(), 3);
    EXPECT_EQ(scrolls, before);
    EXPECT_EQ(link.BookmarkOfRow(2), ds->GetBookmark());
}

TEST_F(GridDataLinkTest, TheRecordBeingInsertedHasItsRow) {
    ds->SetRecNo(3);
    ds->Insert();
    ds->FieldByName("NO")->SetAsInteger(99);
    EXPECT_EQ(link.RowCount(), 21);
    EXPECT_EQ(link.CurrentRow(), 2);
    EXPECT_TRUE(link.IsInsertRow(2));
    EXPECT_EQ(link.RecNoOfRow(1), 2);
    EXPECT_EQ(link.RecNoOfRow(2), -1);
    EXPECT_EQ(link.RecNoOfRow(3), 3);   // the record that was current moved one row down
    EXPECT_EQ(NoOfRow(2), 99);          // the edit buffer
    EXPECT_EQ(NoOfRow(3), 3);
    ds->Cancel();
    ds->Append();
    EXPECT_EQ(link.CurrentRow(), 20);
    EXPECT_EQ(link.TopRow(), 16);       // the window moved down to the new row
    ds->Cancel();
    EXPECT_EQ(link.RowCount(), 20);
}

TEST_F(GridDataLinkTest, MovingToARowWhileAnUntouchedRecordIsInsertedLandsOnThatRow) {
    ds->SetRecNo(3);
    ds->Insert();   // row 2; record 5 is shown in row 5
    link.MoveToRow(5);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName("NO")->AsInteger(), 5);
    link.MoveToRow(9);
    EXPECT_EQ(ds->FieldByName("NO")->AsInteger(), 10);
    EXPECT_EQ(ds->RecordCount(), 20);
}

TEST_F(GridDataLinkTest, BufferCountIsBounded) {
    EXPECT_THROW(link.SetBufferCount(0), EInvalidOperation);
    EXPECT_THROW(link.SetBufferCount(TGridDataLink::MaxBufferCount + 1), EInvalidOperation);
    link.SetBufferCount(TGridDataLink::MaxBufferCount);
    EXPECT_EQ(link.RecordCount(), 20);
    EXPECT_EQ(link.TopRow(), 0);
}

TEST_F(GridDataLinkTest, ClosingEmptiesTheRowsAndOpeningStartsAtTheTop) {
    ds->Last();
    TDataPacket data = ds->GetDataPacket();
    ds->Close();
    EXPECT_EQ(link.RowCount(), 0);
    EXPECT_EQ(link.CurrentRow(), -1);
    EXPECT_FALSE(link.ReadRow(0, [] {}));
    ds->SetDataPacket(data);
    EXPECT_EQ(link.TopRow(), 0);
    EXPECT_EQ(link.RowCount(), 20);
}

}  // namespace
