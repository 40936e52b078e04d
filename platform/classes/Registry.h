// Stand-in for the Windows registry and the class library's TRegistry: keys and values kept in a text
// file of our own (path from QW_REGISTRY_FILE, default $XDG_CONFIG_HOME/velmora/registry), or in an
// in-memory hive for tests. Leans on IniFiles for the file's line syntax.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/Classes.h"
#include "platform/rtl/Exceptions.h"

QW_DECLARE_EXCEPTION(ERegistryException, Exception)

using HKEY = uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;

enum class TRegDataType { rdString, rdInteger };

// Keys and values. A key is its full path from the root ("HKEY_LOCAL_MACHINE\Software\QWK\Velmora");
// key paths and value names compare ignoring case, as in the registry.
//
// File form (UTF-8; ";" starts a comment line):
//   [HKEY_LOCAL_MACHINE\Software\QWK\Velmora]
//   ClientPath=/srv/velmora/client
//   UseKBIG5=dword:00000001
// A value is taken up to the end of its line, blanks around it dropped; enclosing double quotes keep
// blanks inside. "dword:" with eight hex digits makes an integer value.
class TRegistryHive {
public:
    struct Value {
        TRegDataType type = TRegDataType::rdString;
        std::string text;   // rdString
        int32_t number = 0; // rdInteger
    };

    static std::shared_ptr<TRegistryHive> FromText(std::string_view text);
    // A missing file is an empty hive; an unreadable one raises ERegistryException.
    static std::shared_ptr<TRegistryHive> LoadFromFile(const std::string& path);
    std::string ToText() const;
    // Written through a temporary file and a rename; folders created user-only, the file owner-only.
    void SaveToFile(const std::string& path) const;

    bool KeyExists(std::string_view keyPath) const;
    void CreateKey(std::string_view keyPath);
    bool DeleteKey(std::string_view keyPath);
    const Value* FindValue(std::string_view keyPath, std::string_view name) const;
    void SetValue(std::string_view keyPath, std::string_view name, Value value);
    bool DeleteValue(std::string_view keyPath, std::string_view name);
    std::vector<std::string> ValueNames(std::string_view keyPath) const;

    // "HKEY_LOCAL_MACHINE" + "\" + the key without leading, trailing or doubled separators.
    static std::string FullKeyPath(HKEY root, std::string_view key);

private:
    struct Key {
        std::string path;  // as first written
        std::vector<std::pair<std::string, Value>> values;
    };
    Key* Find(std::string_view keyPath);
    const Key* Find(std::string_view keyPath) const;
    std::vector<Key> keys_;
};

// Where the registry file lives: $QW_REGISTRY_FILE, else $XDG_CONFIG_HOME (or ~/.config) + "/velmora/registry".
std::string RegistryFilePath();

// While an override is set, every TRegistry opened without a hive of its own uses it instead of the
// file (tests). Setting nullptr returns to the file.
void SetRegistryHiveOverride(std::shared_ptr<TRegistryHive> hive);

// Scope guard for tests: the newest live guard's hive is the one in use; when it ends, the one
// before it (or the override, or the file) is used again. Guards may end in any order.
class TRegistryOverride {
public:
    explicit TRegistryOverride(std::shared_ptr<TRegistryHive> hive);
    ~TRegistryOverride();
    TRegistryOverride(const TRegistryOverride&) = delete;
    TRegistryOverride& operator=(const TRegistryOverride&) = delete;
};

// The class library's registry object. RootKey defaults to HKEY_CURRENT_USER, as there.
// Opening a key reads the file afresh, so every open sees the file as it is now.
class TRegistry : public TObject {
public:
    TRegistry();
    explicit TRegistry(std::shared_ptr<TRegistryHive> hive);  // a hive of its own, never the file
    ~TRegistry() override;
    std::string ClassName() const override { return "TRegistry"; }

    HKEY RootKey() const { return root_; }
    void SetRootKey(HKEY root);

    // False when the key does not exist.
    bool OpenKeyReadOnly(std::string_view key);
    // With canCreate a missing key is created (and written out); false when it does not exist otherwise.
    bool OpenKey(std::string_view key, bool canCreate);
    bool KeyExists(std::string_view key);
    void CloseKey();
    bool HasCurrentKey() const { return !current_.empty(); }
    const std::string& CurrentPath() const { return current_; }

    bool ValueExists(std::string_view name) const;
    std::optional<TRegDataType> GetDataType(std::string_view name) const;
    // The empty text for a missing value; ERegistryException "Invalid data type for '<name>'" for an integer.
    std::string ReadString(std::string_view name) const;
    // ERegistryException for a missing value or a text.
    int32_t ReadInteger(std::string_view name) const;
    bool ReadBool(std::string_view name) const { return ReadInteger(name) != 0; }
    std::vector<std::string> GetValueNames() const;

    // Raise ERegistryException when no key is open or it was opened read-only, or the file cannot be written.
    void WriteString(std::string_view name, std::string_view value);
    void WriteInteger(std::string_view name, int32_t value);
    bool DeleteValue(std::string_view name);

private:
    std::shared_ptr<TRegistryHive> LoadHive() const;
    void Save();
    void RequireWritable(std::string_view name) const;

    std::shared_ptr<TRegistryHive> ownHive_;  // set when given to the constructor
    std::shared_ptr<TRegistryHive> hive_;     // hive of the open key
    bool fromFile_ = false;
    std::string filePath_;
    HKEY root_ = HKEY_CURRENT_USER;
    std::string current_;
    bool readOnly_ = true;
};
