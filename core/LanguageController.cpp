// Language folders, message lookups and attribute paths of the language packages.
#include "core/LanguageController.h"

#include <charconv>

#include "platform/rtl/Format.h"

#include "core/LangCommon.h"
#include "core/LibXml.h"
#include "core/VelmoraINI.h"
#include "platform/classes/Collection.h"
#include "platform/classes/StringList.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"

std::string LanguageCodeOf(const std::string& codePage) {
    static const char* const kCodes[][2] = {{"936", "CHS"}, {"950", "CHT"}, {"437", "ENG"}};
    for (const auto& c : kCodes)
        if (codePage == c[0]) return c[1];
    // The empty result doubles as the signal for "no packages": LangFolderFor tests it before it
    // builds a path.
    return "";
}

std::string LangFolderFor(const std::string& rootPath, const std::string& uiCodePage) {
    std::string code = LanguageCodeOf(uiCodePage);
    // Without the test on the code, an unknown code page would probe the MultiLanguage folder
    // itself with an empty last segment, and that folder may well exist.
    if (code.empty() || rootPath.empty()) return "";
    // Root "/app" and code page "936" lead to "/app/MultiLanguage/CHS/". The slash at the end lets
    // callers append a file name directly.
    std::string folder = IncludeTrailingPathDelimiter(NormalizePath(rootPath)) + "MultiLanguage/" + code + "/";
    return DirectoryExists(folder) ? folder : "";
}

std::string GetLangFolder(bool isServer) {
    // Whatever reading the configuration raises passes through here. GetLangMessage turns it into
    // the default text; SetLangPackageName lets it reach its caller.
    if (isServer) {
        TVelmoraIniS ini;
        return LangFolderFor(ini.RootPath, ini.UICodePage);
    }
    TVelmoraIniC ini;
    return LangFolderFor(ini.RootPath, ini.UICodePage);
}

void ReadLngMessage(const std::string& fileName, const std::string& key, const std::string& defaultText,
                    std::string& text) {
    // Set first, so that the early returns below need no assignment of their own.
    text = defaultText;
    try {
        if (fileName.empty() || key.empty() || !FileExists(fileName)) return;
        // A new document is loaded on every call and dropped at the end, so fetching many messages
        // this way loads the file as many times.
        TXmlDocument doc;
        if (!doc.Load(fileName)) return;
        // The key is compared with each tag while walking, never pasted into an XPath text.
        pugi::xml_node node = FindFirstElement(doc.DocumentElement(), key);
        if (!node) return;
        pugi::xml_attribute msg = node.attribute("Msg");
        // Tests that the attribute exists, not that it has content: Msg="" answers an empty text
        // and not the default.
        if (!msg) return;
        text = msg.value();
    } catch (...) {
        // Never raises: a package that cannot be read gives the default.
        text = defaultText;
    }
}

void GetLangMessage(bool isServer, const std::string& packageName, const std::string& key,
                    const std::string& defaultText, std::string& text) {
    std::string folder;
    try {
        folder = GetLangFolder(isServer);
    } catch (...) {
        folder.clear();  // an unreadable configuration means no packages
    }
    if (folder.empty() || packageName.empty()) {
        text = defaultText;
        return;
    }
    ReadLngMessage(folder + SanitizeFileNameComponent(packageName) + ".Lng", key, defaultText, text);
}

// ---- the server's and the connection's texts ----------------------------------------------------

