// The attachment component and its dialog (see AnnexoC.h).
#include "dialogs/AnnexoC.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "platform/classes/ShellAPI.h"
#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StdCtrls.h"
#include "screens/BaseCF.h"

#include <QByteArray>
#include <QFileDialog>

namespace {

// Gives one positional value as text. A position past the end and an empty, null or array element
// all give "", so a caller with a short argument list needs no check of its own.
std::string Element(const std::vector<OleVariant>& p, size_t i) {
    if (i >= p.size()) return {};
    const OleVariant& v = p[i].Deref();
    return v.IsEmpty() || v.IsNull() || v.IsArray() ? std::string() : v.AsString();
}

// Only a one-dimensional array is unpacked; anything else gives an empty vector. The size checks
// in Init, List and Open depend on this to deal with a value of the wrong shape.
std::vector<OleVariant> Elements(const OleVariant& value) {
    const OleVariant& v = value.Deref();
    std::vector<OleVariant> out;
    if (!v.IsArray() || v.DimCount() != 1) return out;
    return VarArrayElements(v);
}

std::string ReadWholeFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    if (!in) throw EOleError("Cannot read the file " + Path);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // The size is tested before the buffer is allocated, so an oversized file costs no memory.
    // tellg gives -1 on failure, which is refused here too.
    if (size < 0 || static_cast<unsigned long long>(size) > kMaxAnnexoFileBytes)
        throw EOleError("The file " + Path + " is larger than " + IntToStr(static_cast<int>(kMaxAnnexoFileBytes)) + " bytes");
    in.seekg(0);
    std::string bytes(static_cast<size_t>(size), '\0');
    // A read that ends early sets the fail state, so a file that shrank after it was measured
    // raises instead of returning a buffer padded with zero bytes.
    if (!in.read(bytes.data(), size)) throw EOleError("Cannot read the file " + Path);
    return bytes;
}

std::string Base64(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

std::string FromBase64(const std::string& text) {
    // Four base64 characters carry three bytes, so the size is bounded before anything is decoded.
    // Padding can make this estimate up to two bytes too high, hence the + 2: one byte encodes to
    // four characters, which count as 3.
    if (text.size() / 4 * 3 > kMaxAnnexoFileBytes + 2) throw EOleError("The attachment is too large");
    // By default Qt skips characters that are not base64; the abort option turns them into an
    // error, so damaged text never becomes a shorter, different file.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw EOleError("The attachment's content is damaged");
    return decoded.decoded.toStdString();
}

// Where check-outs go: the given folder, or the user's own state folder.
std::string CheckoutRoot(const std::string& Folder) {
    // Both branches must end in a separator, because CheckoutFolder appends the user's level
    // directly. Open passes this same root to its folder check, so the two have to agree.
    return Folder.empty() ? UserStateFolder() + "Attachments/" : IncludeTrailingPathDelimiter(Folder);
}

// The bare name of a path, made safe as one file name.
std::string BareName(const std::string& Path) {
    // Both kinds of slash are cut whatever the platform: "C:\docs\a.pdf" is reduced to "a.pdf"
    // before sanitizing. Names going to the server and names coming back both pass through here.
    const size_t slash = Path.find_last_of("/\\");
    return SanitizeFileNameComponent(slash == std::string::npos ? Path : Path.substr(slash + 1));
}

// The automation object: TAnnexoStore's members by name.
class TAnnexoObject : public TDispatchObject {
public:
    // The lambdas capture this and share store_, so a property set by one call is seen by the
    // next. The object must therefore stay at its address while it is in use.
    TAnnexoObject() {
        AddMethod("Init", [this](std::vector<OleVariant>& a) {
            // A call without arguments passes an empty variant on, which the store's own length
            // check refuses.
            store_.Init(a.empty() ? OleVariant() : a[0]);
            return OleVariant();
        });
        AddProperty("ParentHandle", [this](std::vector<OleVariant>&) { return OleVariant(static_cast<long long>(store_.ParentHandle)); },
                    [this](const OleVariant& v) { store_.ParentHandle = static_cast<uintptr_t>(v.Deref().AsInt64()); });
        AddProperty("Server", [this](std::vector<OleVariant>&) { return store_.Server; },
                    [this](const OleVariant& v) { store_.Server = v.Deref(); });
        AddProperty("Folder", [this](std::vector<OleVariant>&) { return OleVariant(store_.Folder); },
                    [this](const OleVariant& v) { store_.Folder = v.Deref().AsString(); });
        AddMethod("ShowModal", [this](std::vector<OleVariant>&) { return OleVariant(ShowModal()); });
        AddMethod("List", [this](std::vector<OleVariant>&) {
            std::vector<OleVariant> rows;
            for (const TAnnexoItem& i : store_.List())
                rows.push_back(OleVariant::ArrayOf({OleVariant(i.DocID), OleVariant(i.FileName), OleVariant(i.Size)}));
            return OleVariant::ArrayOf(std::move(rows));
        });
        AddMethod("AddFile", [this](std::vector<OleVariant>& a) { return OleVariant(store_.Add(Element(a, 0))); });
        AddMethod("OpenFile", [this](std::vector<OleVariant>& a) { return OleVariant(store_.Open(Element(a, 0))); });
        AddMethod("RemoveFile", [this](std::vector<OleVariant>& a) { return OleVariant(store_.Remove(Element(a, 0))); });
    }

private:
    // The dialog has no owner component, so the unique_ptr alone frees it. It only borrows store_,
    // which must be set before the dialog is shown because FormShow reads it.
    int ShowModal() {
        auto* dialog = new TfrmAnnexo(nullptr);
        std::unique_ptr<TfrmAnnexo> owned(dialog);
        dialog->Store = &store_;
        dialog->AfterConstruction();
        return static_cast<int>(dialog->ShowModal());
    }
    TAnnexoStore store_;
};

}  // namespace

