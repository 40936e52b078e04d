// The password decoder for the database passwords stored in VelmoraS.ini, and the exception report
// log it writes to when a stored value cannot be read (Log/Alert_KestrelGenerator_<date>.log).
// Leans on LibStrs for the log writer and on the registry stand-in for the log root and the cipher key.
#pragma once
#include <exception>
#include <string>
#include <string_view>

// Shown in place of a password whose stored form could not be read.
inline constexpr const char* SaDecodeErrorMarker = "#SA-DECODE-ERROR#";
// Registry value of the installation key that holds the key of the stored form, and its default.
inline constexpr const char* SaCipherKeyValueName = "SaCipherKey";
inline constexpr const char* DefaultSaCipherKey = "QWK-Velmora/Kestrel";

// An exception that carries numbered native errors (a database engine's list, an OS or I/O error code)
// implements this so that the report can list them; the report tells the kinds by class name
// ("EDBEngineError", "EWin32Error", "EInOutError").
class IErrorCodeList {
public:
    virtual ~IErrorCodeList() = default;
    virtual int ErrorCount() const = 0;
    virtual int ErrorCodeAt(int index) const = 0;          // index from 0
    virtual std::string ErrorMessageAt(int index) const = 0;
};

// The log root: registry ClientPath, else ServerPath, else the per-user state folder.
void GetLogRoot(std::string& root);
// Appends "[<date-time>] text" to the day's report file; true when written. Never raises.
bool WriteKestrelLogLine(std::string_view text);
// Writes the header, the exception's entries and the programmer message. e may be null.
void WriteExceptionReport(const std::exception* e, std::string_view where, std::string_view programmerMessage);

// The key from the registry setting, DefaultSaCipherKey when it is not set.
std::string SaCipherKey();
// Stored form of a password, and back. An empty stored value is an empty password. A value that is not
// in the stored form gives SaDecodeErrorMarker and an exception report (which names neither the stored
// value nor any part of a password); the answer is then false.
std::string EncodeSQLSa(std::string_view password, std::string_view key);
std::string EncodeSQLSa(std::string_view password);
bool DecodeSQLSa(std::string_view stored, std::string& password, std::string_view key);
bool DecodeSQLSa(std::string_view stored, std::string& password);
// Writes a password in its stored form under [section] key of an INI file; a file created here and an
// existing file that others can read are made readable by the owner only.
void StoreSQLSa(const std::string& iniFileName, std::string_view section, std::string_view key,
                std::string_view password);
