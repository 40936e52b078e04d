// The layout check: a shown form as its user sees it at the form's own size. It reports every control
// outside its parent's visible area, every text wider (or taller) than the room its control gives it in
// the control's own font, a control whose font is not the one it inherits, siblings that overlap where
// the form does not place one on the other, and tool buttons with neither picture nor caption.
// Measures the Qt widgets under the controls with the widgets' own style and fonts.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TWinControl;

struct TLayoutRules {
    // Controls the form places over a sibling on purpose, as {upper, lower}; "*" as lower: any sibling.
    std::vector<std::pair<std::string, std::string>> PlacedOver;
    // Owner-drawn combo boxes that draw their text with tabs expanded, as {control, tab length in the
    // font's average characters}; the text is measured as drawn, two pixels in.
    std::vector<std::pair<std::string, int>> TabStops;
};

// Offences of the form as it shows now, one line each: "form / control: what and by how much".
std::vector<std::string> LayoutOffences(TWinControl* form, const TLayoutRules& rules = {});
// The same with every page of every page control brought to the front in turn; the pages shown before
// are put back. An offence is reported once. onPage, when given, runs with the form as it first shows
// ("") and with each page brought to the front (the page's name), after it is checked.
std::vector<std::string> LayoutOffencesOnEveryPage(TWinControl* form, const TLayoutRules& rules = {},
                                                   const std::function<void(const std::string&)>& onPage = {});
// The form's window as painted (QWidget::grab), saved as <folder>/<name>.png; false when it cannot be written.
bool SaveLayoutShot(TWinControl* form, const std::string& folder, const std::string& name);
