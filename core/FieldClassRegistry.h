// The 26 field classes by name for as long as the library is loaded: a static object of this unit
// registers (or confirms) them when the library loads and withdraws the names when it unloads, so that
// no name outlives the code behind it. Objects made meanwhile keep their classes by C++ type.
#pragma once
#include <string>
#include <vector>

class TFieldClassRegistry {
public:
    TFieldClassRegistry() { RegisterAll(); }
    ~TFieldClassRegistry() { UnregisterAll(); }
    TFieldClassRegistry(const TFieldClassRegistry&) = delete;
    TFieldClassRegistry& operator=(const TFieldClassRegistry&) = delete;

    // A class whose own registration has not run yet is left to it, as that one brings the members;
    // one withdrawn before comes back with its members.
    static void RegisterAll();
    static void UnregisterAll();
    // The names this unit registers, in its own order.
    static std::vector<std::string> ClassNames();
};

// Referenced by a link option (--undefined) to keep this unit, and its load/unload object, in an image
// that never names it.
extern "C" void QwFieldClassRegistryLinked();
