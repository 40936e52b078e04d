// Every test process gets folders of its own: HOME, the XDG folders and the runtime folder of the
// message centre and the window-message sockets, and TMPDIR, point into a fresh temporary folder; the settings
// the programs read from the environment (QW_*) are cleared. So a work centre, server or message centre
// the same user runs cannot change a test's result, and no test writes into the user's folders.
#pragma once
#include <string>

// Makes the folders and points the environment at them; called first by every test main. The folder
// is removed when the process ends (QW_TEST_KEEP_FOLDERS=1 keeps it for a look afterwards).
void IsolateTestProcess();

// The temporary folder of this test process (empty before IsolateTestProcess).
const std::string& TestProcessFolder();
