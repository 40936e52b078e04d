// The root screen: creation, the fixed open sequence, rights from the power data, help topics, keys and
// lookup messages, the lookup window's call-backs, the pickers and the stand-alone open.
#include "screens/RadicalCF.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

#include "controls/FileProperties.h"
#include "core/BuildVariant.h"
#include "core/LibVCLs.h"
#include "core/VelmoraINI.h"
#include "datamodules/KnlBase.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DB.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/variant/Automation.h"

// OpenStandAlone throws this text when user or company cannot be established; its own handler
// shows it in the error box and sets OpenFailed.
const char* const SNoStandAloneIdentity =
    "The screen cannot open on its own without a user and a company: give them with --user and --company "
    "(and --database), or in QW_USER and QW_COMPANY (and QW_DATABASE).";

namespace {

// Created only for a screen that runs on its own; no other path in this unit makes the work center
// itself.
constexpr const char* kWorkCenterClass = "VexlorWorkCenter.Manager";
// The edition text that product 5 puts into the caption, unless a language package has its own.
constexpr const char* kPublicEditionDefault = "-公众版";

// A plain comparison rather than isdigit, so the bytes of multi-byte text, which can be negative
// as char, simply answer false.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Both separators count, whatever the platform: "a\b/c.so" gives "c.so". A path that ends in a
// separator gives "".
std::string FileNamePart(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Null and empty give ""; a path that realpath cannot resolve comes back as given, so the caller
// still has something to compare.
std::string RealPath(const char* path) {
    if (!path || !*path) return {};
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

// The image this code was linked into: the program itself, or a module the program loaded.
std::string ImageFileName() {
    // dladdr looks up the loaded image that contains an address, here this function's own; it
    // answers 0 on failure, which becomes "".
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ImageFileName), &info)) return {};
    // Resolved because the loader may report a relative or linked path, while IsHosted compares it
    // with the resolved program path.
    return RealPath(info.dli_fname);
}

std::string ProgramFileName() {
    // readlink writes no terminating zero, so one byte of the buffer is held back for it. An error
    // (-1) and an empty link both give "".
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = '\0';
    return buffer;
}

// Qt holds the arguments only while an application object exists; without one the list is empty.
// Index 0, the program's own name, is left out.
std::vector<std::string> ProgramArguments() {
    std::vector<std::string> args;
    if (!QCoreApplication::instance()) return args;
    const QStringList list = QCoreApplication::arguments();
    for (qsizetype i = 1; i < list.size(); ++i) args.push_back(list[i].toStdString());
    return args;
}

bool IsGridClass(const TClassInfo* cls) {
    return cls && (cls->InheritsFrom("TCustomGrid") || cls->InheritsFrom("TwwDBGrid"));
}

// A published object property, nullptr when the class does not publish it.
TObject* ObjectProperty(const TObject* object, const char* name) {
    const TPropInfo* p = object ? GetPropInfo(object, name) : nullptr;
    return p && p->getObject ? p->getObject(object) : nullptr;
}

// Null object, unpublished property and non-string property all give "", so callers test only the
// text.
std::string TextProperty(const TObject* object, const char* name) {
    const TPropInfo* p = object ? GetPropInfo(object, name) : nullptr;
    return p && IsStringKind(p->Kind()) ? GetStrProp(object, name) : std::string();
}

// Answers 0 in the same three cases; GetHelpTopic therefore reads 0 as "no help context".
int64_t OrdinalProperty(const TObject* object, const char* name) {
    const TPropInfo* p = object ? GetPropInfo(object, name) : nullptr;
    return p && IsOrdinalKind(p->Kind()) ? GetOrdProp(object, name) : 0;
}

// Sets the lookup mode for a scope and puts it back to "open" when the scope ends, also by an exception.
class TLookupModeScope {
public:
    // Holds a reference to the caller's mode, not a copy, so the variable must outlive the scope.
    // The previous value is not remembered: a nested scope also ends in lmOpen.
    TLookupModeScope(uint8_t& mode, TLookupMode now) : mode_(mode) { mode_ = now; }
    ~TLookupModeScope() { mode_ = lmOpen; }
    TLookupModeScope(const TLookupModeScope&) = delete;
    TLookupModeScope& operator=(const TLookupModeScope&) = delete;

private:
    uint8_t& mode_;
};

}  // namespace

// ---- rules --------------------------------------------------------------------------------------------

void TRightSet::Include(int element) {
    // The set is one 64-bit word. Elements outside 0 to 63 are dropped, because a shift by a
    // negative count or by 64 and more is undefined.
    if (element >= 0 && element < 64) bits_ |= uint64_t{1} << element;
}

// Both ends are included; a first above last adds nothing.
void TRightSet::IncludeRange(int first, int last) {
    for (int e = first; e <= last; ++e) Include(e);
}

