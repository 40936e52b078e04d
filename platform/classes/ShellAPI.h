// Stand-in for the shell's verbs on files ("properties", "open"): a verb runs the handler that the
// window layer installed for it, so Qt-free code can ask for a shell window without knowing any
// widget. Without a handler a verb does nothing, as a program without a desktop would.
#pragma once
#include <functional>
#include <string>
#include <string_view>

// Runs the verb on one file; true when the shell window was shown.
using TShellVerbHandler = std::function<bool(const std::string& fileName)>;

// Installs the handler of a verb (ignoring case); an empty handler removes it. Answers the handler
// it replaced, so a test can put it back.
TShellVerbHandler SetShellVerbHandler(std::string_view verb, TShellVerbHandler handler);
bool HasShellVerbHandler(std::string_view verb);
// The verb on the file through its handler; false when none is installed or the handler says so.
bool ShellExecuteVerb(std::string_view verb, const std::string& fileName);
