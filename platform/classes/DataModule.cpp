// Creation and destruction events of data modules, and their registration.
#include "platform/classes/DataModule.h"

#include "platform/classes/TypInfo.h"

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) {}

TDataModule::~TDataModule() {
    Destroying();
    BeforeDestruction();
}

void TDataModule::DoCreate() {
    if (created_) return;
    created_ = true;
    if (OnCreate) OnCreate(this);
}

void TDataModule::BeforeDestruction() {
    if (destroyFired_) return;
    destroyFired_ = true;
    if (!OnDestroy) return;
    try {
        OnDestroy(this);
    } catch (...) {
        // A failing handler must not keep the module alive or leave its owner half destroyed.
    }
}

void TDataModule::Free() {
    BeforeDestruction();
    delete this;
}

QW_REGISTER_CLASS(TDataModule, TComponent) {
    c.Property("Left", &TDataModule::Left);
    c.Property("Top", &TDataModule::Top);
    c.Property("Width", &TDataModule::Width);
    c.Property("Height", &TDataModule::Height);
    c.Property("OldCreateOrder", &TDataModule::OldCreateOrder);
    c.Event("OnCreate", &TDataModule::OnCreate);
    c.Event("OnDestroy", &TDataModule::OnDestroy);
}
