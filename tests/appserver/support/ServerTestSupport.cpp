// Test support for the application server (see ServerTestSupport.h).
#include "tests/appserver/support/ServerTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "appserver/Database.h"
#include "appserver/Schema.h"
#include "tests/appserver/support/TestServerConfig.h"
#include "tests/support/TestIsolation.h"

// Builds a disposable application server for tests and the change sets that are sent to it. A
// harness owns a temporary folder, a server working in it and a socket listener, and hands out
// clients for either transport. The delta builders describe the insert, modification or deletion
// of a year with its periods; the last two start from a packet already read, such as one from
// OpenAll. DumpPeriods turns the stored tables into text, so that a test can compare them before
// and after a call.
TTempFolder::TTempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qwserver-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer.
    char* made = ::mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TTempFolder::~TTempFolder() {
    // With an error code remove_all reports failure without throwing, which matters in a
    // destructor; a folder that cannot be deleted is simply left behind.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TransportName(TTransport t) {
    return t == TTransport::InProcess ? "InProcess" : "Socket";
}

TServerHarness::TServerHarness(bool demoYear, const std::function<void(TAppServerConfig&)>& tune) {
    TAppServerConfig c = TestServerConfig(folder_.Path(), kTestDatabase, kTestCompany, kTestUser, kTestGroup, demoYear);
    c.maxFrameBytes = 8u << 20;
    if (tune) tune(c);
    if (!c.listenAddress.empty() && c.tlsCertFile.empty()) {
        c.tlsCertFile = TestCertificate().certFile;
        c.tlsKeyFile = TestCertificate().keyFile;
    }
    server_ = std::make_shared<TAppServer>(c);
    RegisterAppServerClasses(server_);
    socket_ = std::make_unique<TSocketServer>(server_);
    socket_->Start();
}

TServerHarness::~TServerHarness() {
    // The listener stops and the classes are unregistered while the server still exists. The
    // members then go in reverse order, so the folder is deleted only after the socket and server
    // references are released.
    socket_->Stop();
    UnregisterAppServerClasses();
}

void TServerHarness::StopSocket() {
    socket_->Stop();
}

void TServerHarness::StartSocket() {
    TAppServerConfig c = server_->Config();
    c.port = socket_->Port();
    socket_.reset();
    server_ = std::make_shared<TAppServer>(c);
    RegisterAppServerClasses(server_);
    socket_ = std::make_unique<TSocketServer>(server_);
    socket_->Start();
}

std::string TServerHarness::DatabasePath() const {
    // No separator is added, so this relies on Config().dataFolder already ending in one.
    return server_->Config().dataFolder + std::string(kTestDatabase) + ".db";
}

std::unique_ptr<TSocketConnection> TServerHarness::Client(TTransport t) const {
    auto c = std::make_unique<TSocketConnection>();
    // The address text is the only difference between the transports here: both clients get the
    // same port and timeout.
    c->Address = t == TTransport::InProcess ? "127.0.0.1" : "localhost";
    c->Port = Port();
    c->CallTimeoutMs = 10000;
    c->Open();
    return c;
}

void TServerHarness::AddUser(const std::string& user, const std::string& group, const std::string& powerData,
                             const std::string& groupList) const {
    auto db = server_->OpenDatabase(kTestDatabase);
    std::lock_guard<std::recursive_mutex> guard(db->Lock());
    TSqlStatement u(*db, "INSERT INTO QWKMA VALUES (?, ?, ?, ?)");
    u.BindAll({kTestCompany, user, user, group});
    u.Step();
    TSqlStatement r(*db, "INSERT INTO QWKMR VALUES (?, ?, 'PERI07', ?, ?, '', '')");
    r.BindAll({kTestCompany, user, powerData, groupList});
    r.Step();
    AllowAccount(*db, OwnAccount(), kTestCompany, user);
}

OleVariant ConnectParams(const std::string& user, const std::string& company, const std::string& database,
                         const std::string& program) {
    // The server's order starts with the program, unlike the parameter order of this function.
    return OleVariant::ArrayOf({program, user, company, database, true, false});
}

OleVariant Call(const TSocketConnection& c, const std::string& member, std::vector<OleVariant> args) {
    return c.AppServer().AsDispatch()->Invoke(member, InvokeKind::Method, args);
}

void ConnectOk(const TSocketConnection& c, const std::string& user) {
    OleVariant params = ConnectParams(user);
    std::vector<OleVariant> args{OleVariant::ByRef(&params)};
    // A failed ASSERT returns from this helper only; the calling test goes on unless it checks for
    // a fatal failure itself.
    ASSERT_EQ(c.AppServer().AsDispatch()->Invoke("Connect", InvokeKind::Method, args).AsInteger(), 0);
}

