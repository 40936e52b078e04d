// Stand-in for the class library's component model: objects with a class name, components with an
// owner that frees them, ordered owned components found by name ignoring case, component state,
// and free notification so references to a component that dies first can be dropped. The type
// information (TypInfo.h) supplies class names, parents and published component fields.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes/Events.h"
#include "platform/rtl/Exceptions.h"

class TClassInfo;

class TObject {
public:
    virtual ~TObject() = default;
    // The class library's class name ("TfrmPeri07"); every registered class overrides it.
    virtual std::string ClassName() const { return "TObject"; }
    // The registered class of this object (by its C++ type, else by ClassName()); nullptr when unknown.
    const TClassInfo* ClassType() const;
    bool ClassNameIs(const std::string& name) const;  // ignoring case
    // True when the object's class or one of its ancestors has this class-library name (ignoring case).
    bool InheritsFrom(const std::string& className) const;
    // Runs once the constructor has finished (class factories call it); forms read their definitions here.
    virtual void AfterConstruction() {}
};

class TPersistent : public TObject {
public:
    std::string ClassName() const override { return "TPersistent"; }
    // Raises EConvertError "Cannot assign a <source> to a <this>" unless a descendant knows the source.
    virtual void Assign(const TPersistent* source);
};

enum class TOperation { opInsert, opRemove };

enum TComponentStateFlag : unsigned {
    csLoading = 0x01,
    csReading = 0x02,
    csWriting = 0x04,
    csDestroying = 0x08,
    csDesigning = 0x10,
    csAncestor = 0x20,
    csUpdating = 0x40,
    csFixups = 0x80,
    csInline = 0x100,
};

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string ClassName() const override { return "TComponent"; }

    const std::string& Name() const { return name_; }
    // Raises EComponentError for an invalid identifier or a name another component of the owner uses.
    virtual void SetName(const std::string& name);
    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const;
    int ComponentIndex() const;
    TComponent* FindComponent(const std::string& name) const;  // ignoring case; nullptr when absent
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    // Frees the owned components, the last first.
    void DestroyComponents();

    unsigned ComponentState() const { return state_; }
    bool IsLoading() const { return state_ & csLoading; }
    bool IsDestroying() const { return state_ & csDestroying; }
    void SetComponentState(unsigned flags) { state_ |= flags; }
    void ClearComponentState(unsigned flags) { state_ &= ~flags; }

    // Asks to be told (Notification opRemove) when the other component is destroyed.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

    int64_t Tag() const { return tag_; }
    void SetTag(int64_t tag) { tag_ = tag; }

    // Called after a form definition has set every property of this component.
    virtual void Loaded();

    // The component a form definition nests this one in (a control's parent, a field's data set);
    // the component model itself keeps none.
    virtual void SetParentComponent(TComponent* value);
    virtual TComponent* GetParentComponent() const { return nullptr; }
    virtual bool HasParent() const { return false; }

protected:
    virtual void Notification(TComponent* component, TOperation operation);
    // Sets or clears the owner's published field of this component's name (TypInfo field table).
    void SetReference(bool enable);
    // Marks the component as being destroyed; descendants call it first in their destructors when
    // they need the state while still alive.
    void Destroying();

private:
    void NotifyOwned(TComponent* component, TOperation operation);

    std::string name_;
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    unsigned state_ = 0;
    int64_t tag_ = 0;
};

QW_DECLARE_EXCEPTION(EComponentError, Exception)
