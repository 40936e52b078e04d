// Password decoder and exception report log. The stored form is "KG1:" and hex digits: each byte of
// the password mixed with the key and its position, then a check byte that also depends on the key,
// so a damaged value or a wrong key is told apart from a password. It hides the password from a
// casual reader of the file; the file itself is kept readable by its owner only.
#include "core/KestrelGeneratorU.h"

#include <sys/stat.h>

#include "core/LibStrs.h"
#include "core/VelmoraINI.h"
#include "platform/classes/IniFiles.h"
#include "platform/classes/Registry.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr std::string_view kStoredPrefix = "KG1:";

std::string KeyOrDefault(std::string_view key) { return key.empty() ? std::string(DefaultSaCipherKey) : std::string(key); }

// The key repeats over the password, and the position term wraps to a byte: 0x3B at i = 0, 0xD8 at
// 1, 0x75 at 2. XOR makes the same mask serve both encoding and decoding. The key must not be
// empty because its size is the divisor; KeyOrDefault sees to that.
uint8_t Mask(const std::string& key, size_t i) {
    return static_cast<uint8_t>(static_cast<uint8_t>(key[i % key.size()]) ^ static_cast<uint8_t>(i * 0x9D + 0x3B));
}

// Computed over the clear password, so decoding has to unmask the bytes first and compare
// afterwards. Changing the seed or the multiplier makes values already stored unreadable.
uint8_t CheckByte(std::string_view password, const std::string& key) {
    unsigned sum = static_cast<uint8_t>(key[0]) ^ static_cast<unsigned>(key.size());
    for (unsigned char c : password) sum = (sum * 31 + c) & 0xFF;
    return static_cast<uint8_t>(sum);
}

// Takes both letter cases although EncodeSQLSa writes capitals; -1 marks a character that is no
// hex digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Line(std::string_view kind, int index, int code, std::string_view message) {
    return std::string(kind) + " Error " + FormatIntZero(2, index) + ": Code: " + IntToStr(code) +
           ", Message: " + std::string(message);
}

}  // namespace

void GetLogRoot(std::string& root) {
    root = GetInstallRoot();
    // Not a shared temporary folder: the user's own state folder.
    if (root.empty()) {
        // A failure here becomes an empty root, which the log writer takes as "nowhere to write".
        try {
            root = UserStateFolder();
        } catch (const std::exception&) {
            root.clear();
        }
    }
}

bool WriteKestrelLogLine(std::string_view text) {
    try {
        std::string root;
        GetLogRoot(root);
        if (root.empty()) return false;
        // Read once, so that the file's date and the line's stamp agree even when midnight passes
        // between them.
        TDateTime now = Now();
        return AppendLogLine(IncludeTrailingPathDelimiter(root) + "Log", "Alert_KestrelGenerator_" + FormatDateTime("yyyymmdd", now) + ".log",
                             "[" + DateTimeToStr(now) + "] " + std::string(text));
    } catch (...) {
        return false;
    }
}

// Each line is appended by its own call and the results are ignored, so a log that cannot be
// written does not disturb the caller's error handling.
void WriteExceptionReport(const std::exception* e, std::string_view where, std::string_view programmerMessage) {
    const std::string dashes(34, '-');
    WriteKestrelLogLine(dashes + (Trim(where).empty() ? std::string() : " on " + std::string(where) + " ") + dashes);
    if (e) {
        WriteKestrelLogLine("讯息信息:");
        const auto* ex = dynamic_cast<const Exception*>(e);
        // A cast across to an unrelated interface: null unless the exception's actual class also
        // implements IErrorCodeList.
        const auto* codes = dynamic_cast<const IErrorCodeList*>(e);
        std::string kind = ex ? ex->ClassName() : "Exception";
        std::string message = ex ? ex->Message() : e->what();
        int count = 1;
        // Chosen by exact class name, so a subclass reporting another name takes the general
        // branch. An empty list writes no entry and a count of 0.
        if (kind == "EDBEngineError" && codes) {
            count = codes->ErrorCount();
            for (int i = 0; i < count; ++i)
                WriteKestrelLogLine(Line(kind, i + 1, codes->ErrorCodeAt(i), codes->ErrorMessageAt(i)));
        } else if (kind == "EWin32Error" || kind == "EInOutError") {
            // Without a code list the entry is still written, with code 0.
            int code = codes && codes->ErrorCount() > 0 ? codes->ErrorCodeAt(0) : 0;
            WriteKestrelLogLine(Line(kind, 1, code, message));
        } else {
            // The message is appended as it stands: it is data, never a format text.
            WriteKestrelLogLine("Exception is " + kind + "\r\nMessage 01: " + message);
        }
        WriteKestrelLogLine("ErrorMessage Count: " + IntToStr(count));
    }
    if (!Trim(programmerMessage).empty()) WriteKestrelLogLine("Programer Message: " + std::string(programmerMessage));
}

