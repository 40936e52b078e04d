// TDLLBaseController: the host-facing controller, the module's published contract. The host is built
// against this class: it writes and reads the fields directly and calls the operations by their position
// in the table of virtual operations, so the field order and the order of the virtual operations below
// are fixed. Header only, of platform types only; leans on the component model and the variant.
#pragma once
#include <cstdint>
#include <string>

#include "platform/classes/Classes.h"
#include "platform/classes/Events.h"
#include "platform/variant/OleVariant.h"

// A method of the host taking (Code, Sender); unassigned means no notifications.
using THostNotifyEvent = TEvent<void(int Code, TObject* Sender)>;
// The class library's 16-bit boolean: 0 false, -1 true.
using WordBool = int16_t;
constexpr WordBool WordTrue = -1, WordFalse = 0;
// A window handle as the host sees it; 0 for none.
using THostHandle = uintptr_t;
// The forms layer's close action carried as its ordinal (caNone 0, caHide 1, caFree 2, caMinimize 3),
// so the controller does not need the window layer.
using TFormCloseEvent = TEvent<void(TObject* Sender, int& Action)>;

// Notification codes sent through OnHostNotify.
enum : int {
    hnFormCreate = 0x100,
    hnFormShow = 0x110,
    hnFormHide = 0x120,
    hnFormDestroy = 0x130,
    hnFormClose = 0x140,
};

class TDLLBaseController : public TObject {
public:
    TDLLBaseController() = default;
    TDLLBaseController(const TDLLBaseController&) = delete;
    TDLLBaseController& operator=(const TDLLBaseController&) = delete;
    std::string ClassName() const override { return "TDLLBaseController"; }

    // Slots 0-10: the host's calls.
    virtual std::string GetVersion() = 0;                       // wide text, UTF-8 in memory
    virtual WordBool GetVisible() = 0;
    virtual void SetVisible(WordBool Value) = 0;
    virtual THostHandle GetHandle() = 0;
    virtual int32_t Open(const OleVariant& Params) = 0;         // 0 or -1
    virtual int32_t SetParams(const OleVariant& Params) = 0;
    virtual int32_t SetMode(int Mode, int Operations, const OleVariant& Value) = 0;
    virtual OleVariant ShowModal() = 0;
    virtual void Close(bool Silent) = 0;
    virtual int32_t GetInfo(OleVariant& Info) = 0;
    virtual bool IsClosed() = 0;
    // Slots 11-15: the form's events, each ending in its notification. Defined here, like every operation
    // of this class, so that the class has no key function: a host built against this header (and not
    // linked with the module) gets the class's type information in its own code.
    virtual void DoFormCreate(TObject*) { Notify(hnFormCreate, this); }
    virtual void DoFormShow(TObject*) { Notify(hnFormShow, this); }
    virtual void DoFormHide(TObject*) { Notify(hnFormHide, this); }
    virtual void DoFormDestroy(TObject*) { Notify(hnFormDestroy, this); }
    virtual void DoFormClose(TObject*, int&) { Notify(hnFormClose, this); }
    // Slot 16: calls OnHostNotify when it is assigned.
    virtual void Notify(int Code, TObject* Sender) {
        if (OnHostNotify) OnHostNotify(Code, Sender);
    }
    // Slot 17: nothing calls it.
    virtual void Reserved() {}

    // Fields, in the order the host knows them.
    int32_t Filler1 = 0;          // never touched; keeps the layout the host expects
    OleVariant WorkCenter;        // written by the host before Open
    int32_t ResultCode = 0;       // filled from the form when it is destroyed
    int32_t Filler2 = 0;
    OleVariant ResultValue;
    THostNotifyEvent OnHostNotify;
};
