// The base controller's own operations: every form event ends in its notification to the host.
#include "core/DLLBaseCtrller.h"

void TDLLBaseController::DoFormCreate(TObject*) { Notify(hnFormCreate, this); }
void TDLLBaseController::DoFormShow(TObject*) { Notify(hnFormShow, this); }
void TDLLBaseController::DoFormHide(TObject*) { Notify(hnFormHide, this); }
void TDLLBaseController::DoFormDestroy(TObject*) { Notify(hnFormDestroy, this); }
void TDLLBaseController::DoFormClose(TObject*, int&) { Notify(hnFormClose, this); }

void TDLLBaseController::Notify(int Code, TObject* Sender) {
    if (OnHostNotify) OnHostNotify(Code, Sender);
}

void TDLLBaseController::Reserved() {}
