// The field classes' names for the library's lifetime; see FieldClassRegistry.h.
#include "core/FieldClassRegistry.h"

#include <typeinfo>

#include "platform/classes/TypInfo.h"
#include "platform/db/DB.h"

namespace {

struct TFieldClassEntry {
    const char* name;
    void (*confirm)(const char* name);
};

template <class C, class P>
void Confirm(const char* name) {
    // Unknown by type: the library's own registration is still to come (static initialisers run in no
    // fixed order across units), and registering here would leave the class without its members.
    if (!FindClassInfo(typeid(C))) return;
    RegisterClass<C, P>(name);
}

#define QW_FIELD_CLASS(Class, Parent) {#Class, &Confirm<Class, Parent>}
const TFieldClassEntry kFieldClasses[] = {
    QW_FIELD_CLASS(TADTField, TObjectField),        QW_FIELD_CLASS(TAggregateField, TField),
    QW_FIELD_CLASS(TArrayField, TObjectField),      QW_FIELD_CLASS(TAutoIncField, TIntegerField),
    QW_FIELD_CLASS(TBCDField, TNumericField),       QW_FIELD_CLASS(TBinaryField, TField),
    QW_FIELD_CLASS(TBlobField, TField),             QW_FIELD_CLASS(TBooleanField, TField),
    QW_FIELD_CLASS(TBytesField, TBinaryField),      QW_FIELD_CLASS(TCurrencyField, TFloatField),
    QW_FIELD_CLASS(TDateField, TDateTimeField),     QW_FIELD_CLASS(TDataSetField, TObjectField),
    QW_FIELD_CLASS(TDateTimeField, TField),         QW_FIELD_CLASS(TFloatField, TNumericField),
    QW_FIELD_CLASS(TGraphicField, TBlobField),      QW_FIELD_CLASS(TIntegerField, TNumericField),
    QW_FIELD_CLASS(TLargeintField, TNumericField),  QW_FIELD_CLASS(TMemoField, TBlobField),
    QW_FIELD_CLASS(TNumericField, TField),          QW_FIELD_CLASS(TObjectField, TField),
    QW_FIELD_CLASS(TReferenceField, TDataSetField), QW_FIELD_CLASS(TSmallintField, TIntegerField),
    QW_FIELD_CLASS(TStringField, TField),           QW_FIELD_CLASS(TTimeField, TDateTimeField),
    QW_FIELD_CLASS(TVarBytesField, TBytesField),    QW_FIELD_CLASS(TWordField, TIntegerField),
};
#undef QW_FIELD_CLASS

// Constructed when the library loads, destroyed when it unloads (dlclose for a module). The class
// registry is never destroyed, so withdrawing names from here is safe at any point of static destruction.
const TFieldClassRegistry kLoadedFieldClasses;

}  // namespace

void TFieldClassRegistry::RegisterAll() {
    for (const TFieldClassEntry& e : kFieldClasses) e.confirm(e.name);
}

void TFieldClassRegistry::UnregisterAll() {
    for (const TFieldClassEntry& e : kFieldClasses) UnregisterClass(e.name);
}

std::vector<std::string> TFieldClassRegistry::ClassNames() {
    std::vector<std::string> names;
    for (const TFieldClassEntry& e : kFieldClasses) names.emplace_back(e.name);
    return names;
}

extern "C" void QwFieldClassRegistryLinked() {}
