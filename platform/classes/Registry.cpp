// The registry stand-in: a hive of keys and values parsed from our own text file (the INI line
// syntax), read afresh on every open so that each snapshot sees the file as it is.
#include "platform/classes/Registry.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/classes/IniFiles.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Keeps keys and values in memory as a flat list that is searched ignoring case, and converts that
// list from and to INI-style text. A registry object picks its hive on opening: its own, else an
// override, else a fresh parse of the file. It then works on that hive and the full path of the
// open key until it is closed or opened again. Writes need a key opened through OpenKey, and each
// change to a file-backed hive writes the whole file at once. The mutex covers the choice of
// override, not the contents of a hive.
std::mutex overrideMutex;
std::shared_ptr<TRegistryHive> hiveOverride;
// Hives of the live scope guards, the newest last; each guard removes its own entry, so guards may end
// in any order.
std::vector<std::pair<const void*, std::shared_ptr<TRegistryHive>>> guardHives;

// Returns a counted reference taken under the lock, so the hive stays alive for the caller even if
// its guard ends meanwhile. The plain override counts only while no guard is live; null means the
// file.
std::shared_ptr<TRegistryHive> CurrentOverride() {
    std::lock_guard<std::mutex> lock(overrideMutex);
    return guardHives.empty() ? hiveOverride : guardHives.back().second;
}

const char* RootName(HKEY root) {
    switch (root) {
        case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
        case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
        case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
        case HKEY_USERS: return "HKEY_USERS";
        default: throw ERegistryException("Invalid registry root key");
    }
}

// Key path without leading, trailing or doubled separators; "/" is taken as "\" too.
std::string CleanKeyPath(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c == '/' ) c = '\\';
        // Skipping a separator at the start or after another leaves at most one at the end:
        // "\Software//QWK\" becomes "Software\QWK\" here and loses its last character below.
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

// Takes one to eight hex digits after the prefix: "dword:1" gives 1. On false the value is
// untouched, and FromText keeps the whole text as a string.
bool ParseDword(std::string_view text, int32_t& value) {
    if (text.size() < 7 || !SameText(text.substr(0, 6), "dword:")) return false;
    std::string_view hex = text.substr(6);
    if (hex.empty() || hex.size() > 8) return false;
    uint32_t v = 0;
    for (char c : hex) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    // The upper half of the unsigned range turns negative: "dword:FFFFFFFF" gives -1, and ToText
    // reverses this.
    value = static_cast<int32_t>(v);
    return true;
}

std::string HomeConfigFolder() {
    // A relative XDG_CONFIG_HOME is passed over, since the XDG convention accepts absolute paths
    // only. An empty result means that there is no place for the file.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
    return {};
}

}  // namespace

// ---- TRegistryHive --------------------------------------------------------------------------------

std::string TRegistryHive::FullKeyPath(HKEY root, std::string_view key) {
    std::string clean = CleanKeyPath(key);
    std::string path = RootName(root);
    // An empty key stands for the root itself, so no separator is added after the root's name.
    if (!clean.empty()) path += "\\" + clean;
    return path;
}

std::shared_ptr<TRegistryHive> TRegistryHive::FromText(std::string_view text) {
    auto hive = std::make_shared<TRegistryHive>();
    TIniDocument doc = TIniDocument::Parse(text);
    for (const std::string& section : doc.Sections()) {
        std::string path = CleanKeyPath(section);
        if (path.empty()) continue;
        hive->CreateKey(path);
        for (auto& [name, valueText] : doc.Values(section)) {
            if (hive->FindValue(path, name)) continue;  // the first of duplicates, as everywhere else
            Value v;
            if (ParseDword(valueText, v.number)) {
                v.type = TRegDataType::rdInteger;
            } else {
                v.text = valueText;
            }
            hive->SetValue(path, name, std::move(v));
        }
    }
    return hive;
}

