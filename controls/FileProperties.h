// The properties window of a file: name, folder, size, modification time and the read-only flag,
// shown modally with an OK button. It stands in for the shell's "properties" verb: the controls layer
// installs it as that verb's handler (platform/classes/ShellAPI.h), which the Qt-free data modules call.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

// What the window shows of a file; Exists false when it cannot be read (nothing else is filled then).
struct TFileProperties {
    bool Exists = false;
    std::string Name;        // without the folder
    std::string Folder;      // with the trailing separator
    int64_t Size = 0;        // bytes
    std::string Modified;    // local time "yyyy-mm-dd hh:nn:ss"
    bool ReadOnly = false;   // the owner may not write it
};
TFileProperties ReadFileProperties(const std::string& fileName);
// "1,234 字节".
std::string FileSizeText(int64_t bytes);

class TfrmFileProperties : public TForm {
public:
    explicit TfrmFileProperties(TComponent* owner) : TForm(owner) {}
    std::string ClassName() const override { return "TfrmFileProperties"; }
    // Fills the window from the file; the caption names the file.
    void ShowFile(const TFileProperties& file);

    TLabel* lblName = nullptr;
    TLabel* lblFolder = nullptr;
    TLabel* lblSize = nullptr;
    TLabel* lblModified = nullptr;
    TCheckBox* chkReadOnly = nullptr;
    TButton* btnOK = nullptr;
};

// The handler of the "properties" verb: the window for a file that exists, an error box otherwise.
bool ShowFilePropertiesDialog(const std::string& fileName);
// Installs the handler unless the verb has one (a test's is kept); keeps this unit linked.
void InstallFilePropertiesDialog();
