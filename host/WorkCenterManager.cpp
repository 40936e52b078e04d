// The work centre's automation object and its services.
#include "host/WorkCenterManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Rtl.h"

namespace {

// Lets the handlers read optional arguments without a size check: an index past the end answers
// one shared unassigned variant, and a by-reference argument is followed to the variable behind
// it. The result is a reference, so it must not outlive the arguments.
const OleVariant& Arg(const std::vector<OleVariant>& args, size_t i) {
    static const OleVariant unassigned;
    return i < args.size() ? args[i].Deref() : unassigned;
}

std::string ArgText(const std::vector<OleVariant>& args, size_t i) { return VarToStr(Arg(args, i)); }

// Anything but a one-dimensional array gives an empty vector, so callers only test sizes. A plain
// value is not wrapped into a list of one.
std::vector<OleVariant> Elements(const OleVariant& value) {
    const OleVariant& v = value.Deref();
    std::vector<OleVariant> out;
    if (!v.IsArray() || v.DimCount() != 1) return out;
    return VarArrayElements(v);
}

// Lookup lists the lookup window offers; any other table asks for the value as text.
struct TLookupList {
    const char* table;
    const char* sql;
    // Comma-separated, in the order of the SELECT, because it goes to the server with the query
    // and is also split into the headings of the row picker.
    const char* columns;
};
// The table names must be in upper case, as LookupWindow converts the requested name to upper case
// before comparing.
constexpr TLookupList kLookupLists[] = {
    {"PERMG", "SELECT MG001,MG002,MG003 FROM PERMG ORDER BY MG001", "MG001,MG002,MG003"},
    {"ADMMB", "SELECT MB001,MB002 FROM ADMMB ORDER BY MB001", "MB001,MB002"},
    {"QWKMA", "SELECT MA001,MA002 FROM QWKMA ORDER BY MA001", "MA001,MA002"},
};

// Special characters of the character picker.
const std::vector<std::string> kCharacters = {"±", "×", "÷", "≤", "≥", "≠", "√", "∞", "℃", "°", "‰", "§",
                                              "№", "☆", "★", "○", "●", "◎", "◇", "◆", "□", "■", "△", "▲"};

// The services reach the work centre through a weak reference: a module may keep a service after
// the host let the work centre go, and must then get an error rather than a dangling object.
using TManagerRef = std::weak_ptr<TWorkCenterManager>;

// The shared pointer it answers keeps the work centre alive while the caller's statement or scope
// runs, so also while a picker is open.
std::shared_ptr<TWorkCenterManager> Lock(const TManagerRef& ref) {
    auto m = ref.lock();
    if (!m) throw EOleError("The work centre has been closed");
    return m;
}

class TValidatorService : public TDispatchObject {
public:
    explicit TValidatorService(TManagerRef manager) {
        // The names go to the server unchanged. The lambdas outlive the loop, which is fine
        // because member points to a string literal.
        for (const char* member : {"CheckValue", "QueryData", "QueryMaxSeq"})
            AddMethod(member, [manager, member](std::vector<OleVariant>& a) {
                return Lock(manager)->Server().Call(member, a);
            });
        // Both properties are kept in the service itself: they do not touch the work centre's own
        // ProductID and still answer after it has gone.
        AddProperty("ProductID", [this](std::vector<OleVariant>&) { return OleVariant(productId_); },
                    [this](const OleVariant& v) { productId_ = v.AsInteger(); });
        AddProperty("BaseLimited", [this](std::vector<OleVariant>&) { return OleVariant(baseLimited_); },
                    [this](const OleVariant& v) { baseLimited_ = VarToStr(v); });
    }

private:
    int productId_ = 0;
    std::string baseLimited_;
};

class TPickWinService : public TDispatchObject {
public:
    explicit TPickWinService(TManagerRef manager) {
        AddMethod("F2GetData", [manager](std::vector<OleVariant>& a) {
            if (a.empty()) throw EOleError("F2GetData needs the lookup parameters");
            return Lock(manager)->LookupWindow(a[0].Deref());
        });
        AddMethod("ShowInputDay", [manager](std::vector<OleVariant>& a) {
            auto m = Lock(manager);
            std::vector<OleVariant> p = Elements(Arg(a, 0));
            // The argument is an array of the ROC year flag and the initial date; either may be
            // absent.
            bool roc = !p.empty() && p[0].AsBoolean();
            std::string date = p.size() > 1 ? VarToStr(p[1]) : std::string();
            // Only the length decides: "" or "202401" gives way to today's date, while eight
            // characters pass as they are.
            if (date.size() != 8) date = FormatDateTime("yyyymmdd", Date());
            auto chosen = m->Pickers().PickDate(date, roc);
            // Cancelling answers an empty string here and in GetCalcValue, but an unassigned value
            // in ShowCharaters.
            return OleVariant(chosen ? *chosen : std::string());
        });
        AddMethod("GetPhrase2", [manager](std::vector<OleVariant>& a) {
            auto m = Lock(manager);
            // The fourth argument is both the current text and the place for the answer, so all
            // four must be there although the first three are not read.
            if (a.size() < 4) throw EOleError("GetPhrase2 needs (user, company, window, var text)");
            auto chosen = m->Pickers().PickPhrase(m->Config().phrases, VarToStr(a[3].Deref()));
            if (!chosen) return OleVariant(-1);
            // Writes through the reference into the caller's variable. On cancel the method has
            // already answered -1 and the caller's text stays as it was.
            a[3].Assign(OleVariant(*chosen));
            return OleVariant(0);
        });
        AddMethod("ShowCharaters", [manager](std::vector<OleVariant>&) {
            auto chosen = Lock(manager)->Pickers().PickCharacter(kCharacters);
            return chosen ? OleVariant(*chosen) : OleVariant();
        });
        AddMethod("GetCalcValue", [manager](std::vector<OleVariant>& a) {
            auto value = Lock(manager)->Pickers().Calculate(ArgText(a, 0));
            return OleVariant(value ? *value : std::string());
        });
    }
};

class TCounterService : public TDispatchObject {
public:
    explicit TCounterService(TManagerRef manager) {
        AddMethod("GetSysInfo", [manager](std::vector<OleVariant>& a) { return Lock(manager)->Server().Call("GetSysInfo", a); });
        // Goes through the manager's Counter and not straight to the server as GetSysInfo does, so
        // that a queued job gets noted.
        AddMethod("GETCOUNTER", [manager](std::vector<OleVariant>& a) {
            return Lock(manager)->Counter(ArgText(a, 0), Arg(a, 1), Arg(a, 2));
        });
    }
};

}  // namespace

