// Finding the owning screen up the owner chain.
#include "datamodules/DataModuleScreen.h"

IDataModuleScreen* FindDataModuleScreen(const TComponent* component) {
    for (const TComponent* c = component; c; c = c->Owner())
        if (auto* screen = dynamic_cast<IDataModuleScreen*>(const_cast<TComponent*>(c))) return screen;
    return nullptr;
}
