// String lists: Text, CommaText quoting, Names/Values, sorted lists with duplicates, change events.
#include "platform/classes/StringList.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace {

// Exercises a list of strings through its text forms, its name=value view, sorting and change
// events. The two CommaText tests cover writing and reading back, then the looser input that the
// reader also accepts. The other tests build a small list and follow its contents through
// successive edits, so their later checks depend on the order of the steps before them.
TEST(StringList, CommaTextBothWays) {
    struct Case { std::vector<std::string> lines; std::string text; };
    const Case cases[] = {
        {{"a", "b", "c"}, "a,b,c"},
        {{"a b", "c"}, "\"a b\",c"},
        {{"say \"hi\"", "x,y"}, "\"say \"\"hi\"\"\",\"x,y\""},
        {{""}, "\"\""},
        {{"", "a"}, ",a"},
        {{}, ""},
        {{"中文", "mixed 文字"}, "中文,\"mixed 文字\""},
    };
    // Each pair is checked in both directions. A blank, comma or quote makes the writer wrap the
    // line in quotes and double the quotes inside, so say "hi" becomes "say ""hi""".
    for (const Case& c : cases) {
        TStringList list;
        for (const auto& s : c.lines) list.Add(s);
        EXPECT_EQ(list.CommaText(), c.text);
        TStringList back;
        back.SetCommaText(c.text);
        EXPECT_EQ(back.ToVector(), c.lines) << c.text;
    }
}

TEST(StringList, CommaTextSplitsAtBlanksOutsideQuotes) {
    using namespace std::string_literals;
    struct Case { std::string text; std::vector<std::string> lines; };
    // The s suffix keeps the bytes after a NUL in the string. A plain literal would be cut at the
    // NUL before the list ever saw it, and those cases would prove nothing.
    const Case cases[] = {
        {"a b,c", {"a", "b", "c"}},
        {"  a ,  b  ", {"a", "b"}},
        {"a,", {"a", ""}},
        {"\"x y\" z", {"x y", "z"}},
        {"a\0b,c"s, {"a"}},                 // the text ends at a NUL
        {"\"x\0y\",z"s, {"x"}},
        {"\0a"s, {}},
    };
    for (const Case& c : cases) {
        TStringList list;
        list.SetCommaText(c.text);
        EXPECT_EQ(list.ToVector(), c.lines) << c.text;
    }
}

TEST(StringList, TextUsesCarriageReturnLineFeed) {
    TStringList list;
    // CR LF, a lone LF and a lone CR each end one line, with CR LF counting once. Text then writes
    // CR LF after every line, the last included.
    list.SetText("one\r\ntwo\nthree\rfour");
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(list.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n");
    list.SetText("");
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, NamesAndValues) {
    TStringList list;
    list.SetValues("936", "CHS");
    list.SetValues("950", "CHT");
    list.Add("plain");
    EXPECT_EQ(list.Values("936"), "CHS");
    EXPECT_EQ(list.Names(1), "950");
    EXPECT_EQ(list.ValueFromIndex(1), "CHT");
    EXPECT_EQ(list.Names(2), "");
    EXPECT_EQ(list.Values("437"), "");
    // An existing name is changed in place, so the entry stays at index 0.
    list.SetValues("936", "GB");
    EXPECT_EQ(list.Strings(0), "936=GB");
    list.SetValues("950", "");
    // The list held 936, 950 and plain; a count of 2 shows that the call before took the 950 entry
    // out.
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOfName("936"), 0);
}

TEST(StringList, SortedWithDuplicates) {
    struct Case { TDuplicates dup; int count; bool raises; };
    // "B" clashes with "b" because the list compares without case. It is dropped, kept as a third
    // line, or refused with an exception, according to the setting.
    const Case cases[] = {{dupIgnore, 2, false}, {dupAccept, 3, false}, {dupError, 2, true}};
    for (const Case& c : cases) {
        TStringList list;
        list.SetSorted(true);
        list.Duplicates = c.dup;
        list.Add("b");
        list.Add("a");
        if (c.raises) EXPECT_THROW(list.Add("B"), EListError);
        else list.Add("B");
        EXPECT_EQ(list.Count(), c.count);
        EXPECT_EQ(list.Strings(0), "a");
        EXPECT_EQ(list.IndexOf("A"), 0);
    }
    TStringList sorted;
    sorted.SetSorted(true);
    // A sorted list chooses positions itself, so inserting at a given index raises.
    EXPECT_THROW(sorted.Insert(0, "x"), EListError);
}

TEST(StringList, IndexErrorsAndUpdateEvents) {
    TStringList list{"a", "b"};
    EXPECT_THROW(list.Strings(2), EListError);
    EXPECT_THROW(list.Delete(-1), EListError);
    try {
        list.Strings(5);
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (5)");
    }
    int changes = 0;
    list.OnChange = TNotifyEvent(&list, "count", [&](TObject*) { ++changes; });
    // Changes between BeginUpdate and EndUpdate are reported once, at the end: two additions raise
    // the counter by 1, and the later single addition by 1 more.
    list.BeginUpdate();
    list.Add("c");
    list.Add("d");
    list.EndUpdate();
    EXPECT_EQ(changes, 1);
    list.Add("e");
    EXPECT_EQ(changes, 2);
    TStringList copy;
    copy.Assign(&list);
    EXPECT_TRUE(copy.Equals(list));
    // From a b c d e the move gives b c d e a, and the exchange then gives c b d e a. The copy was
    // compared before this, while both lists were still equal.
    list.Move(0, 4);
    EXPECT_EQ(list.Strings(4), "a");
    list.Exchange(0, 1);
    EXPECT_EQ(list.Strings(0), "c");
}

}  // namespace