std::shared_ptr<TRegistryHive> TRegistryHive::LoadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A failed open can mean a missing or an unreadable file. Taking the second for an empty
        // hive would let the next save replace its contents.
        if (!FileExists(path)) return std::make_shared<TRegistryHive>();
        throw ERegistryException("Unable to read the registry file " + path);
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // A UTF-8 byte order mark would otherwise stand before the first section's bracket and become
    // part of that line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return FromText(text);
}

// Writes keys and values in stored order. Comment lines of a parsed file are not held in the hive,
// so they do not come back.
std::string TRegistryHive::ToText() const {
    std::string out;
    for (const Key& key : keys_) {
        out += "[" + key.path + "]\n";
        for (auto& [name, v] : key.values) {
            if (v.type == TRegDataType::rdInteger) {
                // The unsigned cast gives negative numbers their eight-digit form: -1 is written
                // as dword:FFFFFFFF.
                out += name + "=dword:" + IntToHex(static_cast<uint32_t>(v.number), 8) + "\n";
            } else {
                // Quotes go around text with outer blanks, which reading would drop, and around
                // text that itself starts with a quote, so that its own quotes are not taken as
                // the enclosing ones.
                bool quote = v.text != Trim(v.text) || (v.text.size() >= 2 && (v.text[0] == '"' || v.text[0] == '\''));
                out += name + "=" + (quote ? "\"" + v.text + "\"" : v.text) + "\n";
            }
        }
        out += "\n";
    }
    return out;
}

void TRegistryHive::SaveToFile(const std::string& path) const {
    std::string folder = ExtractFilePath(path);
    // A bare file name has no folder part, so there is nothing to create.
    if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder))
        throw ERegistryException("Unable to create the folder of the registry file " + path);
    try {
        WriteFileAtomically(path, ToText(), 0600);
    } catch (const EIniFileException& e) {
        // Translated so that callers meet the registry's own exception type when writing fails.
        throw ERegistryException(e.Message());
    }
}

// Stored paths are already clean, so only the argument needs cleaning. The pointer leads into
// keys_ and must not be kept across adding or deleting keys.
TRegistryHive::Key* TRegistryHive::Find(std::string_view keyPath) {
    std::string clean = CleanKeyPath(keyPath);
    for (Key& key : keys_)
        if (SameText(key.path, clean)) return &key;
    return nullptr;
}

const TRegistryHive::Key* TRegistryHive::Find(std::string_view keyPath) const {
    return const_cast<TRegistryHive*>(this)->Find(keyPath);
}

bool TRegistryHive::KeyExists(std::string_view keyPath) const {
    if (Find(keyPath)) return true;
    // A key with sub-keys exists even when nothing is stored directly under it.
    std::string prefix = CleanKeyPath(keyPath) + "\\";
    // The prefix ends in a separator, so "Soft" is not found through "Software\QWK", while
    // "Software" is.
    for (const Key& key : keys_)
        if (key.path.size() > prefix.size() && SameText(std::string_view(key.path).substr(0, prefix.size()), prefix))
            return true;
    return false;
}

void TRegistryHive::CreateKey(std::string_view keyPath) {
    // Parents get no entry of their own; KeyExists infers them from the longer path. An existing
    // key keeps its first spelling.
    if (!Find(keyPath)) keys_.push_back(Key{CleanKeyPath(keyPath), {}});
}

// Removes the key with everything below it, and answers true even if only sub-keys were stored.
// Deleting "A" leaves its sibling "AB" alone.
bool TRegistryHive::DeleteKey(std::string_view keyPath) {
    std::string clean = CleanKeyPath(keyPath);
    std::string prefix = clean + "\\";
    size_t before = keys_.size();
    std::erase_if(keys_, [&](const Key& key) {
        return SameText(key.path, clean) ||
               (key.path.size() > prefix.size() && SameText(std::string_view(key.path).substr(0, prefix.size()), prefix));
    });
    return keys_.size() != before;
}