// ---- the server session ----

const OleVariant& TServerLink::Session() {
    // Both tests are needed: connected_ says that Connect was accepted, but it stays true when the
    // server later drops the socket.
    if (connected_ && connection_.Alive()) return session_;
    // The server closed the socket (it stopped or restarted): a new one and the session's Connect
    // again, one attempt for this call.
    connected_ = false;
    session_ = OleVariant();
    connection_.Close();
    connection_.Address = config_.serverAddress;
    connection_.Port = config_.serverPort;
    connection_.TrustFile = config_.trustFile;
    connection_.Account = config_.account;
    connection_.PasswordFile = config_.passwordFile;
    connection_.Open();
    session_ = connection_.AppServer();
    OleVariant params = OleVariant::ArrayOf({OleVariant(config_.program), OleVariant(config_.user),
                                             OleVariant(config_.company), OleVariant(config_.database)});
    // The four identity values travel as one array in a single by-reference argument; 0 means the
    // session was accepted.
    int answer = session_.Invoke("Connect", {OleVariant::ByRef(&params)}).AsInteger();
    if (answer != 0) {
        session_ = OleVariant();
        connection_.Close();
        throw EOleError("The application server refused the work centre's session (" + IntToStr(answer) + ")");
    }
    // Set last, so a failure in Open, AppServer or Connect leaves it false and the next call
    // starts again from a fresh socket.
    connected_ = true;
    return session_;
}

// May open the socket and run Connect before the call itself. A call that fails midway is not
// repeated here; its error passes to the caller.
OleVariant TServerLink::Call(const std::string& member, std::vector<OleVariant>& args) {
    return Session().AsDispatch()->Invoke(member, InvokeKind::Method, args);
}

// ---- the work centre ----

