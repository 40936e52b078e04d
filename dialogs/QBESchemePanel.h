// The scheme panel of the query dialog ("查询方案"): the list of the user's saved schemes of the
// program, and saving, opening, renaming and deleting them. It fills the dialog's pnlCondition with its
// tool bar, list view and view menu, and reads and writes the pages through the dialog's accessors.
// Leans on TQBEForm, the scheme store and TfrmDocuCondition.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "dialogs/QBEForm.h"
#include "dialogs/QwScheme.h"
#include "platform/classes/ComponentRef.h"
#include "platform/variant/OleVariant.h"

class TListItem;
class TListView;
class TMenuItem;
class TPanel;
class TPopupMenu;
class TToolBar;
class TToolButton;
class TImageList;

class TQBESchemePanel : public IQBESchemePanel {
public:
    // The panel's controls stand on Panel and belong to the dialog, so they are found by name.
    TQBESchemePanel(TQBEForm& Form, TPanel* Panel);
    ~TQBESchemePanel() override;

    // ---- parts ----
    TPanel* pnlTitle = nullptr;
    TToolBar* tbCondition = nullptr;
    TToolButton* btnInsert = nullptr;
    TToolButton* btnOpen = nullptr;
    TToolButton* btnDelete = nullptr;
    TToolButton* ToolButton1 = nullptr;
    TListView* lstCondition = nullptr;
    TPopupMenu* mnList = nullptr;
    TMenuItem* miLargeIcon = nullptr;
    TMenuItem* miSmallIcon = nullptr;
    TMenuItem* miList = nullptr;
    TMenuItem* miReport = nullptr;
    TImageList* ilLarge = nullptr;
    TImageList* ilSmall = nullptr;
    TImageList* ilTools = nullptr;

    // ---- IQBESchemePanel ----
    void RefreshSchemes() override;
    bool LoadScheme(int Page, const std::string& Text) override;

    // ---- operations ----
    void SetupSchemeColumns();
    void LoadSchemeList();
    // The active page as a scheme under Name; false when the server refused it or anything failed.
    bool SaveScheme(const std::string& Name, bool Replace);
    // The VCONDITION text of the active page (before the data mode's conversion).
    std::string ActivePageText() const;
    // The store of the dialog's user and program (nullptr without a screen and its data module).
    std::unique_ptr<TSchemeStore> Store() const;
    // Asks for the name and the replace flag; [""] when cancelled. Tests may put another in its place.
    std::function<OleVariant(TComponent* Owner)> AskName;

    // ---- handlers ----
    void btnInsertClick(TObject* Sender);
    void btnOpenClick(TObject* Sender);
    void btnDeleteClick(TObject* Sender);
    void lstConditionDblClick(TObject* Sender);
    void lstConditionEdited(TObject* Sender, TListItem* Item, std::string& S);
    void ToolButton1Click(TObject* Sender);
    void ViewIconExecute(TObject* Sender);
    void ViewSmallIconExecute(TObject* Sender);
    void ViewListExecute(TObject* Sender);
    void ViewReportExecute(TObject* Sender);

private:
    // Line Index of the dialog's message memo, its built-in text when the memo has none.
    std::string Message(int Index) const;
    void SetViewStyle(int Style);
    TQBEForm& form_;
    // The parts whose events reach the panel: the panel may go before the dialog frees them.
    std::vector<TComponentRef<TComponent>> bound_;
};

// The factory the query dialog calls for its panel.
std::unique_ptr<IQBESchemePanel> CreateQBESchemePanel(TQBEForm& Form, TPanel* Panel);
// Installs the panel into every query dialog made afterwards; keeps this unit linked.
void RegisterSchemePanel();
