// Rights of a user for a program: the texts QWKMR keeps and the add, modify and delete rights the
// "POWER_DATA" text grants, as the screens read it. A change never trusts what was read at Connect:
// it reads them again under the database's lock, inside its own transaction.
#pragma once
#include <string>

#include "appserver/Database.h"

struct TSessionIdentity;

struct TUserRights {
    bool any = false;           // POWER_DATA present
    bool recordLevel = false;   // field 2: modify and delete follow the record's creator and group
    bool add = false;
    bool modifyOwn = false, deleteOwn = false;
    bool modifyGroup = false, deleteGroup = false;
    bool modifyOther = false, deleteOther = false;
    std::string groupList;      // GROUP_LIST: groups in single or double quotes

    static TUserRights Parse(const std::string& powerData, const std::string& groupList);
    bool CanModify(const std::string& creator, const std::string& group, const std::string& user) const;
    bool CanDelete(const std::string& creator, const std::string& group, const std::string& user) const;
    // Whether some record may be deleted at all.
    bool CanDeleteAny() const;

private:
    int Relation(const std::string& creator, const std::string& group, const std::string& user) const;
};

// The rights texts of QWKMR for one user and program; all empty when the user has no row.
struct TStoredRights {
    std::string powerData, groupList, exPower, baseLimited;
};
TStoredRights ReadStoredRights(TSqlDatabase& db, const std::string& company, const std::string& user,
                               const std::string& program);

// The session's rights for its program as the database holds them now. The caller holds the
// database's lock, and the transaction of the change the rights decide on.
TUserRights CurrentRights(TSqlDatabase& db, const TSessionIdentity& who);