std::string SaCipherKey() {
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // The type is tested before reading, so a value of another type falls through to the
        // default key, as an empty string does.
        if (reg.OpenKeyReadOnly(VelmoraRegistryKey) && reg.GetDataType(SaCipherKeyValueName) == TRegDataType::rdString) {
            std::string key = reg.ReadString(SaCipherKeyValueName);
            if (!key.empty()) return key;
        }
    } catch (const std::exception&) {
        // an unreadable registry: the default key, as when nothing is set
    }
    return DefaultSaCipherKey;
}

// Worked example: password "b" (0x62) with key "A" (0x41). The mask is 0x41 ^ 0x3B = 0x7A, giving
// byte 0x18; the check starts at 0x41 ^ 1 = 64, and 64 * 31 + 98 = 2082 leaves 0x22. The stored
// text is "KG1:1822".
std::string EncodeSQLSa(std::string_view password, std::string_view keyText) {
    // An empty password is stored as empty text without prefix or check byte, which DecodeSQLSa
    // reads back as empty.
    if (password.empty()) return {};
    std::string key = KeyOrDefault(keyText);
    std::string out(kStoredPrefix);
    auto hex = [&](uint8_t b) {
        static const char digits[] = "0123456789ABCDEF";
        out += digits[b >> 4];
        out += digits[b & 0xF];
    };
    for (size_t i = 0; i < password.size(); ++i) hex(static_cast<uint8_t>(password[i]) ^ Mask(key, i));
    hex(CheckByte(password, key));
    return out;
}

// The key is looked up at each call; after the registry setting changes, older values need their
// former key passed explicitly.
std::string EncodeSQLSa(std::string_view password) { return EncodeSQLSa(password, SaCipherKey()); }

bool DecodeSQLSa(std::string_view stored, std::string& password, std::string_view keyText) {
    password.clear();
    if (stored.empty()) return true;
    std::string key = KeyOrDefault(keyText);
    std::string clear;
    bool ok = stored.substr(0, kStoredPrefix.size()) == kStoredPrefix;
    std::string_view hex = ok ? stored.substr(kStoredPrefix.size()) : std::string_view();
    // Four digits are the least: one password byte and the check byte. An odd count would leave
    // half a byte and make the loop read past the end.
    ok = ok && hex.size() >= 4 && hex.size() % 2 == 0;
    std::string bytes;
    for (size_t i = 0; ok && i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) ok = false;
        else bytes += static_cast<char>(hi * 16 + lo);
    }
    if (ok) {
        // Stops before the last byte, which is the check byte and not part of the password.
        for (size_t i = 0; i + 1 < bytes.size(); ++i)
            clear += static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ Mask(key, i));
        ok = static_cast<uint8_t>(bytes.back()) == CheckByte(clear, key);
    }
    if (!ok) {
        // Neither the stored value nor the decoded bytes go into the report.
        password = SaDecodeErrorMarker;
        // Built only to be reported and not thrown; the caller learns of the failure from the
        // false result and the marker.
        EConvertError error("The stored password is not in the stored form or was stored with another key");
        WriteExceptionReport(&error, "", "解析 Sa 时发生错误!");
        return false;
    }
    password = std::move(clear);
    return true;
}

bool DecodeSQLSa(std::string_view stored, std::string& password) {
    // Answered before the key is fetched, so an empty value needs no registry access.
    if (stored.empty()) {
        password.clear();
        return true;
    }
    return DecodeSQLSa(stored, password, SaCipherKey());
}

void StoreSQLSa(const std::string& iniFileName, std::string_view section, std::string_view key,
                std::string_view password) {
    // Rights are narrowed before the password is written: 0644 & 07700 gives 0600. A file already
    // private is left alone, and when narrowing fails the exception comes before any write. If
    // stat finds no file, the mode set below applies instead.
    struct stat st {};
    if (::stat(iniFileName.c_str(), &st) == 0 && (st.st_mode & 077) != 0 &&
        ::chmod(iniFileName.c_str(), st.st_mode & 07700) != 0)
        throw EIniFileException("Unable to write to " + iniFileName + ": cannot make it private");
    TIniFile ini(iniFileName);
    // Has to precede WriteString, so that a file created by the write starts out private.
    ini.SetNewFileMode(0600);
    ini.WriteString(section, key, EncodeSQLSa(password));
}