namespace {

struct TServerText {
    const char* key;
    const char* english[2];  // what the server or the connection raises ("%s" a variable part); one may be null
    const char* chs;
    const char* cht;
    const char* eng;
};

constexpr TServerText kServerTexts[] = {
    {"sRecordChanged", {"record changed or deleted by another user", nullptr},
     "资料已被其他使用者修改或删除,请重新查询!", "資料已被其他使用者修改或刪除,請重新查詢!",
     "The record was changed or deleted by another user; read it again."},
    {"sConnectionClosed", {"connection closed", nullptr}, "与应用服务器的连接已中断!", "與應用伺服器的連線已中斷!",
     "The connection to the application server was closed."},
    {"sConnectionFailed", {"connection failed: %s", nullptr}, "与应用服务器的连接出错: %s", "與應用伺服器的連線出錯: %s",
     "The connection to the application server failed: %s"},
    {"sConnectionTimeout", {"timed out waiting for the application server connection", nullptr},
     "等待应用服务器回应超时!", "等待應用伺服器回應逾時!", "The application server did not answer in time."},
    {"sNotConnected", {"not connected to the application server", "MIDAS: not connected to the application server"},
     "未连接到应用服务器!", "未連接到應用伺服器!", "Not connected to the application server."},
    {"sCannotConnect", {"cannot connect to the application server %s: %s", nullptr}, "无法连接到应用服务器 %s: %s",
     "無法連接到應用伺服器 %s: %s", "Cannot connect to the application server %s: %s"},
    {"sConditionRefused", {"condition not accepted: %s at position %s", nullptr}, "查询条件不被接受: %s (位置 %s)",
     "查詢條件不被接受: %s (位置 %s)", "Condition not accepted: %s at position %s"},
    {"sStatementRefused", {"statement not accepted: %s at position %s", nullptr}, "SQL 语句不被接受: %s (位置 %s)",
     "SQL 語句不被接受: %s (位置 %s)", "Statement not accepted: %s at position %s"},
    // Rows still to come of a query made before the connection was made again.
    {"sCursorGone", {"no open cursor %s of provider %s on this connection", nullptr},
     "查询结果已随旧的连接失效,请重新查询!", "查詢結果已隨舊的連線失效,請重新查詢!",
     "The query's results went with the old connection to the application server; query again."},
    // The client's own, when a lost connection is made again.
    {"sReconnectFailed", {nullptr, nullptr}, "与应用服务器的连接已中断,重新连接失败: %s",
     "與應用伺服器的連線已中斷,重新連接失敗: %s",
     "The connection to the application server was lost and could not be made again: %s"},
    {"sSessionRefused", {nullptr, nullptr}, "应用服务器拒绝了重新连接 (%s)!", "應用伺服器拒絕了重新連接 (%s)!",
     "The application server refused the new connection (%s)."},
};

// Whether text is pattern with each "%s" standing for some text; parts get those texts. A "%s" runs to
// the last place where the literal after it occurs, so the trailing parts (a position, a system reason)
// are the ones kept whole.
bool MatchServerText(std::string_view pattern, std::string_view text, std::vector<std::string>& parts) {
    std::vector<std::string_view> literals;
    for (size_t from = 0;;) {
        size_t at = pattern.find("%s", from);
        literals.push_back(pattern.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) break;
        from = at + 2;
    }
    if (text.substr(0, literals[0].size()) != literals[0]) return false;
    size_t pos = literals[0].size();
    for (size_t i = 1; i < literals.size(); ++i) {
        const std::string_view literal = literals[i];
        size_t end;
        if (i + 1 == literals.size()) {
            if (text.size() < pos + literal.size() || text.substr(text.size() - literal.size()) != literal) return false;
            end = text.size() - literal.size();
        } else {
            end = text.rfind(literal);
            if (end == std::string_view::npos || end < pos) return false;
        }
        parts.emplace_back(text.substr(pos, end - pos));
        pos = end + literal.size();
    }
    return pos == text.size();
}

std::string LocalServerText(const TServerText& entry, const std::string& language, const std::vector<std::string>& parts) {
    const char* builtIn = language == "CHS" ? entry.chs : language == "CHT" ? entry.cht : entry.eng;
    std::vector<TVarRec> args(parts.begin(), parts.end());
    std::string packaged;
    GetLangMessage(false, "TdmRadical", entry.key, builtIn, packaged);
    try {
        return Format(packaged, args);
    } catch (const Exception&) {
        // A package text whose placeholders do not fit the parts: the built-in one says it instead.
        return Format(builtIn, args);
    }
}

}  // namespace

std::string ServerMessageText(const std::string& text, const std::string& uiCodePage) {
    const std::string language = LanguageCodeOf(uiCodePage);
    if (language.empty()) return text;
    for (const TServerText& entry : kServerTexts)
        for (const char* english : entry.english) {
            std::vector<std::string> parts;
            if (english && MatchServerText(english, text, parts)) return LocalServerText(entry, language, parts);
        }
    return text;
}

