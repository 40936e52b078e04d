// What the data modules read of (and call back on) the screen that owns them. The record-editing
// screens implement it; a data module whose owner does not (tests, tools) gets the defaults below:
// browse state, every check passes, no layout document, no program code. Data modules find it with
// dynamic_cast on their owner, so they stay free of Qt.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/db/DB.h"
#include "platform/variant/OleVariant.h"

class TMT_Doc;
class TUDFFields;

class IDataModuleScreen {
public:
    virtual ~IDataModuleScreen() = default;

    // TEditState: 0 browse, 1 modify, 2 add.
    virtual int ScreenEditState() const { return 0; }
    // The screen's required-field check before a post; false makes the post abort silently.
    virtual bool ScreenCheckRequired(TDataSet* /*DataSet*/) { return true; }
    // After every scroll of the head.
    virtual void ScreenRecordScrolled(TDataSet* /*DataSet*/) {}
    // "936", "950" or "437".
    virtual std::string ScreenUICodePage() const { return "936"; }
    // The program code (PERI07 for PERI07C.so).
    virtual std::string ScreenProgramCode() const { return {}; }
    // The layout document of the company and program, or nullptr.
    virtual TMT_Doc* ScreenLayoutDocument() { return nullptr; }
    // In the add state with automatic numbering: the new document number.
    virtual std::string ScreenNewDocumentNumber() const { return {}; }
    // Title sorting of the head grid allowed.
    virtual bool ScreenAllowTitleSort() const { return true; }
    // Title sorting of the body grid allowed (the header/body screen's own switch).
    virtual bool ScreenAllowBodySort() const { return ScreenAllowTitleSort(); }
    // The bookmarks of the rows selected in the head grid (the multi-select column).
    virtual std::vector<TBookmark> ScreenSelectedHeadRows() const { return {}; }
    // Colour rules in use, and whether scrolling should leave the colours alone for now.
    virtual bool ScreenColorManage() const { return false; }
    virtual bool ScreenSuppressColorRefresh() const { return false; }
    // Status bar panel 1 (free text).
    virtual void ScreenStatusText(const std::string& /*Text*/) {}
    // The progress window of long runs (the exports): shown with a text and a range (0..0 a text
    // only; shown again, it restarts at the new minimum), stepped once per record, closed at the end.
    virtual void ScreenProgressShow(const std::string& /*Text*/, int /*Min*/, int /*Max*/) {}
    virtual void ScreenProgressStepIt() {}
    virtual void ScreenProgressClose() {}
    // The screen's profile folder with its trailing separator (the exports write below it); "" for none.
    virtual std::string ScreenProfileFolder() const { return {}; }

    // The hourglass over a server request of the data module.
    virtual void ScreenBusyCursor(bool /*On*/) {}
    // Connecting to the application server again failed in the running command: Done is to be called
    // once control is back with the user (the command has ended, or a box of it waits for an answer),
    // so that what follows may try again. False when the screen cannot tell; the data module then may
    // try at its next call.
    virtual bool ScreenAfterCommand(std::function<void()> /*Done*/) { return false; }
    // The items ("display<TAB>value") of the screen's data-aware combo box of that name; false when
    // the screen has no such combo box.
    virtual bool ScreenComboItems(const std::string& /*ControlName*/, std::vector<std::string>& /*Items*/) const {
        return false;
    }
    // The formula fields of the program for a table argument ("Z01", "Z01D") and mode ("N", "ALL");
    // false when the screen has none.
    virtual bool ScreenLoadFormulas(const std::string& /*Table*/, const std::string& /*Mode*/, TUDFFields& /*Formulas*/) {
        return false;
    }
    // The head's "MultiSelected" field was created: the head grid shows it as a check box ("Y;N") and
    // its selection starts empty.
    virtual void ScreenMultiSelectReady(TField* /*Field*/) {}
    // Colour rules: the key values of the current head record, putting back the colours the colour
    // components saved, applying the colour record the colour data set stands on, and reloading the
    // colour data after a save.
    virtual OleVariant ScreenColorKeyValues() const { return {}; }
    virtual void ScreenRestoreColors() {}
    virtual void ScreenApplyColorRecord(TDataSet* /*ColorData*/) {}
    virtual void ScreenReloadColorData() {}

    // The header/body screen. Its body grid (gdBody1), for the layout's combo defaults; putting the
    // grid on its first non-fixed column; the body fields carried from the last row into a new one
    // (comma list); the key-in-status text after body changes; the hook after the head is posted.
    virtual TComponent* ScreenBodyGrid() { return nullptr; }
    virtual void ScreenSelectBodyFirstColumn() {}
    virtual std::string ScreenBodyCopyFields() const { return {}; }
    virtual void ScreenShowKeyInStatus() {}
    virtual void ScreenAfterHeadPost() {}
    // Status bar panels 2 (counter caption) and 3 (counter); whether the head page is the active
    // page and whether the body grid is shown.
    virtual void ScreenStatusPanel(int /*Index*/, const std::string& /*Text*/) {}
    virtual bool ScreenHeadPageActive() const { return true; }
    virtual bool ScreenBodyGridVisible() const { return false; }
};

// The screen that owns a component (its owner chain), or nullptr.
IDataModuleScreen* FindDataModuleScreen(const TComponent* component);
