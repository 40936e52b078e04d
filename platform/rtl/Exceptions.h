// Exception types of the run-time library. EAbort is the silent abort: callers catch it and show nothing.
#pragma once
#include <exception>
#include <string>

// Exception types keep default visibility, so code built with hidden visibility (the module, in-process
// servers) still throws types that callers in other images catch by their own declarations.
#define QW_EXCEPTION_VISIBLE __attribute__((visibility("default")))

class QW_EXCEPTION_VISIBLE Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }
    // The class library's class name, used where a message shows it.
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string message_;
};

#define QW_DECLARE_EXCEPTION(Name, Base)                                      \
    class QW_EXCEPTION_VISIBLE Name : public Base {                           \
    public:                                                                   \
        using Base::Base;                                                     \
        const char* ClassName() const noexcept override { return #Name; }     \
    };

QW_DECLARE_EXCEPTION(EAbort, Exception)
QW_DECLARE_EXCEPTION(EConvertError, Exception)
QW_DECLARE_EXCEPTION(EVariantError, Exception)
QW_DECLARE_EXCEPTION(EOleError, Exception)        // late-bound automation failures
QW_DECLARE_EXCEPTION(EInOutError, Exception)
QW_DECLARE_EXCEPTION(EListError, Exception)
QW_DECLARE_EXCEPTION(EDatabaseError, Exception)
QW_DECLARE_EXCEPTION(EInvalidOperation, Exception)

// Raises the silent abort ("Operation aborted").
[[noreturn]] void Abort();
