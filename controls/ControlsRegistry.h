// Keeps every control unit of this folder (and so its class registrations) in any program that has a
// form of the screen framework: form definitions name the controls by class name only.
#pragma once

void RegisterControlsClasses();