std::string AddDays(const std::string& ymd, int days) {
    using namespace std::chrono;
    year_month_day d{year{std::stoi(ymd.substr(0, 4))}, month{static_cast<unsigned>(std::stoi(ymd.substr(4, 2)))},
                     day{static_cast<unsigned>(std::stoi(ymd.substr(6, 2)))}};
    // Counting in sys_days carries over month ends and leap years: 20240129 plus 28 days gives
    // 20240226.
    year_month_day r{sys_days{d} + std::chrono::days{days}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(r.year()), static_cast<unsigned>(r.month()),
                  static_cast<unsigned>(r.day()));
    return buf;
}

namespace {

void Put(const TPacketMeta& meta, std::vector<OleVariant>& row, const std::string& field, const OleVariant& v) {
    int i = meta.IndexOf(field);
    if (i < 0) throw std::runtime_error("no field " + field);
    row[i] = v;
}

std::vector<OleVariant> Stamped(const TPacketMeta& meta, const TAuditIdentity& who) {
    std::vector<OleVariant> row(meta.fields.size(), OleVariant::Null());
    // Plain fields start as Null, but nested data set fields start as an empty variant.
    for (size_t i = 0; i < meta.fields.size(); ++i)
        if (meta.fields[i].type == TFieldType::ftDataSet) row[i] = OleVariant();
    Put(meta, row, "COMPANY", who.company);
    Put(meta, row, "CREATOR", who.user);
    Put(meta, row, "USR_GROUP", who.group);
    Put(meta, row, "CREATE_DATE", ServerTimeStamp());   // the server refuses other dates
    Put(meta, row, "FLAG", 1.0);
    return row;
}

const TPacketMeta& BodyMeta(const TPacketMeta& meta) {
    for (auto& f : meta.fields)
        if (f.type == TFieldType::ftDataSet) return *f.nested;
    throw std::runtime_error("no nested field");
}

}  // namespace

TDelta NewYearDelta(const TPacketMeta& meta, const std::string& year, int periods, const TAuditIdentity& who) {
    TDelta d;
    d.meta = std::make_shared<TPacketMeta>(meta);
    TDeltaRow head;
    head.kind = TUpdateKind::ukInsert;
    head.rowId = 1;
    head.current = Stamped(meta, who);
    std::string start = year + "0101";
    Put(meta, head.current, "MG001", year);
    Put(meta, head.current, "MG002", start);
    Put(meta, head.current, "MG003", "");
    const TPacketMeta& bm = BodyMeta(meta);
    TDeltaRows body;
    // Each period ends 27 days after its start and the next begins the day after. For 2024, period
    // 01 runs from 20240101 to 20240128 and period 02 from 20240129 to 20240225, with row ids 101
    // and 102.
    for (int p = 1; p <= periods; ++p) {
        TDeltaRow r;
        r.kind = TUpdateKind::ukInsert;
        r.rowId = 100 + p;
        r.current = Stamped(bm, who);
        char no[16];
        std::snprintf(no, sizeof no, "%02d", p);
        Put(bm, r.current, "MH001", year);
        Put(bm, r.current, "MH002", std::string(no));
        Put(bm, r.current, "MH003", start);
        Put(bm, r.current, "MH004", AddDays(start, 27));
        start = AddDays(start, 28);
        body.rows.push_back(r);
    }
    head.nested.push_back(body);
    d.rows.push_back(head);
    return d;
}

TDelta ModifyRemarkDelta(const TDataPacket& packet, size_t row, const std::string& remark, const TAuditIdentity& who) {
    const TPacketMeta& meta = *packet.meta;
    TDelta d;
    d.meta = packet.meta;
    TDeltaRow r;
    r.kind = TUpdateKind::ukModify;
    r.rowId = 7;
    r.original = packet.rows.at(row).values;
    r.current = r.original;
    r.changed.assign(meta.fields.size(), false);
    // Writes the value and marks the field as changed together, so the flags name exactly the
    // fields set below.
    auto set = [&](const std::string& f, const OleVariant& v) {
        int i = meta.IndexOf(f);
        r.current[i] = v;
        r.changed[i] = true;
    };
    set("MG003", remark);
    set("MODIFIER", who.user);
    set("MODI_DATE", "20240202090000000");
    set("FLAG", r.original[meta.IndexOf("FLAG")].AsDouble() + 1);
    // One empty list for the nested data set: the head changes and no body row does.
    r.nested.emplace_back();
    d.rows.push_back(r);
    return d;
}

