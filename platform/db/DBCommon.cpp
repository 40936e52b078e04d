// The database error, raised by every data-access unit.
#include "platform/db/DBCommon.h"

void DatabaseError(const std::string& message, const TComponent* component) {
    if (component && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
    throw EDatabaseError(message);
}
