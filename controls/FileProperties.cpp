// The file properties window and its installation as the shell's "properties" verb.
#include "controls/FileProperties.h"

#include <sys/stat.h>

#include <ctime>
#include <memory>

#include "platform/classes/MessageService.h"
#include "platform/classes/ShellAPI.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"

// Takes one snapshot of a file's status and shows it in a modal window. ShowFilePropertiesDialog
// drives the sequence: it reads the record, stops at an error box if Exists is unset, and
// otherwise builds the form, fills it and runs it. ShowFile works from the record alone, so later
// changes on disk do not reach an open window.
TFileProperties ReadFileProperties(const std::string& fileName) {
    TFileProperties p;
    struct stat st {};
    if (fileName.empty() || ::stat(NormalizePath(fileName).c_str(), &st) != 0) return p;
    p.Exists = true;
    p.Name = ExtractFileName(fileName);
    p.Folder = ExtractFilePath(fileName);
    p.Size = static_cast<int64_t>(st.st_size);
    std::tm local {};
    const std::time_t mtime = st.st_mtime;
    char stamp[32] = "";
    // If the time cannot be converted, stamp stays "" and Modified is empty.
    if (::localtime_r(&mtime, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    p.Modified = stamp;
    // The owner's write permission is what the platform's read-only attribute stands for.
    p.ReadOnly = (st.st_mode & S_IWUSR) == 0;
    return p;
}

std::string FileSizeText(int64_t bytes) {
    // Negative sizes count as 0, so no minus sign enters the grouping below.
    const std::string digits = IntToStr(bytes < 0 ? 0 : bytes);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: "1234567" gets one at i=1
        // (6 left) and i=4 (3 left), giving "1,234,567". The i > 0 test keeps "123" from starting
        // with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text + " 字节";
}

// Dereferences the control pointers, which start null, so they must be set before this call.
void TfrmFileProperties::ShowFile(const TFileProperties& file) {
    SetCaption(file.Name + " 属性");
    lblName->SetCaption(file.Name);
    lblFolder->SetCaption(file.Folder);
    lblSize->SetCaption(FileSizeText(file.Size));
    lblModified->SetCaption(file.Modified);
    chkReadOnly->SetChecked(file.ReadOnly);
}

bool ShowFilePropertiesDialog(const std::string& fileName) {
    const TFileProperties file = ReadFileProperties(fileName);
    if (!file.Exists) {
        MessageDlg("找不到文件 " + fileName, mtError, mbOKOnly);
        return false;
    }
    // The form has no owner; the unique_ptr frees it on return.
    std::unique_ptr<TfrmFileProperties> form(new TfrmFileProperties(nullptr));
    form->AfterConstruction();
    form->ShowFile(file);
    form->ShowModal();
    return true;
}

void InstallFilePropertiesDialog() {
    if (!HasShellVerbHandler("properties")) SetShellVerbHandler("properties", &ShowFilePropertiesDialog);
}

QW_REGISTER_CLASS(TfrmFileProperties, TForm) {
    c.Field("lblName", &TfrmFileProperties::lblName);
    c.Field("lblFolder", &TfrmFileProperties::lblFolder);
    c.Field("lblSize", &TfrmFileProperties::lblSize);
    c.Field("lblModified", &TfrmFileProperties::lblModified);
    c.Field("chkReadOnly", &TfrmFileProperties::chkReadOnly);
    c.Field("btnOK", &TfrmFileProperties::btnOK);
}