// ---- the store ------------------------------------------------------------------------------------------

void TAnnexoStore::Init(const OleVariant& Params) {
    const std::vector<OleVariant> p = Elements(Params);
    // The length is checked before any field is assigned, so a refused Init leaves the earlier
    // values in place. Elements after the sixth are ignored.
    if (p.size() < 6) throw EOleError("Init needs [company, user, program, key values, key fields, mode]");
    Company = Element(p, 0);
    User = Element(p, 1);
    Program = Element(p, 2);
    KeyText = Element(p, 3);
    KeyFields = Element(p, 4);
    Mode = Element(p, 5);
}

// The member is called by name on the server object, and Params travels as one single argument
// that is itself an array.
OleVariant TAnnexoStore::Call(const char* Member, const OleVariant& Params) const {
    const OleVariant& server = Server.Deref();
    if (server.IsEmpty() || server.IsNull()) throw EOleError("The attachment store has no server");
    return server.Invoke(Member, {Params});
}

std::vector<TAnnexoItem> TAnnexoStore::List() const {
    std::vector<TAnnexoItem> items;
    for (const OleVariant& row : Elements(Call("AttachList", OleVariant::ArrayOf({OleVariant(Program), OleVariant(KeyText)})))) {
        const std::vector<OleVariant> r = Elements(row);
        // Shorter rows are skipped, which also keeps the direct read of r[2] below within range.
        if (r.size() < 5) continue;
        TAnnexoItem item;
        item.DocID = Element(r, 0);
        item.FileName = Element(r, 1);
        item.Size = r[2].IsNull() ? 0 : r[2].AsInt64();
        item.AddDate = Element(r, 3);
        item.UserID = Element(r, 4);
        items.push_back(item);
    }
    return items;
}

std::string TAnnexoStore::Add(const std::string& Path) const {
    // Checked here as well as in the dialog, because the automation method AddFile comes straight
    // to this function.
    if (!CanEdit()) throw EOleError("The attachments are read-only");
    const std::string bytes = ReadWholeFile(Path);
    return Call("AttachAdd", OleVariant::ArrayOf({OleVariant(Program), OleVariant(KeyText), OleVariant(KeyFields),
                                                  OleVariant(BareName(Path)), OleVariant(Base64(bytes))}))
        .AsString();
}

std::string TAnnexoStore::CheckoutFolder() const {
    // Every code that names a folder is one component, never a way out of the check-out folder.
    return CheckoutRoot(Folder) + SanitizeFileNameComponent(User) + "/" + SanitizeFileNameComponent(Program) + "/" +
           SanitizeFileNameComponent(KeyText) + "/";
}

// The content is decoded before any folder is made, so an unknown or damaged attachment leaves
// nothing on disk. The result is the path that was handed to the shell.
std::string TAnnexoStore::Open(const std::string& DocID) const {
    const std::vector<OleVariant> answer = Elements(Call("AttachGet", OleVariant::ArrayOf({OleVariant(DocID)})));
    if (answer.size() < 2) throw EOleError("No attachment " + DocID);
    const std::string name = BareName(Element(answer, 0));
    const std::string bytes = FromBase64(Element(answer, 1));
    const std::string folder = CheckoutFolder();
    // An empty name would denote the folder itself; it is tested first, so no directory is created
    // for it.
    if (name.empty() || !ForceDirectories(folder)) throw EOleError("Cannot write the attachment into " + folder);
    // From the check-out root down, every level is this user's own: nothing planted there leads the copy elsewhere.
    if (std::string why = PrivateFolderFault(folder, CheckoutRoot(Folder)); !why.empty())
        throw EOleError("Cannot write the attachment into " + folder + ": " + why);
    try {
        // A file error is rethrown as EOleError, the type the store raises for its other refusals,
        // so callers handle one kind.
        WritePrivateFile(folder, name, bytes);
    } catch (const EInOutError& E) {
        throw EOleError(E.Message());
    }
    std::string resolved;
    // Opened only as a plain file of this folder, never as a program.
    if (!IsViewableDocument(folder, name, resolved)) throw EOleError("The attachment " + name + " is not opened: it could run as a program");
    ShellExecuteVerb("open", resolved);
    return resolved;
}

