// The user's runtime folder, where this user's local sockets live (window classes, the application
// server's local socket): $QW_RUNTIME_DIR, else $XDG_RUNTIME_DIR, else /tmp/qw-<uid>. It is taken only
// when it is a real folder of this user closed to everybody else; one that is not (made first by
// another account, opened to others, a link) gives way to a private folder of the user's own,
// <home>/.qw-runtime, so nobody can stop a user's sockets by making the folder first.
#pragma once
#include <string>

// The folder the environment names, unchecked.
std::string RuntimeFolderName();
// The folder to use; with `create`, /tmp/qw-<uid> and the private folder are made (0700) when missing.
// Empty with the reason in `error` when no folder is fit; `notice` tells when the private folder
// stands in for the named one, and why.
std::string RuntimeFolder(bool create, std::string& error, std::string* notice = nullptr);
