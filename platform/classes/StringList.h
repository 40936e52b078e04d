// The class library's string lists: TStrings (lines with an optional object each, Text with CR LF,
// CommaText with its quoting rules, Names/Values with "=") and TStringList (storage, sorting,
// duplicates, change events). Controls derive from TStrings to keep their items in step.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/Classes.h"
#include "platform/classes/Events.h"

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TPersistent {
public:
    std::string ClassName() const override { return "TStrings"; }
    void Assign(const TPersistent* source) override;

    virtual int Count() const = 0;
    // Strings[i] and Objects[i]; an index out of range raises EListError "List index out of bounds (%d)".
    virtual std::string Strings(int index) const = 0;
    virtual void SetStrings(int index, const std::string& s);
    virtual TObject* Objects(int index) const;
    virtual void SetObjects(int index, TObject* object);
    virtual int Add(const std::string& s);
    int AddObject(const std::string& s, TObject* object);
    void Append(const std::string& s) { Add(s); }
    virtual void Insert(int index, const std::string& s) = 0;
    void InsertObject(int index, const std::string& s, TObject* object);
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual void Exchange(int a, int b);
    virtual void Move(int from, int to);
    void AddStrings(const TStrings& other);
    // First line equal to s, ignoring case; -1 when none.
    virtual int IndexOf(const std::string& s) const;
    int IndexOfName(const std::string& name) const;
    int IndexOfObject(const TObject* object) const;

    // Lines each followed by CR LF; setting splits at CR LF, LF or CR.
    virtual std::string Text() const;
    virtual void SetText(const std::string& text);
    // Quoted with '"' where a line holds a blank, a control character, a quote or the delimiter.
    std::string CommaText() const;
    void SetCommaText(const std::string& text);
    std::string DelimitedText() const;
    void SetDelimitedText(const std::string& text);
    char Delimiter = ',';
    char QuoteChar = '"';
    char NameValueSeparator = '=';

    // "name=value" lines: Names(i) is the part before the separator ("" when a line has none);
    // Values(name) the part after it on the first line of that name (ignoring case); setting a value of
    // "" deletes the line, setting one for a new name adds a line.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    std::string Values(const std::string& name) const;
    void SetValues(const std::string& name, const std::string& value);

    void BeginUpdate();
    void EndUpdate();
    bool Equals(const TStrings& other) const;
    std::vector<std::string> ToVector() const;

protected:
    [[noreturn]] void Error(int index) const;
    // Called with true at the outermost BeginUpdate and false at the matching EndUpdate.
    virtual void SetUpdateState(bool) {}
    int UpdateCount() const { return updateCount_; }

private:
    int updateCount_ = 0;
};

using TStringListSortCompare = int (*)(const class TStringList& list, int a, int b);

class TStringList : public TStrings {
public:
    TStringList() = default;
    TStringList(const TStringList& other);
    TStringList& operator=(const TStringList& other);
    TStringList(std::initializer_list<std::string> lines);
    std::string ClassName() const override { return "TStringList"; }

    int Count() const override { return static_cast<int>(items_.size()); }
    std::string Strings(int index) const override;
    void SetStrings(int index, const std::string& s) override;
    TObject* Objects(int index) const override;
    void SetObjects(int index, TObject* object) override;
    // A sorted list puts the line in its place, and with dupIgnore drops a line already present
    // (answering the index of that one); dupError raises EListError "String list does not allow duplicates".
    int Add(const std::string& s) override;
    // Raises EListError "Operation not allowed on sorted string list" on a sorted list.
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;
    void Exchange(int a, int b) override;
    int IndexOf(const std::string& s) const override;

    // Binary search of a sorted list: true when found, index the place it is or would be.
    bool Find(const std::string& s, int& index) const;
    void Sort();
    void CustomSort(TStringListSortCompare compare);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates = dupIgnore;
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value);

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool updating) override;
    virtual void Changed();
    virtual void Changing();
    int CompareStrings(const std::string& a, const std::string& b) const;

private:
    struct Item {
        std::string s;
        TObject* object = nullptr;
    };
    void InsertItem(int index, const std::string& s, TObject* object);

    std::vector<Item> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
};
