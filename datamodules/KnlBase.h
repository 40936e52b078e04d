// Free data-set routines of the data modules and record screens: the user's column layout of a data set
// saved to and read from a grid-view file (".ugs", INI text), a record deleted together with its nested
// rows, the first empty required field, and the shell's properties window of a file. Leans on
// platform/db, the INI files of platform/classes, the client configuration (core/VelmoraINI) and the
// shell stand-in (platform/classes/ShellAPI.h). No Qt.
#pragma once
#include <string>
#include <vector>

#include "platform/db/DB.h"

// At most this many entries of a grid-view section are read; the rest are skipped. A data set has
// nowhere near as many fields, so only a damaged or foreign file reaches it.
inline constexpr int MaxGridViewEntries = 4096;
// A grid-view file larger than this is not read at all (the layout stays as it is).
inline constexpr long long MaxGridViewFileSize = 4 * 1024 * 1024;

// The grid-view folder: [Client Components] GridViewDataPath of the client INI file, default the client
// root + "c_Data/", always with a trailing separator; with a sub-folder, that folder below it.
std::string GridViewFolder(const std::string& SubFolder);
// The INI section of a data set: its component name, + "_" + Index for a body ("CDSBODY" in the name)
// when Index >= 0.
std::string GridViewSectionName(const TDataSet* DataSet, int Index);

// The layout of the data set's fields into GridViewFolder(SubFolder) + BaseName + ".ugs"; the folder is
// created with its parents. Nothing for a data set without a name. File-system errors raise.
void SaveGridView(const std::string& SubFolder, const std::string& BaseName, TDataSet* DataSet, int Index);
// Reads the view from the sub-folder when the file is there, else from the grid-view folder itself.
void LoadGridView(const std::string& SubFolder, const std::string& BaseName, TDataSet* DataSet, int Index);

// The section is erased, then one key per field in field order: "position;width;format" for numeric
// fields (the second ";" also with an empty format), "position;width" for the others.
void SaveFieldLayout(const std::string& FileName, TDataSet* DataSet, int Index);
// Per entry of a field that exists: display width, then (numeric fields, non-blank) display format,
// then the position. An entry that does not parse is skipped; a missing file or section changes nothing.
void LoadFieldLayout(const std::string& FileName, TDataSet* DataSet, int Index);

// Deletes the current record of the data set with every row nested in it, deepest rows first. A nested
// data set with AllRows loses all its rows, the last first. With SuspendEvents the delete and scroll
// handlers are off meanwhile; handlers and controls come back also when a delete fails. True.
bool CascadeDelete(TDataSet* DataSet, bool AllRows, bool SuspendEvents);

// The first word of each entry of a key list ("MG001, MG002 desc" gives MG001 and MG002), at most 64.
std::vector<std::string> KeyNames(const std::string& Keys);
// The comma list of fields that a field list ("cdsMain:MG002;cdsBody1:MH003,MH004") names for a data
// set (ignoring case, blanks dropped), "" when none.
std::string FieldsOfDataSet(const std::string& List, const std::string& DataSetName);
// FieldList "cdsMain:MG002;cdsBody1:MH003,MH004": of the item naming this data set (ignoring case), the first
// field that exists, is writable, visible, a data field and blank after trimming. False when none.
bool FindEmptyRequiredField(TDataSet* DataSet, const std::string& FieldList, TField*& Field);

// The shell's "properties" window of the file, through the handler the window layer installed;
// nothing without one.
void ShowFileProperties(const std::string& FileName);
