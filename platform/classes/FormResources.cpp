// The registry of compiled-in form definitions.
#include "platform/classes/FormResources.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/rtl/SysUtils.h"

namespace {

// Keeps one process-wide table of form definition texts, keyed by upper-cased resource name and
// guarded by a mutex. Registration parses the header line for the root's class and name, then
// stores the record; lookups hand out pointers into the table. A record lives until another is
// registered under its name, so a pointer from a lookup must not be kept across such a
// replacement.
struct Registry {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<TFormResource>> byName;  // key upper-cased
};

Registry& Resources() {
    // Built on first use, so static initialisers in other source files can register in whatever
    // order they run.
    static Registry* r = new Registry;  // kept to the end of the process, like the class registry
    return *r;
}

// The first line that is neither blank nor a comment: object|inherited Name: TClass
void ReadHeader(TFormResource& r) {
    std::string_view t = r.text;
    size_t p = 0;
    while (p < t.size()) {
        size_t eol = t.find('\n', p);
        if (eol == std::string_view::npos) eol = t.size();
        std::string line = Trim(t.substr(p, eol - p));
        p = eol + 1;
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        size_t sp = line.find(' ');
        size_t colon = line.find(':');
        // The first real line decides: one without a colon, such as "object TfrmDouble", leaves
        // the root fields at their defaults, and no later line is tried.
        if (sp == std::string::npos || colon == std::string::npos || colon < sp) return;
        std::string keyword = line.substr(0, sp);
        r.inherited = SameText(keyword, "inherited");
        r.rootName = Trim(line.substr(sp + 1, colon - sp - 1));
        std::string cls = Trim(line.substr(colon + 1));
        // Cuts off what follows the class name: "TfrmDouble [0]" gives "TfrmDouble".
        size_t end = cls.find_first_of(" [");
        r.rootClass = end == std::string::npos ? cls : cls.substr(0, end);
        return;
    }
}

}  // namespace

void RegisterFormResource(const std::string& name, std::string_view text) {
    auto r = std::make_unique<TFormResource>();
    r->name = name;
    r->text = text;
    ReadHeader(*r);
    Registry& reg = Resources();
    std::lock_guard<std::mutex> guard(reg.lock);
    reg.byName[UpperCase(name)] = std::move(r);
}

const TFormResource* FindFormResource(std::string_view nameOrClass) {
    Registry& reg = Resources();
    std::lock_guard<std::mutex> guard(reg.lock);
    auto it = reg.byName.find(UpperCase(nameOrClass));
    if (it != reg.byName.end()) return it->second.get();
    // Runs through the keys in sorted order, so of two definitions with the same root class the
    // one whose name sorts first is found.
    for (const auto& [key, r] : reg.byName)
        if (SameText(r->rootClass, nameOrClass)) return r.get();
    return nullptr;
}

const TFormResource* FindFormResourceForClass(std::string_view className) {
    Registry& reg = Resources();
    std::lock_guard<std::mutex> guard(reg.lock);
    for (const auto& [key, r] : reg.byName)
        if (SameText(r->rootClass, className)) return r.get();
    return nullptr;
}

std::vector<std::string> FormResourceNames() {
    Registry& reg = Resources();
    std::lock_guard<std::mutex> guard(reg.lock);
    std::vector<std::string> names;
    for (const auto& [key, r] : reg.byName) names.push_back(r->name);
    return names;
}