std::string ServerMessageByKey(const std::string& key, const std::string& uiCodePage, const std::vector<std::string>& args) {
    std::string language = LanguageCodeOf(uiCodePage);
    if (language.empty()) language = "ENG";
    for (const TServerText& entry : kServerTexts)
        if (key == entry.key) return LocalServerText(entry, language, args);
    throw EInvalidOperation("no connection text " + key);
}

// ---- attribute paths ----------------------------------------------------------------------------

namespace {

// "Items_12" -> ("Items", 12); false when there is no "_" or the index is no decimal number.
bool SplitIndexed(std::string_view segment, std::string& name, int& index, bool& hasUnderscore) {
    // The last underscore splits, so "My_Items_3" gives "My_Items" and 3.
    size_t u = segment.rfind('_');
    hasUnderscore = u != std::string_view::npos;
    // hasUnderscore is set before this return so that ParseLangPath can tell a plain name, which
    // is a property step, from a malformed index, which stops the walk.
    if (!hasUnderscore) return false;
    name = std::string(segment.substr(0, u));
    std::string_view digits = segment.substr(u + 1);
    if (digits.empty()) return false;
    int n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // from_chars accepts a minus sign and stops quietly at the first foreign character, hence the
    // tests on n and end: "Items_-1" and "Items_3x" both fail, as does a number too large for int.
    // Leading zeros pass, so "Items_007" means 7.
    if (ec != std::errc() || end != digits.data() + digits.size() || n < 0) return false;
    index = n;
    return true;
}

bool IsComboBox(const TComponent* component) {
    // Decided by class names in the type information, so no combo box type has to be known to this
    // unit. An object without class information counts as no combo box.
    const TClassInfo* cls = ClassInfoOfObject(component);
    return cls && (cls->InheritsFrom("TCustomComboBox") || cls->InheritsFrom("TComboBox"));
}

// A combo box keeps its selection while its items are translated. Items that shrank below the
// selection leave the box as it is.
template <class Work>
void KeepingItemIndex(TComponent* component, Work work) {
    bool has = GetPropInfo(component, "ItemIndex") != nullptr;
    int64_t index = has ? GetOrdProp(component, "ItemIndex") : -1;
    work();
    if (!has) return;
    try {
        // Written back even if the index looks unchanged, because replacing items can reset the
        // selection of a box.
        SetOrdProp(component, "ItemIndex", index);
    } catch (const std::exception&) {
        // the selection is gone with its item
    }
}

}  // namespace

