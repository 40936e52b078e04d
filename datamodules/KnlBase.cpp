// Grid views, cascade delete, required fields and the file properties window of the data modules.
#include "datamodules/KnlBase.h"

#include <sys/stat.h>

#include <vector>

#include "core/LibStrs.h"
#include "core/VelmoraINI.h"
#include "platform/classes/IniFiles.h"
#include "platform/classes/ShellAPI.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace {

// A user or program code becomes one path component: separators and ".." would let a code name a
// file outside the grid-view folder ("..\..\x" as a user code), so they are cleaned out.
std::string CodeComponent(const std::string& code) { return code.empty() ? code : SanitizeFileNameComponent(code); }

std::string GridViewFileIn(const std::string& folder, const std::string& baseName) {
    return folder + CodeComponent(baseName) + ".ugs";
}

// -1 when the file does not exist or is no regular file.
long long FileSizeOf(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

// Saves and clears the delete and scroll handlers of a data set, and puts them back when it goes, so a
// failed delete never leaves a screen without its handlers.
class TDeleteEventsOff {
public:
    TDeleteEventsOff(TDataSet* dataSet, bool active) : dataSet_(active ? dataSet : nullptr) {
        if (!dataSet_) return;
        saved_[0] = dataSet_->AfterDelete;
        saved_[1] = dataSet_->AfterScroll;
        saved_[2] = dataSet_->BeforeDelete;
        saved_[3] = dataSet_->BeforeScroll;
        dataSet_->AfterDelete = dataSet_->AfterScroll = dataSet_->BeforeDelete = dataSet_->BeforeScroll = {};
    }
    ~TDeleteEventsOff() {
        if (!dataSet_) return;
        dataSet_->AfterDelete = saved_[0];
        dataSet_->AfterScroll = saved_[1];
        dataSet_->BeforeDelete = saved_[2];
        dataSet_->BeforeScroll = saved_[3];
    }
    TDeleteEventsOff(const TDeleteEventsOff&) = delete;
    TDeleteEventsOff& operator=(const TDeleteEventsOff&) = delete;

private:
    TDataSet* dataSet_;
    TDataSetNotifyEvent saved_[4];
};

using TControlsOff = TControlsOffScope;

void EmptyNested(TDataSet* dataSet, bool suspendEvents) {
    // A closed body shows no rows to walk; its rows go with the head row that holds them.
    for (TDataSet* nested : dataSet->NestedDataSets())
        if (nested->Active()) CascadeDelete(nested, true, suspendEvents);
}

}  // namespace

// ---- grid views -----------------------------------------------------------------------------------

std::string GridViewFolder(const std::string& SubFolder) {
    TVelmoraIniC config;
    // Without a configured client root the views stay in the user's own state folder, never in
    // whatever folder the program was started from.
    const std::string root = config.RootPath.empty() ? UserStateFolder() : config.RootPath;
    std::string path;
    if (!config.IniFileName.empty()) {
        TIniFile ini(config.IniFileName);
        path = Trim(ini.ReadString("Client Components", "GridViewDataPath", ""));
    }
    // A blank value would put the views at the top of the file system; it means the default.
    std::string folder = path.empty() ? root + "c_Data/" : ConfigFolder(MakeAbsolutePath(path, root));
    if (!SubFolder.empty()) folder += CodeComponent(SubFolder) + "/";
    return folder;
}

std::string GridViewSectionName(const TDataSet* DataSet, int Index) {
    if (!DataSet) return {};
    const std::string& name = DataSet->Name();
    if (Index >= 0 && Pos("CDSBODY", UpperCase(name)) > 0) return name + "_" + IntToStr(Index);
    return name;
}

void SaveGridView(const std::string& SubFolder, const std::string& BaseName, TDataSet* DataSet, int Index) {
    if (!DataSet || DataSet->Name().empty()) return;
    const std::string folder = GridViewFolder(SubFolder);
    if (!ForceDirectories(folder)) throw EInOutError(Format("Unable to create directory '%s'", {folder}));
    SaveFieldLayout(GridViewFileIn(folder, BaseName), DataSet, Index);
}

void LoadGridView(const std::string& SubFolder, const std::string& BaseName, TDataSet* DataSet, int Index) {
    if (!DataSet || DataSet->Name().empty()) return;
    std::string fileName = GridViewFileIn(GridViewFolder(SubFolder), BaseName);
    if (!SubFolder.empty() && !FileExists(fileName)) fileName = GridViewFileIn(GridViewFolder(""), BaseName);
    LoadFieldLayout(fileName, DataSet, Index);
}

