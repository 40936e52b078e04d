// The work centre's view of a module's controller: the object layout and the order of the virtual
// operations the host was built against. The module's controller class has exactly this shape; the
// host calls the operations by position and reads and writes the fields directly.
#pragma once
#include <cstdint>
#include <string>

#include "platform/classes/Classes.h"
#include "platform/classes/Events.h"
#include "platform/variant/OleVariant.h"

using THostNotify = TEvent<void(int Code, TObject* Sender)>;

class TModuleController : public TObject {
public:
    // Slots 0-10: what the host calls.
    virtual std::string GetVersion() = 0;
    virtual int16_t GetVisible() = 0;                       // WordBool: 0 or -1
    virtual void SetVisible(int16_t Value) = 0;
    virtual uintptr_t GetHandle() = 0;
    virtual int32_t Open(const OleVariant& Params) = 0;
    virtual int32_t SetParams(const OleVariant& Params) = 0;
    virtual int32_t SetMode(int Mode, int Operations, const OleVariant& Value) = 0;
    virtual OleVariant ShowModal() = 0;
    virtual void Close(bool Silent) = 0;
    virtual int32_t GetInfo(OleVariant& Info) = 0;
    virtual bool IsClosed() = 0;
    // Slots 11-17: the module's own; the host never calls them.
    virtual void Slot11(TObject*) = 0;
    virtual void Slot12(TObject*) = 0;
    virtual void Slot13(TObject*) = 0;
    virtual void Slot14(TObject*) = 0;
    virtual void Slot15(TObject*, int&) = 0;
    virtual void Slot16(int, TObject*) = 0;
    virtual void Slot17() = 0;

    int32_t Filler1;
    OleVariant WorkCenter;      // written before Open
    int32_t ResultCode;         // read after the screen was destroyed
    int32_t Filler2;
    OleVariant ResultValue;
    THostNotify OnHostNotify;   // written before Open

private:
    TModuleController() = default;  // only the module makes controllers
};

// Notification codes.
enum : int { kNotifyCreated = 0x100, kNotifyShown = 0x110, kNotifyHidden = 0x120, kNotifyDestroyed = 0x130,
             kNotifyClosing = 0x140 };
