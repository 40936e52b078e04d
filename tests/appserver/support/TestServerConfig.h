// The configuration of a throw-away application server for tests: a seeded database for one test
// company and user (which the test process's account may use), a local socket of a free port in the
// test process's own runtime folder, no TCP, short frame timeouts.
#pragma once
#include <string>

#include "appserver/AppServer.h"

inline TAppServerConfig TestServerConfig(const std::string& dataFolder, const std::string& database,
                                         const std::string& company, const std::string& user,
                                         const std::string& group, bool demoYear) {
    TAppServerConfig c;
    c.dataFolder = dataFolder;
    c.seedDatabase = database;
    c.seed.company = company;
    c.seed.companyName = "Test company";
    c.seed.user = user;
    c.seed.userName = "Test user";
    c.seed.userGroup = group;
    c.seed.demoYear = demoYear;
    c.port = 0;
    c.frameTimeoutMs = 2000;
    return c;
}
