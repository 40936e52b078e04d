// Index definitions of a data set. The index order itself (sort keys over the rows of the store) is
// the data set's own, built in DBIndexes.cpp.
#pragma once
#include <string>
#include <vector>

enum TIndexOption : unsigned {
    ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8, ixExpression = 16, ixNonMaintained = 32
};
using TIndexOptions = unsigned;

struct TIndexDef {
    std::string Name;
    std::string Fields;          // "A;B"
    std::string DescFields;      // fields sorted descending ("" with ixDescending: all of them)
    std::string CaseInsFields;   // text fields compared ignoring case ("" with ixCaseInsensitive: all)
    TIndexOptions Options = 0;
};

class TIndexDefs {
public:
    TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
    int Count() const { return static_cast<int>(items_.size()); }
    TIndexDef& Items(int index);
    const TIndexDef& Items(int index) const;
    int IndexOf(const std::string& name) const;      // ignoring case
    TIndexDef* GetIndexForName(const std::string& name);
    // Raises EDatabaseError "Index 'X' not found".
    TIndexDef& Find(const std::string& name);
    void Clear() { items_.clear(); }

private:
    std::vector<TIndexDef> items_;
};