bool TAnnexoStore::Remove(const std::string& DocID) const {
    if (!CanEdit()) throw EOleError("The attachments are read-only");
    return Call("AttachRemove", OleVariant::ArrayOf({OleVariant(DocID)})).AsBoolean();
}

// ---- the dialog -----------------------------------------------------------------------------------------

TfrmAnnexo::TfrmAnnexo(TComponent* owner) : TfrmQWDialog(owner) {
    // The file chooser is a replaceable function. A cancelled choice gives an empty path, which
    // btnAddClick takes as nothing to do.
    ChooseFile = [] { return QFileDialog::getOpenFileName(nullptr).toStdString(); };
}

// Items and the list box are filled in the same order, and the handlers use the box's index
// directly in Items. Sorting or filtering only one of them would open or remove the wrong
// attachment.
void TfrmAnnexo::Refresh() {
    Items = Store ? Store->List() : std::vector<TAnnexoItem>{};
    if (lstFiles) {
        lstFiles->Items()->Clear();
        for (const TAnnexoItem& i : Items) lstFiles->Items()->Add(i.FileName + "  (" + IntToStr(static_cast<int>(i.Size)) + ")");
        if (!Items.empty()) lstFiles->SetItemIndex(0);
    }
    UpdateButtons();
}

void TfrmAnnexo::UpdateButtons() {
    // ItemIndex is -1 when nothing is selected. Opening needs just a selection, so it stays
    // possible in a read-only mode, while removing also needs the right to edit.
    const bool chosen = lstFiles && lstFiles->ItemIndex() >= 0 && lstFiles->ItemIndex() < static_cast<int>(Items.size());
    const bool edit = Store && Store->CanEdit();
    if (btnAdd) btnAdd->SetEnabled(edit);
    if (btnOpen) btnOpen->SetEnabled(chosen);
    if (btnRemove) btnRemove->SetEnabled(edit && chosen);
}

// The list is loaded on showing rather than in the constructor, since Store is assigned only after
// construction.
void TfrmAnnexo::FormShow(TObject* Sender) {
    TfrmQWDialog::FormShow(Sender);
    if (lblKey && Store) lblKey->SetCaption(Store->Program + ": " + Store->KeyText);
    Refresh();
}

void TfrmAnnexo::btnAddClick(TObject*) {
    if (!Store || !Store->CanEdit() || !ChooseFile) return;
    const std::string path = ChooseFile();
    if (path.empty()) return;
    Store->Add(path);
    Refresh();
}

void TfrmAnnexo::btnOpenClick(TObject*) {
    // The selection is tested again here instead of relying on the button's state. No refresh
    // follows, as opening leaves the list unchanged.
    const int i = lstFiles ? lstFiles->ItemIndex() : -1;
    if (!Store || i < 0 || i >= static_cast<int>(Items.size())) return;
    Store->Open(Items[static_cast<size_t>(i)].DocID);
}

void TfrmAnnexo::btnRemoveClick(TObject*) {
    const int i = lstFiles ? lstFiles->ItemIndex() : -1;
    if (!Store || !Store->CanEdit() || i < 0 || i >= static_cast<int>(Items.size())) return;
    // The server's answer is not used; the reload below shows what the list really holds
    // afterwards.
    Store->Remove(Items[static_cast<size_t>(i)].DocID);
    Refresh();
}

void TfrmAnnexo::lstFilesClick(TObject*) { UpdateButtons(); }

void RegisterAnnexoServer() {
    static std::once_flag once;
    // Repeated or concurrent calls register once, and a class already registered under this name
    // is kept. Each object created gets a store of its own.
    std::call_once(once, [] {
        RegisterQWDialogClasses();
        if (!IsComClassRegistered(kAnnexoClass)) RegisterComClass(kAnnexoClass, [] { return IDispatchPtr(std::make_shared<TAnnexoObject>()); });
    });
}

// The names are plain text that the compiler cannot match against the member pointers beside them.
// A new button needs its Field and its click Handler entered here.
QW_REGISTER_CLASS(TfrmAnnexo, TfrmQWDialog) {
    c.Field("lblKey", &TfrmAnnexo::lblKey);
    c.Field("lstFiles", &TfrmAnnexo::lstFiles);
    c.Field("btnAdd", &TfrmAnnexo::btnAdd);
    c.Field("btnOpen", &TfrmAnnexo::btnOpen);
    c.Field("btnRemove", &TfrmAnnexo::btnRemove);
    c.Field("btnClose", &TfrmAnnexo::btnClose);
    c.Handler("FormShow", &TfrmAnnexo::FormShow);
    c.Handler("btnAddClick", &TfrmAnnexo::btnAddClick);
    c.Handler("btnOpenClick", &TfrmAnnexo::btnOpenClick);
    c.Handler("btnRemoveClick", &TfrmAnnexo::btnRemoveClick);
    c.Handler("lstFilesClick", &TfrmAnnexo::lstFilesClick);
}
