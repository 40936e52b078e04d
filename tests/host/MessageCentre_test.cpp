// The host's message centre: which blocks it takes as texts, what it keeps, and what it passes on.
#include "host/MessageCentre.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace {

// Sends data blocks to a live message centre through SendCopyData and compares three things: the
// sender's result, the list kept in Messages() and the texts handed to the callback. SetUp points
// QW_RUNTIME_DIR at a fresh folder and TearDown restores it, so each centre is created inside a
// test body, after the variable is set. A block has to end in a zero byte, which Z appends and
// which the kept text no longer has.
class MessageCentreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("QW_RUNTIME_DIR")) saved_ = v;
        char pattern[] = "/tmp/qw-mc-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::setenv("QW_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        // An empty saved_ means the variable was unset or empty before the test; both cases end
        // with it unset.
        saved_.empty() ? ::unsetenv("QW_RUNTIME_DIR") : ::setenv("QW_RUNTIME_DIR", saved_.c_str(), 1);
        std::filesystem::remove_all(root_);
    }
    std::string root_, saved_;
};

std::string Z(const std::string& text) { return text + '\0'; }

TEST_F(MessageCentreTest, KeepsTextsAndRefusesOtherBlocks) {
    std::vector<std::string> seen;
    std::mutex lock;
    TMessageCentre centre([&](const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(text);
    });
    ASSERT_TRUE(centre.Listening()) << centre.Error();
    EXPECT_TRUE(FindWindowByClass("QWK_Velmora_MainMenu"));
    struct Case {
        std::string data;
        TCopyDataResult result;
    };
    // The explicit length 11 keeps the inner zero: 4 + 1 + 6 bytes. A block of no bytes lacks its
    // terminator and is refused, while a lone zero byte is a valid empty text.
    const std::vector<Case> cases = {
        {Z("ZOMA:期间$$<A href=\"zoma://Norvik/C01/PERI07/query/K\">"), TCopyDataResult::Delivered},
        {"no terminating zero", TCopyDataResult::Refused},
        {Z(std::string("zero\0inside", 11)), TCopyDataResult::Refused},
        {"", TCopyDataResult::Refused},
        {Z(""), TCopyDataResult::Delivered},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(SendCopyData(TMessageCentre::ClassName, c.data), c.result) << c.data;
        if (c.result == TCopyDataResult::Delivered) expected.push_back(c.data.substr(0, c.data.size() - 1));
    }
    EXPECT_EQ(centre.Messages(), expected);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(seen, expected);
}

TEST_F(MessageCentreTest, KeepsOnlyTheNewest) {
    TMessageCentre centre;
    ASSERT_TRUE(centre.Listening()) << centre.Error();
    // The bound is inclusive, so MaxKept + 1 texts go out, "0" first, and "0" is the one dropped.
    for (size_t i = 0; i <= TMessageCentre::MaxKept; ++i)
        ASSERT_EQ(SendCopyData(TMessageCentre::ClassName, Z(std::to_string(i))), TCopyDataResult::Delivered);
    std::vector<std::string> kept = centre.Messages();
    ASSERT_EQ(kept.size(), TMessageCentre::MaxKept);
    EXPECT_EQ(kept.front(), "1");
    EXPECT_EQ(kept.back(), std::to_string(TMessageCentre::MaxKept));
}

// Large texts are kept up to the byte limit in all: seventeen texts of 1 MiB leave the newest sixteen.
TEST_F(MessageCentreTest, KeepsLargeTextsUpToTheByteLimit) {
    TMessageCentre big;
    ASSERT_TRUE(big.Listening()) << big.Error();
    for (int i = 0; i < 17; ++i) {
        // With its terminating zero the block is exactly CopyDataMaxBytes long. The letters run
        // from 'a' to 'q', and the text of 'a' is dropped.
        std::string text(CopyDataMaxBytes - 1, static_cast<char>('a' + i));
        ASSERT_EQ(SendCopyData(TMessageCentre::ClassName, text + '\0'), TCopyDataResult::Delivered);
    }
    std::vector<std::string> kept = big.Messages();
    ASSERT_EQ(kept.size(), 16u);
    EXPECT_EQ(kept.front()[0], 'b');
    EXPECT_EQ(kept.back()[0], 'q');
}

}  // namespace
