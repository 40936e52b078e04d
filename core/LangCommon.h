// Property paths and values as language packages and layouts write them: "Font.Color" steps into the
// object property Font, colour and cursor identifiers become numbers, enumeration and set texts are
// trimmed, everything else is converted by the type information. Leans on platform/classes/TypInfo.h.
#pragma once
#include <string>

#include "platform/classes/TypInfo.h"
#include "platform/variant/OleVariant.h"

// SetPropertyPath with every failure caught: false when anything raised, else true (also when the
// last property of the path does not exist, which sets nothing).
bool SetPropertyValue(TObject* object, const std::string& path, const OleVariant& value);
// The part before the first "." names an object property to step into (missing, not of class kind or
// nil raises EPropertyError); the last part is set when the object has it.
void SetPropertyPath(TObject* object, const std::string& path, const OleVariant& value);
// The value of a published property of class kind; nil when absent or of another kind.
TObject* GetObjectProperty(const TObject* object, const std::string& name);