// Splits at the dots and classifies what stands before the last segment. "Columns_1.Title.Caption"
// becomes an Indexed step (Columns, 1), a Property step Title and the property Caption. Nothing is
// looked up here, so a name without meaning still parses.
TLangPath ParseLangPath(std::string_view attributeName) {
    TLangPath path;
    std::vector<std::string> segments;
    size_t start = 0;
    // Pushes at least one segment, even for an empty name, which is what makes segments.back()
    // below valid.
    for (;;) {
        size_t dot = attributeName.find('.', start);
        segments.push_back(Trim(attributeName.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        TLangPathStep step;
        std::string name;
        int index = -1;
        bool underscore = false;
        bool indexed = SplitIndexed(segments[i], name, index, underscore);
        if (!underscore) {
            step.kind = TLangPathStep::Property;
            step.name = segments[i];
        } else if (indexed && (SameText(name, "Items") || SameText(name, "Columns"))) {
            // The names were compared without regard to case, and the spelling of the package is
            // kept. "Rows_2" has a good index but a name outside the two, so it becomes a Stop.
            step.kind = TLangPathStep::Indexed;
            step.name = name;
            step.index = index;
        } else {
            step.kind = TLangPathStep::Stop;
            step.name = segments[i];
        }
        path.steps.push_back(step);
    }
    path.property = segments.back();
    std::string name;
    int index = -1;
    bool underscore = false;
    // Done whatever the steps were: "Font.Lines_2" gives tailProperty "Lines" and tailIndex 2,
    // while lineIndex stays -1 because there are two segments.
    if (SplitIndexed(segments.back(), name, index, underscore)) {
        path.tailProperty = name;
        path.tailIndex = index;
        if (segments.size() == 1) {
            path.lineProperty = name;
            path.lineIndex = index;
        }
    }
    return path;
}

void ApplyLangAttribute(TComponent* component, const std::string& name, const std::string& value) {
    if (!component) return;
    try {
        TLangPath path = ParseLangPath(name);
        TObject* target = component;
        for (const TLangPathStep& step : path.steps) {
            // Stopping does not discard the attribute: the last segment is still applied to the
            // object reached so far. "Foo_1.Caption" therefore sets Caption on the component
            // itself.
            if (step.kind == TLangPathStep::Stop) break;
            TObject* next = GetObjectProperty(target, step.name);
            if (step.kind == TLangPathStep::Indexed) {
                // An index beyond the count leaves the walk where it is.
                auto* collection = dynamic_cast<TCollection*>(next);
                // The lower bound needs no test, since SplitIndexed refuses negative numbers.
                // After an index beyond the count the remaining steps go on from the same object.
                if (collection && step.index < collection->Count()) target = collection->Items(step.index);
                continue;
            }
            // A missing object property ends the walk like a Stop, with target left at the last
            // object that was found.
            if (!next) break;
            target = next;
        }
        // Lines are addressed only on the component itself, not on an object the path stepped
        // into. If the property is no string list, control falls through and the whole segment,
        // such as "Items_3", is tried as a property name.
        if (target == component && path.tailIndex >= 0) {
            auto* lines = dynamic_cast<TStrings*>(GetObjectProperty(component, path.tailProperty));
            if (lines) {
                auto setLine = [&] {
                    while (lines->Count() <= path.tailIndex) lines->Add("");
                    lines->SetStrings(path.tailIndex, value);
                };
                // Needed here as well as in TCustomComboBoxRead, because this function can be
                // called for a single attribute without a reader.
                if (IsComboBox(component))
                    KeepingItemIndex(component, setLine);
                else
                    setLine();
                return;
            }
        }
        // A read-only or unknown last property sets nothing; colour and cursor names become numbers.
        SetPropertyPath(target, path.property, OleVariant(value));
    } catch (const std::exception&) {
        // The property could not take the text: packages are applied on a best-effort basis.
    }
}

// ---- readers ------------------------------------------------------------------------------------

void TComponentRead::ApplyAttribute(const pugi::xml_attribute& attribute) {
    // Both ReadAttribute forms end here, so an override of this method sees every attribute that
    // is read, by index or by name.
    ApplyLangAttribute(component_, attribute.name(), attribute.value());
}

void TComponentRead::ReadAttribute(int index) {
    int i = 0;
    // Attributes are reached by walking, so the position is counted by hand. An index outside the
    // range applies nothing.
    for (pugi::xml_attribute a : node_.attributes())
        if (i++ == index) {
            ApplyAttribute(a);
            return;
        }
}

void TComponentRead::ReadAttribute(const std::string& name) {
    // A missing attribute is a null handle that tests false, so an unknown name is skipped.
    if (pugi::xml_attribute a = node_.attribute(name.c_str())) ApplyAttribute(a);
}

void TComponentRead::ReadAll() {
    int count = static_cast<int>(std::distance(node_.attributes_begin(), node_.attributes_end()));
    for (int i = 0; i < count; ++i) ReadAttribute(i);
}

void TCustomComboBoxRead::ReadAll() {
    // Saves the selection once around the whole element, on top of the saving done per line. An
    // ItemIndex attribute in the package is therefore overwritten by the saved index at the end.
    KeepingItemIndex(GetComponent(), [this] { TComponentRead::ReadAll(); });
}

std::unique_ptr<TComponentRead> TReaderFactory::CreateReader(TComponent* component, pugi::xml_node node) {
    const TClassInfo* cls = ClassInfoOfObject(component);
    // Asked before the general combo box test, so a class that meets both conditions gets the more
    // specific reader.
    if (cls && cls->InheritsFrom("TwwDBCustomComboBox")) return std::make_unique<TwwDBCustomComboBoxRead>(component, node);
    if (IsComboBox(component)) return std::make_unique<TCustomComboBoxRead>(component, node);
    return std::make_unique<TComponentRead>(component, node);
}

TLangReader::TLangReader(const TXmlDocument* document, const TStrings* excludeControls, TLangLoadEvent before,
                         TLangLoadEvent after)
    : BeforeLoadComponent(std::move(before)), AfterLoadComponent(std::move(after)), document_(document) {
    // The reader works on its own copy of the names; TLanguageController::ExcludeChanged refreshes
    // it. The document, in contrast, is only borrowed and must outlive the reader.
    if (excludeControls) ExcludeControls.Assign(excludeControls);
}

void TLangReader::DoBeforeLoadComponent(TComponent* component, pugi::xml_node node) {
    if (BeforeLoadComponent) BeforeLoadComponent(this, component, node);
}

void TLangReader::DoAfterLoadComponent(TComponent* component, pugi::xml_node node) {
    if (AfterLoadComponent) AfterLoadComponent(this, component, node);
}

bool TLangReader::Excluded(const std::string& name) const {
    // Case and surrounding blanks are ignored on both sides, so " btnok " in the list excludes
    // btnOK.
    for (int i = 0; i < ExcludeControls.Count(); ++i)
        if (SameText(Trim(ExcludeControls.Strings(i)), Trim(name))) return true;
    return false;
}

void TLangReader::Read(TComponent* component, pugi::xml_node node) {
    // The handler runs while the component still has its old values. If it raises, nothing is read
    // and the exception ends the whole walk.
    DoBeforeLoadComponent(component, node);
    TReaderFactory::CreateReader(component, node)->ReadAll();
    DoAfterLoadComponent(component, node);
}

void TLangReader::ReadComponent(TComponent* component) {
    if (!component || !document_) return;
    pugi::xml_node root = document_->DocumentElement();
    const TClassInfo* cls = ClassInfoOfObject(component);
    // Comes before the lookup by name, so for a form with an element of its own name the values of
    // that element are applied later and win.
    if (cls && (cls->InheritsFrom("TCustomForm") || cls->InheritsFrom("TDataModule")) && root) Read(component, root);
    // Exclusion covers just this lookup: an excluded form still takes the document element, and
    // the components owned by an excluded one are still visited below.
    if (!component->Name().empty() && !Excluded(component->Name())) {
        if (pugi::xml_node node = FindFirstElement(root, component->Name())) Read(component, node);
    }
    for (int i = 0; i < component->ComponentCount(); ++i) ReadComponent(component->Components(i));
}

// ---- controllers --------------------------------------------------------------------------------

TLanguageController::TLanguageController(TComponent* owner) : TComponent(owner) {
    xmlLines_.OnChange = TNotifyEvent(this, &TLanguageController::XmlLinesChanged);
    excludeControls_.OnChange = TNotifyEvent(this, &TLanguageController::ExcludeChanged);
}

// Close is not called, so no close events fire on destruction. Members die in reverse order of
// declaration, which releases reader_ before the document_ it points into.
TLanguageController::~TLanguageController() { Destroying(); }

bool TLanguageController::Active() const { return document_ && document_->DocumentElement(); }

void TLanguageController::SetActive(bool value) {
    // Properties may still be arriving, the source of the document among them, so opening now
    // could be too early.
    if (IsLoading()) {
        streamedActive_ = value;
        return;
    }
    // Setting true on an open controller does not reload; it has to be closed first.
    if (value == Active()) return;
    if (value) Open();
    else Close();
}

void TLanguageController::Loaded() {
    // The base call must come first: as long as IsLoading answers true, SetActive would merely
    // store the value again.
    TComponent::Loaded();
    if (streamedActive_) SetActive(true);
}

void TLanguageController::Open() {
    // The source is chosen after this event, so a BeforeOpen handler can still set the file name
    // or the XML lines.
    DoBeforeOpen();
    // The reader goes first because it holds a plain pointer to the document.
    reader_.reset();
    document_.reset();
    // Kept local until parsing has succeeded. After a failure document_ stays empty, Active
    // answers false and AfterOpen does not fire.
    auto doc = std::make_unique<TXmlDocument>();
    bool ok;
    if (xmlLines_.Count() > 0) {
        ok = doc->LoadXml(xmlLines_.Text());
    } else if (fileName_.empty()) {
        throw LanguageControllerError(Format("Cannot Find File %s!", {fileName_}));
    } else {
        ok = doc->Load(fileName_);
    }
    if (!ok || !doc->DocumentElement()) throw LanguageControllerError(doc->ParseError());
    document_ = std::move(doc);
    // The load events are handed over at this point; handlers assigned to the controller later
    // take effect with the next Open.
    reader_ = std::make_unique<TLangReader>(document_.get(), &excludeControls_, BeforeLoadComponent, AfterLoadComponent);
    DoAfterOpen();
}

void TLanguageController::Close() {
    // BeforeClose handlers still find the document loaded, AfterClose handlers no longer do.
    DoBeforeClose();
    reader_.reset();
    document_.reset();
    DoAfterClose();
}

void TLanguageController::SetFileName(const std::string& name) {
    if (name == fileName_) return;
    fileName_ = name;
    // Marks the clearing as our own, so that XmlLinesChanged does not take it for an edit and wipe
    // the file name just stored.
    settingText_ = true;
    xmlLines_.Clear();
    settingText_ = false;
    // Closes without reopening: the new file is loaded when Active is next set to true.
    if (Active()) Close();
}

void TLanguageController::XmlLinesChanged(TObject*) {
    if (settingText_ || IsLoading() || xmlLines_.Count() == 0) return;
    // Cleared directly, since SetFileName would empty the very lines that were just entered.
    fileName_.clear();
    if (Active()) Close();
}

void TLanguageController::ExcludeChanged(TObject*) {
    // Without a reader there is nothing to update, as Open passes the current list to the new one.
    if (reader_) reader_->ExcludeControls.Assign(&excludeControls_);
}

TLangReader* TLanguageController::GetReader() const {
    if (!Active() || !reader_) throw LanguageControllerError("No active LanguageController!");
    // The controller keeps ownership; the pointer is valid until the next Open or Close, and
    // setting another file name can cause the latter.
    return reader_.get();
}

void TLanguageController::DoAfterClose() {
    if (AfterClose) AfterClose(this);
}
void TLanguageController::DoAfterOpen() {
    if (AfterOpen) AfterOpen(this);
}
void TLanguageController::DoBeforeClose() {
    if (BeforeClose) BeforeClose(this);
}
void TLanguageController::DoBeforeOpen() {
    if (BeforeOpen) BeforeOpen(this);
}
void TLanguageController::DoAfterLoadComponent(TComponent* component, pugi::xml_node node) {
    if (AfterLoadComponent) AfterLoadComponent(this, component, node);
}
void TLanguageController::DoBeforeLoadComponent(TComponent* component, pugi::xml_node node) {
    if (BeforeLoadComponent) BeforeLoadComponent(this, component, node);
}

void TQwLangController::SetLangPackageName(const std::string& name) {
    // The same name again still looks for the folder while nothing is open: it may have appeared since.
    if (name == packageName_ && Active()) return;
    packageName_ = name;
    // The design type is read at this moment, so changing DesignType afterwards does not move the
    // file until a package name is set again.
    std::string folder = GetLangFolder(designType_ == dtServer);
    // An empty name goes through SetFileName too, so a package opened from a file before is closed
    // and not left showing.
    SetFileName(folder.empty() || name.empty() ? std::string() : folder + SanitizeFileNameComponent(name) + ".Lng");
}

QW_REGISTER_CLASS(TLanguageController, TComponent) {
    c.Property("Active", &TLanguageController::Active, &TLanguageController::SetActive);
    // The getter hands out the controller's own list, hence the const_cast. The setter assigns the
    // contents, which fires ExcludeChanged, and does not adopt the list passed in.
    c.Property("ExcludeControls", [](const TLanguageController& x) { return const_cast<TLanguageController&>(x).ExcludeControls(); },
               [](TLanguageController& x, TStrings* v) { x.SetExcludeControls(v); });
    c.Event("AfterClose", &TLanguageController::AfterClose);
    c.Event("AfterOpen", &TLanguageController::AfterOpen);
    c.Event("BeforeClose", &TLanguageController::BeforeClose);
    c.Event("BeforeOpen", &TLanguageController::BeforeOpen);
    c.Event("AfterLoadComponent", &TLanguageController::AfterLoadComponent);
    c.Event("BeforeLoadComponent", &TLanguageController::BeforeLoadComponent);
}

QW_REGISTER_CLASS(TQwLangController, TLanguageController) {
    c.Property("LangPackageName", [](const TQwLangController& x) { return x.LangPackageName(); },
               [](TQwLangController& x, std::string v) { x.SetLangPackageName(v); });
    c.Property("DesignType", &TQwLangController::DesignType, &TQwLangController::SetDesignType);
}
