// References to a component that may be destroyed first: each watches its target through free
// notification and becomes empty when the target goes. No window layer needed.
#pragma once
#include <memory>

#include "platform/classes/Classes.h"

// A reference to a component that becomes empty when the component is destroyed.
class TComponentGuard {
public:
    TComponentGuard();
    explicit TComponentGuard(TComponent* target);
    TComponentGuard(const TComponentGuard& other);
    TComponentGuard& operator=(const TComponentGuard& other);
    ~TComponentGuard();
    TComponent* Get() const;
    void Reset(TComponent* target = nullptr);

private:
    class Watch;
    std::unique_ptr<Watch> watch_;
};

template <class T>
class TComponentRef {
public:
    TComponentRef() = default;
    TComponentRef(T* target) : guard_(target) {}
    T* Get() const { return static_cast<T*>(guard_.Get()); }
    // The component as such: safe also while it is being destroyed.
    TComponent* Raw() const { return guard_.Get(); }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    void Reset(T* target = nullptr) { guard_.Reset(target); }

private:
    TComponentGuard guard_;
};
