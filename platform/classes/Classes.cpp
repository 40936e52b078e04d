// Component ownership, naming and free notification.
#include "platform/classes/Classes.h"

#include <algorithm>

#include "platform/classes/TypInfo.h"
#include "platform/rtl/SysUtils.h"

// The form reader keeps roots and references to them; a component that goes must leave neither behind.
void FormReaderForget(TComponent* component);

const TClassInfo* TObject::ClassType() const { return ClassInfoOfObject(this); }

bool TObject::ClassNameIs(const std::string& name) const { return SameText(ClassName(), name); }

// The object's own name is tried first, so a class without registered type information still
// matches itself, though not its ancestors.
bool TObject::InheritsFrom(const std::string& className) const {
    if (ClassNameIs(className)) return true;
    const TClassInfo* info = ClassType();
    return info && info->InheritsFrom(className);
}

// Reached when no override could handle the source; TCollection::Assign, for one, comes here for
// anything that is not a collection. A null source is named "nil" in the message.
void TPersistent::Assign(const TPersistent* source) {
    std::string from = source ? source->ClassName() : "nil";
    throw EConvertError("Cannot assign a " + from + " to a " + ClassName());
}

TComponent::TComponent(TComponent* owner) {
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Set before anything else, because the derived part holding the published fields is already
    // gone here. The flag makes SetReference leave those fields alone while the owned components
    // are deleted below.
    Destroying();
    FormReaderForget(this);
    // Tell everyone who asked; they drop their references before we go.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        // The link is held on both sides, so it is cut on the other side too before the call;
        // otherwise the other component would later notify an object that no longer exists. Each
        // pass reads the list's end afresh, so Notification may change the list.
        auto& back = other->freeNotifies_;
        back.erase(std::remove(back.begin(), back.end(), this), back.end());
        other->Notification(this, TOperation::opRemove);
    }
    DestroyComponents();
    // The remaining components of the owner get opRemove with a pointer of which only the
    // TComponent part is left. They may compare it and drop it, but not use it as its derived
    // class.
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::Destroying() { state_ |= csDestroying; }

// Accepts ASCII letters, digits and underscores, with no digit in front: "edMG001" passes, "1st"
// does not.
static bool IsValidIdent(const std::string& s) {
    if (s.empty()) return false;
    auto ok_first = [](unsigned char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!ok_first(s[0])) return false;
    return std::all_of(s.begin() + 1, s.end(), [&](unsigned char c) { return ok_first(c) || (c >= '0' && c <= '9'); });
}

// Every check throws before anything is stored, so a refused name leaves the component as it was.
// An empty name is allowed and skips the checks. A change of letter case alone just stores the new
// spelling.
void TComponent::SetName(const std::string& name) {
    if (SameText(name, name_)) {
        name_ = name;
        return;
    }
    if (!name.empty() && !IsValidIdent(name))
        throw EComponentError("\"" + name + "\" is not a valid component name");
    if (owner_ && !name.empty()) {
        TComponent* clash = owner_->FindComponent(name);
        if (clash && clash != this) throw EComponentError("A component named " + name + " already exists");
        // A published field of that name must be able to hold us; check before anything changes.
        if (const TClassInfo* info = owner_->ClassType())
            if (const TFieldInfo* field = info->FindField(name); field && !field->accepts(this))
                throw EComponentError("Field " + owner_->ClassName() + "." + field->name + " cannot hold " +
                                      name + ": " + ClassName());
    }
    // SetReference looks the field up by name_, so the old field is cleared before the name
    // changes and the new one filled after. Renaming edMG001 to edMG002 empties the owner's first
    // field and sets its second.
    SetReference(false);
    name_ = name;
    SetReference(true);
}

// Does nothing for a component without owner or name, or when the owner's class has no field of
// that name.
void TComponent::SetReference(bool enable) {
    if (!owner_ || name_.empty() || (owner_->state_ & csDestroying)) return;
    const TClassInfo* info = owner_->ClassType();
    const TFieldInfo* field = info ? info->FindField(name_) : nullptr;
    if (field) field->assign(owner_, enable ? this : nullptr);
}

void TComponent::SetParentComponent(TComponent*) {}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return components_[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
    if (!owner_) return -1;
    auto& list = owner_->components_;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (SameText(c->name_, name)) return c;
    return nullptr;
}

// A component has one owner at a time, so it leaves the old one first. When called from the
// constructor it has no name yet, and SetName fills the owner's field later; a named component
// that moves gets its field here.
void TComponent::InsertComponent(TComponent* component) {
    if (!component || component->owner_ == this) return;
    if (component->owner_) component->owner_->RemoveComponent(component);
    components_.push_back(component);
    component->owner_ = this;
    component->SetReference(true);
    NotifyOwned(component, TOperation::opInsert);
}

// The notice goes out while the component is still listed and owned. A component that is not in
// the list is ignored.
void TComponent::RemoveComponent(TComponent* component) {
    auto it = std::find(components_.begin(), components_.end(), component);
    if (it == components_.end()) return;
    NotifyOwned(component, TOperation::opRemove);
    // The notification may have changed the list; find it again.
    it = std::find(components_.begin(), components_.end(), component);
    if (it != components_.end()) components_.erase(it);
    // Has to come before owner_ is cleared, since the field to empty is found through the owner.
    component->SetReference(false);
    component->owner_ = nullptr;
}

void TComponent::NotifyOwned(TComponent* component, TOperation operation) {
    Notification(component, operation);
    // Walks a copy, because a Notification may add or remove components and so invalidate
    // iterators of the real list.
    for (TComponent* c : std::vector<TComponent*>(components_))
        if (c != component) c->Notification(component, operation);
}

void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        TComponent* last = components_.back();
        delete last;  // its destructor removes it from our list
        // Makes sure the loop moves on: a pointer still at the end after its deletion would be
        // deleted again.
        if (!components_.empty() && components_.back() == last) components_.pop_back();
    }
}

// The link works both ways: whichever of the two dies first, the other is told. Repeated calls add
// nothing, so a single RemoveFreeNotification undoes them all.
void TComponent::FreeNotification(TComponent* other) {
    if (!other || other == this) return;
    if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end())
        other->freeNotifies_.push_back(this);
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
        freeNotifies_.push_back(other);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
    if (!other) return;
    auto drop = [](std::vector<TComponent*>& v, TComponent* c) { v.erase(std::remove(v.begin(), v.end(), c), v.end()); };
    drop(other->freeNotifies_, this);
    drop(freeNotifies_, other);
}

// An override has to call this one, or csLoading stays set until something else clears it.
void TComponent::Loaded() { state_ &= ~csLoading; }

void TComponent::Notification(TComponent*, TOperation) {}

QW_REGISTER_CLASS(TObject, void) {}
QW_REGISTER_CLASS(TPersistent, TObject) {}
QW_REGISTER_CLASS(TComponent, TPersistent) {
    c.Property("Name", &TComponent::Name, &TComponent::SetName);
    c.Property("Tag", &TComponent::Tag, &TComponent::SetTag, "Integer");
}
