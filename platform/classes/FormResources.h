// Form definitions compiled into the program: each .form file beside its class becomes a generated
// .cpp (qw_form_resources in CMake) that registers the text under the file's name; definitions are
// found by that name or by the class of their root object.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct TFormResource {
    std::string name;       // "DoubleCF.form"
    std::string_view text;  // static storage
    std::string rootClass;  // from the first line: "TfrmDouble"
    std::string rootName;   // "frmDouble"
    bool inherited = false;
};

// A second resource of the same name replaces the first (a test may register its own).
void RegisterFormResource(const std::string& name, std::string_view text);
// By resource name or root class, ignoring case; nullptr when none.
const TFormResource* FindFormResource(std::string_view nameOrClass);
const TFormResource* FindFormResourceForClass(std::string_view className);
std::vector<std::string> FormResourceNames();

// What the generated files hold: one static registration per definition.
struct TFormResourceRegistration {
    TFormResourceRegistration(const char* name, const char* text) { RegisterFormResource(name, text); }
};
