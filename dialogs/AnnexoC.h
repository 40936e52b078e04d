// The attachment component "AnnexoC.Class1": an automation object of our own that lists, adds, opens
// and removes the files attached to one record, over the application server's attachment store (the
// session's AttachList, AttachAdd, AttachGet and AttachRemove), and its modal dialog TfrmAnnexo. Files
// cross as base64; an attachment opened is written under the check-out folder (names cleaned of
// separators and "..") and handed to the shell's "open" verb only when it is a plain file there.
// Leans on TfrmQWDialog, the screens' document rule IsViewableDocument and platform/variant.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "dialogs/QWDialogCF.h"
#include "platform/variant/Automation.h"

class TButton;
class TLabel;
class TListBox;

inline constexpr const char* kAnnexoClass = "AnnexoC.Class1";
// Files larger than this are not sent (the server refuses them as well).
inline constexpr size_t kMaxAnnexoFileBytes = 4u << 20;

// One attachment as the store lists it.
struct TAnnexoItem {
    std::string DocID, FileName, AddDate, UserID;
    long long Size = 0;
};

// The object's state and its store calls; the dialog and the automation members share it.
class TAnnexoStore {
public:
    // Init's array: [company, user, program, key text, key fields ("||" between), mode]; mode "1" edits.
    void Init(const OleVariant& Params);
    OleVariant Server;          // the session of the screen's data module
    std::string Folder;         // check-out folder of opened files
    uintptr_t ParentHandle = 0;
    std::string Company, User, Program, KeyText, KeyFields, Mode;
    bool CanEdit() const { return Mode == "1"; }

    std::vector<TAnnexoItem> List() const;
    // Reads the file and stores it under its bare name; answers the new id.
    std::string Add(const std::string& Path) const;
    // Writes the attachment to <Folder>/<user>/<program>/<key text>/<file name> and opens it;
    // answers the file. Raises EOleError when the result may not be opened.
    std::string Open(const std::string& DocID) const;
    bool Remove(const std::string& DocID) const;
    // Where Open writes the file of that name.
    std::string CheckoutFolder() const;

private:
    OleVariant Call(const char* Member, const OleVariant& Params) const;
};

class TfrmAnnexo : public TfrmQWDialog {
public:
    explicit TfrmAnnexo(TComponent* owner);
    std::string ClassName() const override { return "TfrmAnnexo"; }

    TLabel* lblKey = nullptr;
    TListBox* lstFiles = nullptr;
    TButton* btnAdd = nullptr;
    TButton* btnOpen = nullptr;
    TButton* btnRemove = nullptr;
    TButton* btnClose = nullptr;

    TAnnexoStore* Store = nullptr;   // the object's, not owned
    std::vector<TAnnexoItem> Items;
    // Chooses the file the add command stores; empty for none. Default: the platform's open-file dialog.
    std::function<std::string()> ChooseFile;

    void Refresh();
    void UpdateButtons();
    void FormShow(TObject* Sender);
    void btnAddClick(TObject* Sender);
    void btnOpenClick(TObject* Sender);
    void btnRemoveClick(TObject* Sender);
    void lstFilesClick(TObject* Sender);
};

// Registers kAnnexoClass in this image (once).
void RegisterAnnexoServer();
