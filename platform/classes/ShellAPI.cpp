// The table of shell verbs. Handlers run outside the lock: a handler shows a modal window, and a
// handler may install another one meanwhile.
#include "platform/classes/ShellAPI.h"

#include <map>
#include <mutex>

#include "platform/rtl/SysUtils.h"

namespace {

struct TVerbTable {
    std::mutex lock;
    std::map<std::string, TShellVerbHandler> handlers;  // keyed by the lower-case verb
};

TVerbTable& Verbs() {
    static TVerbTable table;
    return table;
}

}  // namespace

TShellVerbHandler SetShellVerbHandler(std::string_view verb, TShellVerbHandler handler) {
    TVerbTable& t = Verbs();
    std::lock_guard<std::mutex> guard(t.lock);
    TShellVerbHandler& slot = t.handlers[LowerCase(verb)];
    TShellVerbHandler previous = std::move(slot);
    slot = std::move(handler);
    return previous;
}

bool HasShellVerbHandler(std::string_view verb) {
    TVerbTable& t = Verbs();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.handlers.find(LowerCase(verb));
    return it != t.handlers.end() && it->second;
}

bool ShellExecuteVerb(std::string_view verb, const std::string& fileName) {
    TShellVerbHandler handler;
    {
        TVerbTable& t = Verbs();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.handlers.find(LowerCase(verb));
        if (it != t.handlers.end()) handler = it->second;
    }
    return handler ? handler(fileName) : false;
}