TWorkCenterManager::TWorkCenterManager(TWorkCenterConfig config, std::shared_ptr<IHostPickers> pickers)
    : config_(std::move(config)), pickers_(std::move(pickers)), catalog_(config_.language), server_(config_) {
    // The config parameter has been moved from by now, so the handlers read config_, the copy the
    // server link also refers to.
    AddProperty("DependencyVersion", [this](std::vector<OleVariant>&) { return OleVariant(config_.dependencyVersion); });
    AddProperty("ProductID", [this](std::vector<OleVariant>&) { return OleVariant(config_.productId); });
    // The services are made on first use, when the work centre is owned by a shared pointer.
    AddProperty("Com_Validator", [this](std::vector<OleVariant>&) {
        // The manager holds the service strongly and the service holds the manager weakly, so
        // neither keeps the other alive in a circle. Later reads answer the same object, with the
        // properties a module has set on it.
        if (!validator_) validator_ = std::make_shared<TValidatorService>(Self());
        return OleVariant(validator_);
    });
    AddProperty("Com_PickWin", [this](std::vector<OleVariant>&) {
        if (!pickWin_) pickWin_ = std::make_shared<TPickWinService>(Self());
        return OleVariant(pickWin_);
    });
    AddProperty("Com_Counter", [this](std::vector<OleVariant>&) {
        if (!counter_) counter_ = std::make_shared<TCounterService>(Self());
        return OleVariant(counter_);
    });
    AddMethod("GetMessage", [this](std::vector<OleVariant>& a) {
        return OleVariant(catalog_.Text(ArgText(a, 0), ArgText(a, 1)));
    });
    AddMethod("ExecWork", [this](std::vector<OleVariant>& a) { return ExecWork(a); });
    AddMethod("CallHelp", [this](std::vector<OleVariant>& a) {
        std::vector<OleVariant> topic = Elements(Arg(a, 0));
        std::string line = "CallHelp";
        for (auto& t : topic) line += " " + VarToStr(t);
        Log.push_back(line);
        std::fprintf(stderr, "workcentre: %s\n", line.c_str());
        return OleVariant(0);
    });
    AddMethod("Connect", [this](std::vector<OleVariant>&) {
        server_.Session();
        return OleVariant(0);
    });
}

// Throws std::bad_weak_ptr when no shared pointer owns the manager, which is why the constructor
// cannot call it.
std::weak_ptr<TWorkCenterManager> TWorkCenterManager::Self() {
    return std::static_pointer_cast<TWorkCenterManager>(shared_from_this());
}

// Takes target, parameter, options and kind. The program is the target's third element and the
// action is the first option; whatever is missing reads as empty or 0.
OleVariant TWorkCenterManager::ExecWork(std::vector<OleVariant>& args) {
    std::vector<OleVariant> target = Elements(Arg(args, 0));
    std::vector<OleVariant> options = Elements(Arg(args, 2));
    std::string program = target.size() > 2 ? VarToStr(target[2]) : std::string();
    int action = options.empty() || options[0].IsEmpty() ? 0 : options[0].AsInteger();
    int kind = Arg(args, 3).IsEmpty() ? 0 : Arg(args, 3).AsInteger();
    // Logged before the action is chosen, so refused requests show up as well.
    Log.push_back("ExecWork " + program + " action " + IntToStr(action) + " kind " + IntToStr(kind));
    switch (action) {
        case 0:
            // Starting a program takes action 0 together with kind 2, the fourth argument; another
            // kind, or no StartProgram handler, answers -1.
            if (kind == 2) return OleVariant(StartProgram ? StartProgram(program, Arg(args, 1)) : -1);
            return OleVariant(-1);
        case 6:
            return OleVariant(0);  // print request of a document: taken note of
        case 11:
            // The renderer's parameter is the third option, not the second argument that
            // StartProgram gets; with fewer than three options it is unassigned.
            if (RenderImages) return OleVariant(RenderImages(Arg(args, 0), options.size() > 2 ? options[2] : OleVariant()));
            return OleVariant(-1);
        default:
            return OleVariant(-1);
    }
}

OleVariant TWorkCenterManager::Counter(const std::string& name, const OleVariant& params, const OleVariant& context) {
    // Local copies, because the server takes the name and parameters by reference while they are
    // const here. What it assigns to them does not reach the caller.
    OleVariant n(name), p = params.Deref(), c = context.Deref();
    std::vector<OleVariant> args{OleVariant::ByRef(&n), OleVariant::ByRef(&p), c};
    OleVariant answer = server_.Call("GETCOUNTER", args);
    // The type is tested first because other actions answer arrays, as SimpleSQL does with its
    // rows. Only an ordinal 0 counts as queued.
    if (SameText(name, "INSERTOVJOB") && answer.IsOrdinal() && answer.AsInteger() == 0) NoteJob(params);
    return answer;
}