void SaveFieldLayout(const std::string& FileName, TDataSet* DataSet, int Index) {
    if (!DataSet) return;
    const std::string path = NormalizePath(FileName);
    if (FileSizeOf(path) > MaxGridViewFileSize)
        throw EInOutError(Format("Grid view file '%s' is larger than %d bytes", {path, static_cast<int>(MaxGridViewFileSize)}));
    const std::string section = GridViewSectionName(DataSet, Index);
    // One write of the whole file: the section is never seen half written.
    TMemIniFile ini(path);
    ini.EraseSection(section);
    for (TField* field : DataSet->Fields()) {
        std::string value = IntToStr(field->Index()) + ";" + IntToStr(field->DisplayWidth());
        if (field->IsNumeric()) value += ";" + field->DisplayFormat();
        ini.WriteString(section, field->FieldName(), value);
    }
    ini.UpdateFile();
}

void LoadFieldLayout(const std::string& FileName, TDataSet* DataSet, int Index) {
    if (!DataSet) return;
    const std::string path = NormalizePath(FileName);
    const long long size = FileSizeOf(path);
    if (size < 0 || size > MaxGridViewFileSize) return;
    TMemIniFile ini(path);
    const std::string section = GridViewSectionName(DataSet, Index);
    if (!ini.SectionExists(section)) return;
    int entries = 0;
    for (const std::string& line : ini.ReadSectionValues(section)) {
        if (++entries > MaxGridViewEntries) break;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string value = line.substr(eq + 1);
        TField* field = value.empty() ? nullptr : DataSet->FindField(line.substr(0, eq));
        if (!field) continue;
        const size_t first = value.find(';');
        if (first == std::string::npos) continue;
        const size_t second = value.find(';', first + 1);
        int position = 0, width = 0;
        if (!TryStrToInt(Trim(value.substr(0, first)), position) ||
            !TryStrToInt(Trim(value.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1)), width))
            continue;
        try {
            field->SetDisplayWidth(width);
            // The format is all that follows the second ";": number formats carry ";" between their
            // positive, negative and zero sections.
            if (field->IsNumeric() && second != std::string::npos) {
                const std::string format = value.substr(second + 1);
                if (!Trim(format).empty()) field->SetDisplayFormat(format);
            }
            field->SetIndex(position);
        } catch (const Exception&) {
            // A layout entry the field refuses is skipped like one that does not parse.
        }
    }
}

// ---- deleting with the nested rows ------------------------------------------------------------------

bool CascadeDelete(TDataSet* DataSet, bool AllRows, bool SuspendEvents) {
    if (!DataSet) return true;
    TDeleteEventsOff events(DataSet, SuspendEvents);
    if (DataSet->DataSetField() && AllRows) {
        TControlsOff controls(DataSet);
        DataSet->Last();
        while (!DataSet->IsEmpty()) {
            const int before = DataSet->RecordCount();
            EmptyNested(DataSet, SuspendEvents);
            DataSet->Delete();
            // A delete that leaves the row in place would walk this loop for ever.
            if (DataSet->RecordCount() >= before) DatabaseError("Record was not deleted", DataSet);
            DataSet->Last();
        }
    } else {
        EmptyNested(DataSet, SuspendEvents);
        DataSet->Delete();
    }
    return true;
}

// ---- key and field lists ------------------------------------------------------------------------

std::vector<std::string> KeyNames(const std::string& Keys) {
    std::vector<std::string> out;
    for (int i = 1, n = Trim(Keys).empty() ? 0 : GetTokenCount(Keys, ","); i <= n && i <= 64; ++i) {
        std::string entry = Trim(GetToken(Keys, ",", i));
        entry = entry.substr(0, entry.find(' '));
        if (!entry.empty()) out.push_back(entry);
    }
    return out;
}

// ---- required fields ----------------------------------------------------------------------------

std::string FieldsOfDataSet(const std::string& List, const std::string& DataSetName) {
    size_t at = 0;
    while (at <= List.size()) {
        size_t end = List.find(';', at);
        if (end == std::string::npos) end = List.size();
        std::string entry;
        for (size_t i = at; i < end; ++i)
            if (List[i] != ' ' && List[i] != '\t' && List[i] != '\r' && List[i] != '\n') entry += List[i];
        at = end + 1;
        const size_t colon = entry.find(':');
        if (colon != std::string::npos && SameText(entry.substr(0, colon), DataSetName)) return entry.substr(colon + 1);
    }
    return {};
}

bool FindEmptyRequiredField(TDataSet* DataSet, const std::string& FieldList, TField*& Field) {
    Field = nullptr;
    if (!DataSet) return false;
    const std::string fields = FieldsOfDataSet(FieldList, DataSet->Name());
    size_t at = 0;
    while (!fields.empty() && at <= fields.size()) {
        size_t end = fields.find(',', at);
        if (end == std::string::npos) end = fields.size();
        const std::string name = fields.substr(at, end - at);
        at = end + 1;
        TField* f = name.empty() ? nullptr : DataSet->FindField(name);
        if (!f || f->ReadOnly() || !f->Visible() || f->FieldKind() != fkData) continue;
        if (Trim(f->Text()).empty()) {
            Field = f;
            return true;
        }
    }
    return false;
}

// ---- shell ------------------------------------------------------------------------------------------

void ShowFileProperties(const std::string& FileName) { ShellExecuteVerb("properties", FileName); }
