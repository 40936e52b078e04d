// Rights of a user for a program (see Rights.h).
#include "appserver/Rights.h"

#include <mutex>
#include <vector>

#include "appserver/Providers.h"

// Turns the rights texts stored for one user and program into yes/no answers about adding,
// modifying and deleting records. CurrentRights reads the row and passes its first two texts to
// Parse, which sets the flags. CanModify and CanDelete then ask Relation whose record it is and
// return the flag for that case.
TStoredRights ReadStoredRights(TSqlDatabase& db, const std::string& company, const std::string& user,
                               const std::string& program) {
    // The mutex is recursive, so a caller already holding the lock, as CurrentRights expects, can
    // enter here again.
    std::lock_guard<std::recursive_mutex> guard(db.Lock());
    TSqlStatement st(db, "SELECT MR004, MR005, MR006, MR007 FROM QWKMR WHERE MR001 = ? AND MR002 = ? AND MR003 = ?");
    st.BindAll({company, user, program});
    TStoredRights r;
    if (st.Step()) {
        r.powerData = st.ColumnText(0);
        r.groupList = st.ColumnText(1);
        r.exPower = st.ColumnText(2);
        r.baseLimited = st.ColumnText(3);
    }
    return r;
}

TUserRights CurrentRights(TSqlDatabase& db, const TSessionIdentity& who) {
    TStoredRights stored = ReadStoredRights(db, who.company, who.user, who.program);
    return TUserRights::Parse(stored.powerData, stored.groupList);
}

TUserRights TUserRights::Parse(const std::string& powerData, const std::string& groupList) {
    TUserRights r;
    r.groupList = groupList;
    if (powerData.empty()) return r;
    r.any = true;
    std::vector<std::string> f;
    size_t b = 0;
    for (;;) {
        size_t e = powerData.find(',', b);
        f.push_back(powerData.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) break;
        b = e + 1;
    }
    // A missing field or position reads as no: "0,Y,Y,YNY" gives recordLevel and deleteOwn, but
    // not modifyOwn, nor add, whose position 9 is past the end.
    auto ch = [&](size_t field, size_t pos) {   // 1-based character, exact "Y"
        return field < f.size() && pos <= f[field].size() && f[field][pos - 1] == 'Y';
    };
    r.recordLevel = f.size() > 2 && !f[2].empty() && (f[2][0] == 'Y' || f[2][0] == 'y');
    r.modifyOwn = ch(3, 2);
    r.deleteOwn = ch(3, 3);
    r.add = ch(3, 9);
    r.modifyGroup = ch(4, 2);
    r.deleteGroup = ch(4, 3);
    r.modifyOther = ch(5, 2);
    r.deleteOther = ch(5, 3);
    return r;
}

// Returns 0 for own, 1 for group, 2 for other. With recordLevel off every record counts as own, as
// does one without a creator.
int TUserRights::Relation(const std::string& creator, const std::string& group, const std::string& user) const {
    if (!recordLevel || creator.empty() || creator == user) return 0;
    // The quotes are part of the search, so group A1 does not match inside 'A10'.
    if (!group.empty() && (groupList.find("'" + group + "'") != std::string::npos ||
                           groupList.find("\"" + group + "\"") != std::string::npos))
        return 1;
    return 2;
}

bool TUserRights::CanModify(const std::string& creator, const std::string& group, const std::string& user) const {
    switch (Relation(creator, group, user)) {
    case 0: return modifyOwn;
    case 1: return modifyGroup;
    default: return modifyOther;
    }
}

bool TUserRights::CanDelete(const std::string& creator, const std::string& group, const std::string& user) const {
    switch (Relation(creator, group, user)) {
    case 0: return deleteOwn;
    case 1: return deleteGroup;
    default: return deleteOther;
    }
}

bool TUserRights::CanDeleteAny() const {
    // Without recordLevel, Relation never yields 1 or 2, so the group and other flags cannot
    // apply.
    return deleteOwn || (recordLevel && (deleteGroup || deleteOther));
}