// The pointer leads into the hive and holds only until keys or values are next changed.
const TRegistryHive::Value* TRegistryHive::FindValue(std::string_view keyPath, std::string_view name) const {
    const Key* key = Find(keyPath);
    if (!key) return nullptr;
    for (auto& [n, v] : key->values)
        if (SameText(n, name)) return &v;
    return nullptr;
}

void TRegistryHive::SetValue(std::string_view keyPath, std::string_view name, Value value) {
    // Must come before Find, which then cannot answer null. This also gives an entry to a key that
    // so far existed only through its sub-keys.
    CreateKey(keyPath);
    Key* key = Find(keyPath);
    for (auto& [n, v] : key->values)
        if (SameText(n, name)) {
            // Only the value is replaced; the name keeps its first spelling and its place in the
            // file.
            v = std::move(value);
            return;
        }
    key->values.emplace_back(std::string(name), std::move(value));
}

bool TRegistryHive::DeleteValue(std::string_view keyPath, std::string_view name) {
    Key* key = Find(keyPath);
    if (!key) return false;
    // The key stays, even when its last value goes.
    return std::erase_if(key->values, [&](auto& entry) { return SameText(entry.first, name); }) > 0;
}

std::vector<std::string> TRegistryHive::ValueNames(std::string_view keyPath) const {
    std::vector<std::string> out;
    if (const Key* key = Find(keyPath))
        for (auto& entry : key->values) out.push_back(entry.first);
    return out;
}

// ---- file and override ----------------------------------------------------------------------------

std::string RegistryFilePath() {
    if (const char* path = std::getenv("QW_REGISTRY_FILE"); path && *path) return path;
    std::string folder = HomeConfigFolder();
    if (folder.empty()) return {};
    return folder + "/velmora/registry";
}

// Affects later opens only: a registry object with an open key keeps the hive it has. Live guards
// still take precedence.
void SetRegistryHiveOverride(std::shared_ptr<TRegistryHive> hive) {
    std::lock_guard<std::mutex> lock(overrideMutex);
    hiveOverride = std::move(hive);
}

TRegistryOverride::TRegistryOverride(std::shared_ptr<TRegistryHive> hive) {
    std::lock_guard<std::mutex> lock(overrideMutex);
    // Null becomes an empty hive, because a null entry would make LoadHive fall through to the
    // file. The guard's address identifies its entry.
    guardHives.emplace_back(this, hive ? std::move(hive) : std::make_shared<TRegistryHive>());
}

TRegistryOverride::~TRegistryOverride() {
    std::lock_guard<std::mutex> lock(overrideMutex);
    std::erase_if(guardHives, [this](const auto& entry) { return entry.first == this; });
}

// ---- TRegistry ------------------------------------------------------------------------------------

TRegistry::TRegistry() = default;

TRegistry::TRegistry(std::shared_ptr<TRegistryHive> hive) : ownHive_(std::move(hive)) {
    // LoadHive takes a null own hive as "none given" and would go on to the override or the file.
    if (!ownHive_) ownHive_ = std::make_shared<TRegistryHive>();
}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root) {
    RootName(root);  // raises for a root that does not exist
    // The open path was built from the old root. Since the check comes first, a bad root leaves
    // the open key as it was.
    CloseKey();
    root_ = root;
}