TDelta DeleteYearDelta(const TDataPacket& packet, size_t row) {
    TDelta d;
    d.meta = packet.meta;
    TDeltaRow r;
    r.kind = TUpdateKind::ukDelete;
    r.rowId = 9;
    r.original = packet.rows.at(row).values;
    TDeltaRows body;
    for (auto& b : packet.rows.at(row).nested.at(0).rows) {
        TDeltaRow br;
        br.kind = TUpdateKind::ukDelete;
        // Deleted rows carry only their original values; current stays unset for the head and the
        // body alike.
        br.original = b.values;
        body.rows.push_back(br);
    }
    r.nested.push_back(body);
    d.rows.push_back(r);
    return d;
}

std::string DumpPeriods(const TAppServer& server) {
    TSqlDatabase db(server.Config().dataFolder + std::string(kTestDatabase) + ".db", false);
    std::string out;
    for (const char* sql : {"SELECT * FROM PERMG ORDER BY MG001", "SELECT * FROM PERMH ORDER BY MH001, MH002"}) {
        TSqlStatement st(db, sql);
        while (st.Step()) {
            // Null is written as <null> so that it differs from an empty text; the fixed ORDER BY
            // keeps two dumps comparable.
            for (int c = 0; c < st.ColumnCount(); ++c) out += (st.ColumnIsNull(c) ? "<null>" : st.ColumnText(c)) + "|";
            out += "\n";
        }
        out += "--\n";
    }
    return out;
}

TDataPacket OpenAll(const TSocketConnection& c, const std::string& condition, const std::string& order) {
    int64_t cursor = 0;
    return c.Provider()->OpenProvider("pvdMain", OleVariant::ArrayOf({condition, order}), -1, cursor);
}

int ConnectLoopbackTcp(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("connect");
    }
    return fd;
}

namespace {

void Check(int rc, const char* what) {
    if (rc < 0) throw std::runtime_error(std::string(what) + ": " + gnutls_strerror(rc));
}

void WriteNew(const std::string& path, const gnutls_datum_t& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const bool whole = ::write(fd, data.data, data.size) == static_cast<ssize_t>(data.size);
    ::close(fd);
    if (!whole) throw std::runtime_error("cannot write " + path);
}

}  // namespace

TTestCertificate MakeTestCertificate() {
    static int made = 0;
    std::string base = TestProcessFolder().empty() ? std::filesystem::temp_directory_path().string() : TestProcessFolder();
    std::string folder = base + "/tls-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    gnutls_x509_privkey_t key = nullptr;
    gnutls_x509_crt_t crt = nullptr;
    Check(gnutls_x509_privkey_init(&key), "key");
    Check(gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0), "key");
    Check(gnutls_x509_crt_init(&crt), "certificate");
    const time_t now = ::time(nullptr);
    const unsigned char serial[4] = {1, 2, 3, static_cast<unsigned char>(made)};
    Check(gnutls_x509_crt_set_version(crt, 3), "version");
    Check(gnutls_x509_crt_set_serial(crt, serial, sizeof serial), "serial");
    Check(gnutls_x509_crt_set_activation_time(crt, now - 3600), "activation");
    Check(gnutls_x509_crt_set_expiration_time(crt, now + 24 * 3600), "expiration");
    Check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, "localhost", 9), "name");
    Check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, "localhost", 9, GNUTLS_FSAN_APPEND), "name");
    for (unsigned char last : {1, 2}) {
        const unsigned char ip[4] = {127, 0, 0, last};
        Check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, ip, 4, GNUTLS_FSAN_APPEND), "address");
    }
    Check(gnutls_x509_crt_set_basic_constraints(crt, 0, -1), "constraints");
    Check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "usage");
    Check(gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0), "purpose");
    Check(gnutls_x509_crt_set_key(crt, key), "key");
    Check(gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0), "signature");
    TTestCertificate c{folder + "/server.crt", folder + "/server.key"};
    gnutls_datum_t pem{};
    Check(gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &pem), "export");
    WriteNew(c.certFile, pem);
    gnutls_free(pem.data);
    Check(gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &pem), "export");
    WriteNew(c.keyFile, pem);
    gnutls_free(pem.data);
    gnutls_x509_crt_deinit(crt);
    gnutls_x509_privkey_deinit(key);
    return c;
}

const TTestCertificate& TestCertificate() {
    static const TTestCertificate c = MakeTestCertificate();
    return c;
}