// Writes runs of neighbouring elements in set notation: 0 to 14, 30, 31 and 37 give
// "[0..14,30,31,37]", the empty set gives "[]".
std::string TRightSet::ToString() const {
    std::string out = "[";
    for (int e = 0; e < 64;) {
        if (!Contains(e)) {
            ++e;
            continue;
        }
        int last = e;
        while (last + 1 < 64 && Contains(last + 1)) ++last;
        // The opening bracket alone has size 1, so a comma is written before each run but the
        // first.
        if (out.size() > 1) out += ",";
        out += IntToStr(e);
        // Two neighbours are written as a pair ("30,31"); from three on, the run is shortened with
        // "..".
        if (last > e) out += (last == e + 1 ? "," : "..") + IntToStr(last);
        e = last + 1;
    }
    return out + "]";
}

// Turns the comma-separated power text into elements. Field 0 is split off but grants nothing.
// "x,Y,n,NY" gives 0 to 14 and 37 (any non-empty text), 30 (field 1 is Y) and 38 (second character
// of field 3): "[0..14,30,37,38]".
TRightSet RightsFromPowerData(const std::string& PowerData) {
    TRightSet rights;
    if (PowerData.empty()) {
        // The elements for an empty text share nothing with those below, which lie in 0 to 14 and
        // 30 to 59. A test on any of those therefore fails here.
        rights.IncludeRange(15, 29);
        return rights;
    }
    // Only fields 1-5 are read; the rest of the text is never split.
    std::vector<std::string> fields;
    size_t start = 0;
    // Stops after six pieces, indices 0 to 5. A text without a comma is field 0 alone and so
    // leaves only the fixed elements 0 to 14 and 37.
    while (fields.size() < 6) {
        size_t comma = PowerData.find(',', start);
        fields.push_back(PowerData.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // A text that ends early yields empty fields, and an empty field grants nothing; no index
    // check is needed below.
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    // Character n (from 1) of a field; a missing one is no character.
    auto at = [](const std::string& f, size_t n) { return n >= 1 && n <= f.size() ? f[n - 1] : '\0'; };

    rights.IncludeRange(0, 14);
    const std::string f1 = field(1), f2 = field(2), f3 = field(3), f4 = field(4), f5 = field(5);
    // Fields 1 and 2 take either case; fields 3-5 are compared exactly.
    if (f1 == "Y" || f1 == "y") rights.Include(30);
    if (f2 == "Y" || f2 == "y") rights.Include(31);
    rights.Include(37);
    // Maps a character position in field 3 to its element. Positions 7 and 8 are missing here
    // because they have two granting letters and are handled after the loop; position 1 is not
    // read.
    static constexpr struct {
        size_t position;
        int element;
    } kField3[] = {{2, 38}, {3, 39}, {4, 40}, {5, 41}, {6, 42}, {9, 36}, {10, 43}, {11, 44}, {12, 45}};
    for (const auto& e : kField3)
        if (at(f3, e.position) == 'Y') rights.Include(e.element);
    // Positions 7 and 8 have three outcomes: Y, R, or neither. So 32 and 34 never occur together,
    // nor do 33 and 35; GetBaseClassParam shows a field set for either element of its pair.
    if (at(f3, 7) == 'Y') rights.Include(32);
    if (at(f3, 7) == 'R') rights.Include(34);
    if (at(f3, 8) == 'Y') rights.Include(33);
    if (at(f3, 8) == 'R') rights.Include(35);
    // Field 4 fills elements 46 to 52 and field 5 fills 53 to 59: a Y as third character of field
    // 5 gives 52 + 3 = 55.
    for (size_t n = 1; n <= 7; ++n) {
        if (at(f4, n) == 'Y') rights.Include(45 + static_cast<int>(n));
        if (at(f5, n) == 'Y') rights.Include(52 + static_cast<int>(n));
    }
    return rights;
}

// Cuts the name at its first dot and then after its last digit, in upper case: "/m/qwki01x.so"
// becomes "qwki01x" and then "QWKI01". Digits behind the first dot do not count; a name without
// digits gives "".
std::string ModuleCodeOf(const std::string& FileName) {
    std::string name = FileNamePart(FileName);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    size_t last = name.find_last_of("0123456789");
    return last == std::string::npos ? std::string() : UpperCase(name.substr(0, last + 1));
}

// Builds the four-digit topic prefix from the fourth letter and the last two characters of the
// code: "QWKI01" gives "1" + "1" + "01" = "1101". On false, Prefix is left untouched.
bool HelpPrefixOf(const std::string& ProgramCode, std::string& Prefix, bool OlderGroups) {
    if (ProgramCode.size() < 4) return false;
    const char kind = UpperCase(ProgramCode.substr(3, 1))[0];
    const char* group = nullptr;
    switch (kind) {
        case 'I': group = "1"; break;
        case 'Q':
            // With the older groups a Q program has no prefix at all, so ShowHelp does nothing for
            // it.
            if (OlderGroups) return false;
            group = "1";
            break;
        case 'A': group = "6"; break;
        case 'M': group = "8"; break;
        default: return false;
    }
    Prefix = std::string(group) + (kind == 'I' || OlderGroups ? "1" : "4") + ProgramCode.substr(ProgramCode.size() - 2);
    return true;
}

// Appends the kind and characters 3 to 5 of the field name: "1101", '1' and "MB001" give
// "11011001". With DigitTest a name whose third character is no digit gives "", and the caller
// keeps its topic; without it a name of two characters or fewer gives just prefix and kind.
std::string FieldHelpTopic(const std::string& Prefix, char Kind, const std::string& FieldName, bool DigitTest) {
    if (DigitTest && (FieldName.size() < 3 || !IsDigit(FieldName[2]))) return {};
    return Prefix + Kind + (FieldName.size() > 2 ? FieldName.substr(2, 3) : std::string());
}

// A name without an extension counts as a program, as executables here usually have none; "x.so"
// does not. IsHosted rests on this.
bool IsProgramFileName(const std::string& FileName) {
    const std::string ext = ExtractFileExt(FileNamePart(FileName));
    return ext.empty() || SameText(ext, ".exe");
}

// The environment is read first and the arguments overwrite it, so an option wins over its
// variable and the last of several equal options wins.
TStandAloneIdentity StandAloneIdentity(const std::vector<std::string>& Arguments) {
    TStandAloneIdentity id;
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::string(v) : std::string();
    };
    id.User = env("QW_USER");
    id.Company = env("QW_COMPANY");
    id.Database = env("QW_DATABASE");
    for (size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& a = Arguments[i];
        for (auto [option, target] : {std::pair{"--user", &id.User}, {"--company", &id.Company},
                                      {"--database", &id.Database}}) {
            const std::string opt = option;
            // Takes the form "--user name". The next argument is consumed as it stands, even if it
            // begins with dashes; an option at the very end has no value and changes nothing.
            if (a == opt && i + 1 < Arguments.size()) {
                *target = Arguments[++i];
                break;
            }
            // Takes the form "--user=name". Here an empty value is accepted and clears what the
            // environment gave.
            if (a.rfind(opt + "=", 0) == 0) {
                *target = a.substr(opt.size() + 1);
                break;
            }
        }
    }
    // Without a database of its own the identity uses the company's name for it.
    if (id.Database.empty()) id.Database = id.Company;
    return id;
}

// Goes by the registered class names, not by the C++ type, so it covers both grid families; null
// gives false.
bool IsGridControl(const TComponent* Control) { return Control && IsGridClass(ClassInfoOfObject(Control)); }

// Starts with the control itself and climbs its parents, so a cell editor inside a grid also finds
// its grid.
TwwDBGrid* DataGridOf(TWinControl* Control) {
    for (TWinControl* c = Control; c; c = c->Parent())
        if (auto* grid = dynamic_cast<TwwDBGrid*>(c)) return grid;
    return nullptr;
}

// ---- the form -----------------------------------------------------------------------------------------

TfrmRadical::TfrmRadical(TComponent* owner) : TQWForm(owner) {
    // The shell's "properties" window of the module (Ctrl+Alt+V); a handler already there is kept.
    InstallFilePropertiesDialog();
}

// By now the derived parts of a screen are gone: virtual calls made from here reach no override
// below TfrmRadical.
TfrmRadical::~TfrmRadical() { BeforeDestruction(); }

// The order matters: the stand-alone open near the end needs the brokers and fills rights and
// settings, so brokers are created and the fields reset before it. Resetting later would wipe what
// the open has set.
void TfrmRadical::FormCreate(TObject* Sender) {
    TQWForm::FormCreate(Sender);
    if (!FBrokers) FBrokers = new TBrokers(this);
    LoadLanguageOnShow = false;  // the open sequence loads the packages itself
    // Nothing is allowed until the user's power data says so: a screen whose connection fails keeps none.
    Rights = TRightSet();
    FOperationFlags = kAllOperations;
    HostText.clear();
    FOpenMode = 0;
    // A hosted screen is not opened here. For a program of its own, IsHosted also fills
    // ModuleFileName, from which the open derives the program code.
    if (!IsHosted()) OpenStandAlone();
    // The platform's hint pauses (100 ms to show, 500 s to hide) have no per-program setting in Qt: tool
    // tips keep the style's timing.
    for (int i = 0; i < ComponentCount(); ++i) {
        // Clears the input method name on those components that publish it as writable; the others
        // are passed over.
        TComponent* c = Components(i);
        const TPropInfo* ime = GetPropInfo(c, "ImeName");
        if (ime && ime->IsWritable()) SetStrProp(c, "ImeName", "");
    }
    if (BuildFeatures().LookupWindowExchange) FLookupMode = lmOpen;
}

// Opens the screen without a host by building the same five-element array that Open expects.
// Failures caught here only set OpenFailed; the form still exists and FormPaint closes it after
// its first paint.
void TfrmRadical::OpenStandAlone() {
    try {
        const TStandAloneIdentity id = StandAloneIdentity(ProgramArguments());
        if (!id.Complete()) throw Exception(SNoStandAloneIdentity);
        FBrokers->WorkCenter = CreateOleObject(kWorkCenterClass);
        FBrokers->WorkCenter.Invoke("Connect");
        // Window 0 stands for "no host", so RepaintHostWindow does nothing. Open answers false
        // only for a malformed array; other failures arrive as exceptions.
        OpenFailed = !Open(OleVariant::ArrayOf({OleVariant(id.User), OleVariant(id.Company), OleVariant(id.Database),
                                                OleVariant(0), OleVariant(std::string())}));
    } catch (const EAbort&) {
        OpenFailed = true;  // the silent abort: whoever raised it has said why
    } catch (const std::exception& e) {
        MessageBox(e.what(), "Error!!", MB_OK | MB_ICONERROR);
        OpenFailed = true;
    }
}

bool TfrmRadical::IsHosted() {
    // Once a module name is known it decides alone, by its extension; the tests below serve only
    // the time before that.
    if (!ModuleFileName.empty()) return !IsProgramFileName(ModuleFileName);
    // The controller names the module only after creating the form; until then the code running inside
    // a module loaded by some program is what tells a hosted screen.
    const std::string program = ProgramFileName();
    const std::string image = ImageFileName();
    // The code lies in another image than the running program, so some program has loaded it. Both
    // paths must be known, otherwise an empty one would look like a difference.
    if (!image.empty() && !program.empty() && image != RealPath(program.c_str())) return true;
    // Covers code linked straight into such a program. The whole path is searched, so a folder
    // name with this text counts too.
    if (UpperCase(program).find("VEXLOR") != std::string::npos) return true;
    // Remembered so that later calls decide by this name and GetModuleCode has a file name to work
    // on.
    ModuleFileName = FileNamePart(program);
    return false;
}

// Runs the fixed open sequence. Params holds user, company, database, host window and an extra
// value, in this order. Each step uses what earlier ones set, so they cannot be swapped freely:
// identity before connecting, parameters before dates and caption, rights before SetupScreen.
bool TfrmRadical::Open(const OleVariant& Params) {
    Hide();
    TBrokers& b = *FBrokers;
    const OleVariant& p = Params.Deref();
    // Elements 0-4 are read below, so a shorter array is refused before any of them is touched.
    const bool complete = p.IsArray() && p.DimCount() == 1 && p.LowBound(1) <= 0 && p.HighBound(1) >= 4;
    // The close is only queued, so the caller still has a live form when it receives false.
    if (!complete) {
        b.ShowMessageByCode("E", "000038", {});
        PostClose();
        return false;
    }
    // Stand-alone, element 4 is not read and a new array takes its place.
    if (IsHosted())
        ExtraValue = p[4].Deref();
    else
        ExtraValue = OleVariant::CreateArray({{0, 0}, {0, 0}});

    try {
        ProductID = b.GetProductID();
    } catch (const std::exception&) {
        ProductID = 3;  // a host that cannot tell is the standard edition
    }

    InitSettings();

    // The brokers must hold user, company, database and program code before the services are
    // connected below.
    b.UserID = VarToStr(p[0].Deref());
    b.CompanyID = VarToStr(p[1].Deref());
    b.DatabaseName = VarToStr(p[2].Deref());
    std::string code;
    GetProgramCode(code);
    b.ProgramCode = UpperCase(code);

    b.ConnectServices();
    // SysParam is read from here on: ConnectData takes the date settings from it and the caption
    // its bracketed text.
    b.LoadSysParams();

    // Also sets the rights, so SetupScreen further down already sees what the user may do.
    ConnectData();

    ApplyScreenFonts();
    TranslateDataModule();

    std::string title, edition;
    b.GetProgramName(title);
    if (ProductID == 5) GetLangString("TfrmRadical", "sPublicVer", kPublicEditionDefault, false, edition);
    // With title "T" and parameter "X" this gives "T[X]"; for product 5 the edition text stands
    // between the two, while for other products it stays empty.
    SetCaption(title + edition + "[" + b.SysParam("QWK002") + "]");
    if (QwConverter) QwConverter->ConvertFormCaption(this);

    SetupScreen();

    HostWindow = static_cast<HWND>(p[3].Deref().AsInt64());

    std::string print;
    b.GetPrintProgram(print);
    // A blank answer leaves PrintProgram at the value it had, so a default set earlier survives.
    print = Trim(print);
    if (!print.empty()) PrintProgram = print;

    DatabaseName = b.DatabaseName;
    return true;
}

void TfrmRadical::InitSettings() {
    TVelmoraIniC config;
    ProfileFolder = config.ProfilePath;
    ClientIniFile = config.IniFileName;
    CreateGifBeforeSendOV = config.CreateGifBeforeSendOV;
    NoDatabasePrefix = false;
}

// Reads the date settings for every screen, but rights and SQL type only after the data module has
// connected. Without a data module, or when connecting fails, it returns early and Rights stays as
// FormCreate left it, empty.
void TfrmRadical::ConnectData() {
    TBrokers& b = *FBrokers;
    // A missing or non-numeric parameter counts as kind 1. PickDate distinguishes kinds above 3
    // from the rest.
    DateFormatKind = StrToIntDef(b.SysParam("SYS001"), 1);
    DateSeparator = b.SysParam("SYS002");
    if (!DataModule) return;
    DataModule->Brokers = FBrokers;
    if (!DataModule->ConnectServer()) return;
    b.UserGroup = b.UserInfo.Values("USER_GROUP");
    SetRights(b.UserInfo.Values("POWER_DATA"), b.UserInfo.Values("GROUP_LIST"), b.UserInfo.Values("EX_POWER"));
    DataModule->DateFormatKind = DateFormatKind;
    DataModule->DateSeparator = DateSeparator;
    SqlType = static_cast<uint8_t>(DataModule->AppServer.Invoke("WhatIs", {OleVariant("SQLTYPE")}).AsInteger());
}

// An empty power text is reported to the user but does not stop the open; the screen goes on with
// elements 15 to 29.
void TfrmRadical::SetRights(const std::string& PowerData, const std::string& AGroupList, const std::string& AExPower) {
    Rights = RightsFromPowerData(PowerData);
    GroupList = AGroupList;
    ExPower = AExPower;
    if (PowerData.empty()) FBrokers->ShowMessageByCode("E", "000004", {});
}

const TClassInfo* TfrmRadical::DataModuleClass() { return FindClass("TDataModule"); }

// The class is checked before it is used, because the static_cast below checks nothing at run
// time. The form owns the new module, and Notification clears the pointer when it goes.
TdmRadical* TfrmRadical::CreateScreenDataModule() {
    const TClassInfo* cls = DataModuleClass();
    if (!cls || !cls->InheritsFrom("TdmRadical"))
        throw EInvalidOperation(ClassName() + ": the data module class " + (cls ? cls->ClassName() : std::string("(none)")) +
                                " is not a TdmRadical");
    DataModule = static_cast<TdmRadical*>(cls->CreateComponent(this));
    return DataModule;
}

// Worked out anew on each call, so the code changes when ModuleFileName is set later.
void TfrmRadical::GetModuleCode(std::string& Code) const { Code = ModuleCodeOf(ModuleFileName); }

void TfrmRadical::GetProgramCode(std::string& Code) const { GetModuleCode(Code); }

// The window is created at the first call and reused until ScreenProgressClose, so repeated calls
// only change text and range.
void TfrmRadical::ScreenProgressShow(const std::string& Text, int Min, int Max) {
    if (!progressWindow_)
        progressWindow_.Reset(static_cast<TfrmShowStatus*>(GetClass("TfrmShowStatus")->CreateComponent(this)));
    progressWindow_->ShowProgress(Text, Min, Max);
}

void TfrmRadical::ScreenProgressStepIt() {
    if (progressWindow_) progressWindow_->StepIt();
}

void TfrmRadical::ScreenProgressClose() {
    if (!progressWindow_) return;
    // The reference is emptied before the window is closed: a progress call that arrives during
    // closing finds no window instead of one about to be freed.
    TfrmShowStatus* window = progressWindow_.Get();
    progressWindow_.Reset();
    window->CloseProgress();
    window->Free();
}

// A zero timer runs Done when control is back in the event loop, after the current command has
// returned. With the widget as context, Qt drops the call if the widget is destroyed first.
bool TfrmRadical::ScreenAfterCommand(std::function<void()> Done) {
    QTimer::singleShot(0, Widget(), std::move(Done));
    return true;
}

std::string TfrmRadical::ScreenProgramCode() const {
    std::string code;
    GetProgramCode(code);
    return UpperCase(code);
}

void TfrmRadical::ApplyScreenFonts() {
    ConvertOnce();
    LoadLanguage(true);
    // The icon, hint and menu fonts; an open tool tip is closed so that the next takes the new font.
    SetScreenFontCharset(DisplayConvertMode());
}

void TfrmRadical::TranslateDataModule() {
    if (!DataModule) return;
    DataModule->AttachTextConversion();
    LoadDerivedLangPackages(DataModule, true);
}

// ---- help -----------------------------------------------------------------------------------------------

void TfrmRadical::ShowHelp() {
    // Does nothing for program codes without a help prefix and when the work center is no
    // automation object.
    std::string code, prefix, topic;
    GetProgramCode(code);
    code = UpperCase(code);
    if (!HelpPrefixOf(code, prefix, !BuildFeatures().HelpTopicDigitTest)) return;
    GetHelpTopic(prefix, topic);
    OleVariant& center = FBrokers->WorkCenter;
    if (!center.Deref().IsDispatch()) return;
    // For "QWKI01" with no more precise topic the call carries "QWK" and "11010000".
    center.Invoke("CallHelp", {OleVariant::ArrayOf({OleVariant(code.substr(0, 3)), OleVariant(topic)})});
}

// Goes from general to precise, each step overwriting the last: the program's "0000" topic, the
// control's own help context, then the topic of its field. An inactive form or one without focus
// keeps the first.
void TfrmRadical::GetHelpTopic(const std::string& Prefix, std::string& Topic) {
    Topic = Prefix + "0000";
    TWinControl* active = ActiveControl();
    if (!Active() || !active) return;
    if (int64_t context = OrdinalProperty(active, "HelpContext")) Topic = IntToStr(static_cast<int>(context));
    // Inside a grid the selected column decides, with kind '2'. The return also applies without a
    // selected field, so the control's DataField is never consulted there.
    if (TwwDBGrid* grid = DataGridOf(active)) {
        if (TField* field = grid->SelectedField()) {
            std::string t = FieldHelpTopic(Prefix, '2', field->FieldName(), BuildFeatures().HelpTopicDigitTest);
            if (!t.empty()) Topic = t;
        }
        return;
    }
    const std::string dataField = Trim(TextProperty(active, "DataField"));
    if (dataField.empty()) return;
    auto* source = dynamic_cast<TDataSource*>(ObjectProperty(active, "DataSource"));
    // Only fields bound to the data set named cdsMain have topics of kind '1'; fields of other
    // data sets keep the topic found so far.
    if (!source || !source->DataSet() || !SameText(source->DataSet()->Name(), "cdsMain")) return;
    std::string t = FieldHelpTopic(Prefix, '1', dataField, BuildFeatures().HelpTopicDigitTest);
    if (!t.empty()) Topic = t;
}

// ---- keys and lookups ---------------------------------------------------------------------------------

void TfrmRadical::MoveFocusTo(TWinControl* Control) {
    // A control placed directly in a grid is left alone, and so is one that cannot take the focus.
    // The base handlers for F2, F3, F4 and F11 do no more than this.
    if (Control && !IsGridControl(Control->Parent()) && Control->CanFocus()) Control->SetFocus();
}

void TfrmRadical::HandleF2Key(WORD&, TWinControl* Control) { MoveFocusTo(Control); }
void TfrmRadical::HandleF3Key(WORD&, TWinControl* Control) { MoveFocusTo(Control); }
void TfrmRadical::HandleF4Key(WORD&, TWinControl* Control) { MoveFocusTo(Control); }
void TfrmRadical::HandleF11Key(WORD&, TWinControl* Control) { MoveFocusTo(Control); }

void TfrmRadical::FormKeyDown(TObject*, WORD& Key, TShiftState Shift) {
    switch (Key) {
        case VK_F1: ShowHelp(); break;
        case VK_F2:
            // Pressing F2 means opening the lookup window, so a mode left from elsewhere is put
            // back first; UMF2Key does the same.
            if (BuildFeatures().LookupWindowExchange) FLookupMode = lmOpen;
            HandleF2Key(Key, ActiveControl());
            break;
        case VK_F3: HandleF3Key(Key, ActiveControl()); break;
        case VK_F4: HandleF4Key(Key, ActiveControl()); break;
        case VK_F11: HandleF11Key(Key, ActiveControl()); break;
        case 'V':
            // Ctrl and Alt must be down and Shift up; other bits in the shift state are masked out
            // and do not matter.
            if ((Shift & (ssShift | ssCtrl | ssAlt)) == (ssCtrl | ssAlt)) ShowFileProperties();
            break;
        default: break;
    }
}

void TfrmRadical::FormKeyPress(TObject*, TKeyChar& Key) {
    if (Key != U'\r') return;
    TWinControl* active = ActiveControl();
    // A grid moves between its own cells on Enter.
    if (active && (IsGridControl(active) || IsGridControl(active->Parent()))) return;
    // Enter acts like Tab: zero parameters ask for the next control in tab order. Clearing the key
    // afterwards keeps the character from being handled as input as well.
    Perform(WM_NEXTDLGCTL, 0, 0);
    Key = 0;
}

// The leading colons reach the free function; without them the name would find this member.
void TfrmRadical::ShowFileProperties() { ::ShowFileProperties(ModuleFileName); }

// The message names its control, which need not be the active one. The key is a local value, so a
// change the handler makes to it goes nowhere.
void TfrmRadical::UMF2Key(TLookupMessage& Message) {
    if (BuildFeatures().LookupWindowExchange) FLookupMode = lmOpen;
    WORD key = VK_F2;
    HandleF2Key(key, Message.Control.Get());
}

void TfrmRadical::UMF3Key(TLookupMessage& Message) {
    WORD key = VK_F3;
    HandleF3Key(key, Message.Control.Get());
}

void TfrmRadical::UMF4Key(TLookupMessage& Message) {
    WORD key = VK_F4;
    HandleF4Key(key, Message.Control.Get());
}

void TfrmRadical::UMF11Key(TLookupMessage& Message) {
    WORD key = VK_F11;
    HandleF11Key(key, Message.Control.Get());
}

// Runs the control's ordinary F2 code while the mode tells it what a lookup should do. A sender
// that is no TWinControl reaches the handler as null.
void TfrmRadical::RunLookupInMode(TLookupMode Mode, TObject* Sender) {
    TLookupModeScope scope(FLookupMode, Mode);
    WORD key = VK_F2;
    HandleF2Key(key, dynamic_cast<TWinControl*>(Sender));
}

// Where the exchange is switched off the stored mode is ignored and lookups always count as
// opening.
int TfrmRadical::LookupMode() const { return BuildFeatures().LookupWindowExchange ? FLookupMode : int{lmOpen}; }

void TfrmRadical::SetLookupOpenParams(const OleVariant& params) {
    if (BuildFeatures().LookupWindowExchange) LookupOpenParams = params;
}

OleVariant TfrmRadical::LookupReturnValue() const {
    return BuildFeatures().LookupWindowExchange ? FLookupReturnValue : OleVariant();
}

void TfrmRadical::GetBaseClassParam(TObject* Sender, TInteraParam* Params) {
    // The handlers stay registered (registration runs before a build is chosen) but do nothing there.
    if (!BuildFeatures().LookupWindowExchange) return;
    // In this mode the broker stores the lookup's parameters instead of opening a window.
    LookupOpenParams = OleVariant();
    // The parameters were emptied just before, so a control whose F2 code runs no lookup gives an
    // empty value, not that of the previous control.
    RunLookupInMode(lmDescribe, Sender);
    if (!Params) return;
    Params->SetFF2OpenParam(LookupOpenParams);
    Params->DateFormatKind = DateFormatKind;
    Params->DateSeparator = DateSeparator;
    Params->FieldSetAVisible = Rights.Contains(32) || Rights.Contains(34);
    Params->FieldSetBVisible = Rights.Contains(33) || Rights.Contains(35);
    Params->FastInput = FastInputEnabled;
    // The two call-backs hold a reference that notices the form's end, as they may be kept longer
    // than the form; after that they leave the value unchanged.
    TComponentRef<TfrmRadical> self(this);
    Params->ConvertByDisplayMode = [self](OleVariant& value) {
        // Input and output are the same variable, so the conversion gets a copy as its input.
        if (TfrmRadical* f = self.Get()) f->ConvertByDisplayMode(OleVariant(value), value);
    };
    Params->ConvertByDataMode = [self](OleVariant& value) {
        if (TfrmRadical* f = self.Get()) f->ConvertByDataMode(OleVariant(value), value);
    };
    Params->Caption = Caption();
    GetUICodePage(Params->UICodePage);
}

void TfrmRadical::SetReturn(TObject* Sender, const OleVariant& Answer) {
    if (!BuildFeatures().LookupWindowExchange) return;
    // In this mode the broker answers the chosen value as the lookup's result, so the control's own F2
    // code writes it.
    FLookupReturnValue = Answer.Deref();
    // The answer has to be stored before this call, because the F2 code fetches it through
    // LookupReturnValue while it runs.
    RunLookupInMode(lmFinish, Sender);
}

// ---- pickers, data sources, tool bar, programs ------------------------------------------------------------

void TfrmRadical::PickDate(TField* Field) {
    if (!Field) return;
    // Zero means "no start date": an empty field, or text that YMDToDate turns into 0, makes the
    // picker start at today.
    TDateTime start = 0;
    if (Field->DataType() == TFieldType::ftDate || Field->DataType() == TFieldType::ftDateTime) {
        if (!Field->IsNull()) start = Field->AsDateTime();
    } else if (!Field->IsNull()) {
        start = YMDToDate(Field->AsString());
    }
    if (start == 0) start = Date();
    std::string chosen;
    FBrokers->ShowInputDay(DateFormatKind > 3, FormatDateTime("yyyymmdd", start), chosen);
    // An empty answer leaves the field as it was; PickPhrase keeps to the same rule.
    if (!chosen.empty()) Field->SetAsString(chosen);
}

void TfrmRadical::PickPhrase(TField* Field) {
    if (!Field) return;
    std::string chosen;
    FBrokers->GetPhrase(Field->AsString(), chosen);
    if (!chosen.empty()) SetFieldText(Field, chosen, true);
}

// Rebinds the form's components from a data source of the same name, ignoring case, to the given
// one. Components bound to a differently named source, or already to this one, are untouched.
void TfrmRadical::ReplaceDataSource(TDataSource* Source) {
    if (!Source) return;
    for (int i = 0; i < ComponentCount(); ++i) {
        TComponent* c = Components(i);
        auto* current = dynamic_cast<TDataSource*>(ObjectProperty(c, "DataSource"));
        if (current && current != Source && SameText(current->Name(), Source->Name()))
            SetObjectProp(c, "DataSource", Source);
    }
}

// Packs the visible buttons from the left without gaps: widths 20 and 30 with a hidden button
// between them end up at 0 and 20.
void TfrmRadical::ArrangeToolBar(TToolBar* ToolBar) {
    if (!ToolBar) return;
    int left = 0;
    for (int i = 0; i < ToolBar->ButtonCount(); ++i) {
        TToolButton* button = ToolBar->Buttons(i);
        if (!button || !button->Visible()) continue;
        button->SetLeft(left);
        left += button->Width();
    }
}

int TfrmRadical::RunProgram(const std::string& ProgramCode, const std::string& Parameter) {
    // Required by the broker's call but dropped afterwards; callers see only the returned number.
    OleVariant result;
    return FBrokers->RunProgram(ProgramCode, OleVariant(Parameter),
                                OleVariant::ArrayOf({OleVariant(0), OleVariant(0), OleVariant()}), result, true);
}

void TfrmRadical::GetProgramTitle(const std::string& ProgramCode, std::string& Title) {
    FBrokers->GetProgramTitle(ProgramCode, Title);
}

// ---- conversions --------------------------------------------------------------------------------------------

void TfrmRadical::ConvertVariant(int Mode, const OleVariant& Value, OleVariant& Result) const {
    // Without a converter the value passes through unchanged; the three conversions below keep the
    // same rule, so callers need no test.
    Result = QwConverter ? QwConverter->ConvertVariant(static_cast<TCodePageMode>(Mode), Value) : Value;
}

void TfrmRadical::ConvertByDataMode(const OleVariant& Value, OleVariant& Result) const {
    Result = QwConverter ? QwConverter->ConvertByDataMode(Value) : Value;
}

void TfrmRadical::ConvertByDisplayMode(const OleVariant& Value, OleVariant& Result) const {
    Result = QwConverter ? QwConverter->ConvertByDisplayMode(Value) : Value;
}

void TfrmRadical::RevertByDisplayMode(const OleVariant& Value, OleVariant& Result) const {
    Result = QwConverter ? QwConverter->RevertByDisplayMode(Value) : Value;
}

std::string TfrmRadical::UICodePage() const {
    // Used as it stands when there is no converter; otherwise GetUICodePage may replace it.
    std::string cp = "936";
    if (QwConverter) GetUICodePage(cp);
    return cp;
}

std::string TfrmRadical::ConvertText(const std::string& text, int mode) const {
    OleVariant result;
    ConvertVariant(mode, OleVariant(text), result);
    return result.AsString();
}

// ---- show, paint, close, destroy ----------------------------------------------------------------------------

void TfrmRadical::FormShow(TObject* Sender) {
    TQWForm::FormShow(Sender);
    // Restored first, so that AfterShow and the raising work on a window of normal state.
    if (WindowState() == wsMinimized) SetWindowState(wsNormal);
    AfterShow();
    BringFormToTop();
}

void TfrmRadical::BringFormToTop() {
    if (QMainWindow* w = Window()) {
        w->raise();
        w->activateWindow();
    }
}

void TfrmRadical::FormResize(TObject*) { RepaintHostWindow(); }

void TfrmRadical::RepaintHostWindow() {
    if (HostWindow == 0) return;
    // A host window of this program is repainted; one of another image names nothing here.
    if (TWinControl* host = FindControl(HostWindow)) host->Repaint();
}

bool TfrmRadical::QtEvent(QObject* watched, QEvent* event) {
    // For the client area the ordinary painting runs first and OnPaint draws on top of it.
    // Answering true ends the event here; letting it go on would paint the area again over that
    // drawing.
    if (event->type() == QEvent::Paint && watched == ClientWidget()) {
        // QObject::event skips the event filters, so the area paints itself without coming back here.
        static_cast<QObject*>(watched)->event(event);
        if (OnPaint) OnPaint(this);
        return true;
    }
    bool consumed = TQWForm::QtEvent(watched, event);
    // Moving the form can uncover parts of the host window, so that is repainted, but only after
    // the base class has handled the event.
    if (watched == Widget() && event->type() == QEvent::Move) RepaintHostWindow();
    return consumed;
}

void TfrmRadical::FormPaint(TObject*) {
    // Closed after the paint, not inside it.
    if (OpenFailed) PostClose();
}

void TfrmRadical::PostClose() {
    // The close runs later from the event loop, when the form may be gone or already being
    // destroyed; the reference and the test inside cover both, so several queued closes do no
    // harm.
    TComponentRef<TfrmRadical> self(this);
    QTimer::singleShot(0, Window(), [self] {
        QwGuard([&] {
            if (TfrmRadical* form = self.Get(); form && !form->IsDestroying()) form->Close();
        });
    });
}

void TfrmRadical::FormClose(TObject*, TCloseAction&) {
    // Also run twice on one form (a modal run closes it again); disconnecting twice is harmless.
    if (!DataModule) return;
    // Only open connections are closed, which is what lets a second run pass without effect.
    if (DataModule->MIDAS.Connected()) DataModule->MIDAS.Close();
    if (BuildFeatures().LookupDataConnection && DataModule->scLookUpData.Connected()) DataModule->scLookUpData.Close();
}

void TfrmRadical::FormDestroy(TObject*) {
    // Deleting null does nothing, and the pointer is cleared so that a second run does not delete
    // the object twice.
    delete OwnedObject;
    OwnedObject = nullptr;
}

// Clears the pointers to components that are being removed; FormClose and others test DataModule
// for null and would otherwise reach a destroyed object.
void TfrmRadical::Notification(TComponent* component, TOperation operation) {
    TQWForm::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    if (component == DataModule) DataModule = nullptr;
    if (component == FBrokers) FBrokers = nullptr;
}

TFormEventHooks TfrmRadical::ExchangeEventHooks(const TFormEventHooks& hooks) { return ExchangeFormEvents(*this, hooks); }

// The strings are the names by which handlers are found at run time. Renaming a method leaves them
// valid, while changing a string breaks whatever looks it up.
QW_REGISTER_CLASS(TfrmRadical, TQWForm) {
    c.Event("OnPaint", &TfrmRadical::OnPaint);
    c.Handler("FormCreate", &TfrmRadical::FormCreate);
    c.Handler("FormShow", &TfrmRadical::FormShow);
    c.Handler("FormResize", &TfrmRadical::FormResize);
    c.Handler("FormPaint", &TfrmRadical::FormPaint);
    c.Handler("FormClose", &TfrmRadical::FormClose);
    c.Handler("FormDestroy", &TfrmRadical::FormDestroy);
    c.Handler("FormKeyDown", &TfrmRadical::FormKeyDown);
    c.Handler("FormKeyPress", &TfrmRadical::FormKeyPress);
    // The lookup window finds these two by name while it is open.
    c.Handler("GetBaseClassParam", &TfrmRadical::GetBaseClassParam);
    c.Handler("SetReturn", &TfrmRadical::SetReturn);
}