// An own or override hive is shared, so changes show at once to its other users; the file gives a
// separate copy on each call.
std::shared_ptr<TRegistryHive> TRegistry::LoadHive() const {
    if (ownHive_) return ownHive_;
    if (auto hive = CurrentOverride()) return hive;
    std::string path = RegistryFilePath();
    // Without a path, reading finds an empty registry, while Save raises.
    if (path.empty()) return std::make_shared<TRegistryHive>();
    return TRegistryHive::LoadFromFile(path);
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
    // Closing first means that a failed open leaves no key open, not the previous one.
    CloseKey();
    auto hive = LoadHive();
    std::string path = TRegistryHive::FullKeyPath(root_, key);
    if (!hive->KeyExists(path)) return false;
    hive_ = hive;
    current_ = path;
    readOnly_ = true;
    fromFile_ = !ownHive_ && !CurrentOverride();
    filePath_ = fromFile_ ? RegistryFilePath() : std::string();
    return true;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
    CloseKey();
    auto hive = LoadHive();
    std::string path = TRegistryHive::FullKeyPath(root_, key);
    // Set before the key is created, because Save decides by these fields whether and where to
    // write.
    fromFile_ = !ownHive_ && !CurrentOverride();
    filePath_ = fromFile_ ? RegistryFilePath() : std::string();
    if (!hive->KeyExists(path)) {
        if (!canCreate) return false;
        hive->CreateKey(path);
        // Save writes hive_, so it must be in place before the call.
        hive_ = hive;
        current_ = path;
        readOnly_ = false;
        Save();
        return true;
    }
    hive_ = hive;
    current_ = path;
    readOnly_ = false;
    return true;
}

// Looks from the root key, not from the open key, and leaves the open key alone.
bool TRegistry::KeyExists(std::string_view key) {
    return LoadHive()->KeyExists(TRegistryHive::FullKeyPath(root_, key));
}

void TRegistry::CloseKey() {
    // Nothing needs flushing here, as each write has already saved.
    hive_.reset();
    current_.clear();
    readOnly_ = true;
}

bool TRegistry::ValueExists(std::string_view name) const {
    return hive_ && hive_->FindValue(current_, name) != nullptr;
}

std::optional<TRegDataType> TRegistry::GetDataType(std::string_view name) const {
    if (!hive_) return std::nullopt;
    const auto* v = hive_->FindValue(current_, name);
    if (!v) return std::nullopt;
    return v->type;
}

std::string TRegistry::ReadString(std::string_view name) const {
    if (!hive_) return {};
    const auto* v = hive_->FindValue(current_, name);
    if (!v) return {};
    if (v->type != TRegDataType::rdString)
        throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    return v->text;
}

int32_t TRegistry::ReadInteger(std::string_view name) const {
    // No open key, a missing value and a text all raise alike. A file line "Port=5" is text and is
    // not converted; it would need "dword:5".
    const auto* v = hive_ ? hive_->FindValue(current_, name) : nullptr;
    if (!v || v->type != TRegDataType::rdInteger)
        throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
    return v->number;
}

std::vector<std::string> TRegistry::GetValueNames() const {
    return hive_ ? hive_->ValueNames(current_) : std::vector<std::string>{};
}

void TRegistry::RequireWritable(std::string_view name) const {
    if (!hive_ || readOnly_)
        throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
}

void TRegistry::Save() {
    // For an own or override hive the change in memory is already the whole effect.
    if (fromFile_) {
        if (filePath_.empty()) throw ERegistryException("No registry file: neither QW_REGISTRY_FILE nor HOME is set");
        hive_->SaveToFile(filePath_);
    }
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
    RequireWritable(name);
    // Checked before the hive is touched: these characters would break the one-line "name=value"
    // form or look like a section header. An equals sign is refused in the name only.
    if (name.find_first_of("\r\n=[") != name.npos || value.find_first_of("\r\n") != value.npos)
        throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
    TRegistryHive::Value v;
    v.text = std::string(value);
    hive_->SetValue(current_, name, std::move(v));
    Save();
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
    RequireWritable(name);
    if (name.find_first_of("\r\n=[") != name.npos)
        throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
    TRegistryHive::Value v;
    // Needed because a new value defaults to text, and ToText would then write the empty text in
    // place of the number.
    v.type = TRegDataType::rdInteger;
    v.number = value;
    hive_->SetValue(current_, name, std::move(v));
    Save();
}

bool TRegistry::DeleteValue(std::string_view name) {
    RequireWritable(name);
    bool deleted = hive_->DeleteValue(current_, name);
    // A name that was not there leaves the file unwritten.
    if (deleted) Save();
    return deleted;
}