// The server has the job; the note is the work centre's own, so failing to write it refuses nothing.
void TWorkCenterManager::NoteJob(const OleVariant& params) {
    std::vector<OleVariant> outer = Elements(params);
    // The job sits inside an outer array of exactly one element. Its first four values are
    // company, program, document and user, and the kind is the last: j[4] of five values, j[6] of
    // seven.
    std::vector<OleVariant> j = outer.size() == 1 ? Elements(outer[0]) : std::vector<OleVariant>();
    if (j.size() < 5) return;
    TWorkflowJob job{VarToStr(j[0]), VarToStr(j[1]), VarToStr(j[2]), VarToStr(j[3]), VarToStr(j.back())};
    // Kept in memory before the file is tried, so Jobs() has the job even when the file cannot be
    // written.
    jobs_.push_back(job);
    if (config_.jobQueueFile.empty()) return;
    std::string line = job.company + "\t" + job.program + "\t" + job.document + "\t" + job.user + "\t" + job.kind + "\n";
    // O_APPEND puts each line at the current end of the file, also when another process adds to
    // it. O_NOFOLLOW makes the open fail on a symbolic link, and 0600 applies only when the file
    // is created.
    int fd = ::open(config_.jobQueueFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The line goes out in one write, and a partial write counts as a failure.
    bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) ::close(fd);
    if (!ok) Log.push_back("INSERTOVJOB " + job.document + ": the job queue file " + config_.jobQueueFile + " was not written");
}

OleVariant TWorkCenterManager::LookupWindow(OleVariant& params) {
    std::vector<OleVariant> p = Elements(params);
    std::string table = p.empty() ? std::string() : UpperCase(VarToStr(p[0]));
    std::string text = p.size() > 4 ? VarToStr(p[4]) : std::string();
    for (const TLookupList& list : kLookupLists) {
        if (table != list.table) continue;
        OleVariant rows = Counter("SimpleSQL",
                                  OleVariant::ArrayOf({OleVariant(list.sql), OleVariant(list.columns),
                                                       OleVariant(config_.database), OleVariant("N")}),
                                  OleVariant::ArrayOf({OleVariant(config_.company), OleVariant(config_.database)}));
        std::vector<std::vector<std::string>> texts;
        // The original variants are kept beside their texts in the same order, so the picker's
        // index fits both and the module gets the row with its own value types. An answer that is
        // no array shows as an empty list.
        std::vector<OleVariant> rowValues = Elements(rows);
        for (auto& r : rowValues) {
            std::vector<std::string> t;
            for (auto& v : Elements(r)) t.push_back(VarToStr(v));
            texts.push_back(t);
        }
        std::vector<std::string> columns;
        std::string cols = list.columns;
        // For "MB001,MB002" b=0 and e=5 give "MB001", b=6 and e=11 give "MB002", and b=12 is past
        // the length 11 and ends the loop.
        for (size_t b = 0, e; b <= cols.size(); b = e + 1) {
            e = cols.find(',', b);
            if (e == std::string::npos) e = cols.size();
            columns.push_back(cols.substr(b, e - b));
        }
        auto chosen = pickers_->PickRow(table, columns, texts);
        if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(rowValues.size())) return OleVariant();
        return OleVariant::ArrayOf({rowValues[*chosen]});
    }
    auto typed = pickers_->EnterText(table, text);
    if (!typed) return OleVariant();
    // Wrapped as one row of one value, so the module finds the typed text where a listed row has
    // its first column.
    return OleVariant::ArrayOf({OleVariant::ArrayOf({OleVariant(*typed)})});
}

// The factory captures the shared pointer, so it keeps the manager alive for as long as it is
// held, and each creation answers this same object.
void RegisterWorkCenter(std::shared_ptr<TWorkCenterManager> manager) {
    RegisterComClass(kWorkCenterProgId, [manager] { return IDispatchPtr(manager); });
}

void UnregisterWorkCenter() { UnregisterComClass(kWorkCenterProgId); }
