// The data module of the screen tests' test document (TSTCG with its rows nested in TSTCH, over the
// program CreateTestDocumentProgram makes): the body follows the head's nested rows, and the applies
// are counted. Header only; one test file of a binary includes it.
#pragma once
#include "datamodules/DoubleCD.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/TypInfo.h"
#include "platform/db/DBClient.h"

class TdmTestDocument : public TdmDouble {
public:
    explicit TdmTestDocument(TComponent* owner) : TdmDouble(owner) {}
    std::string ClassName() const override { return "TdmTestDocument"; }
    int applies = 0;
    void cdsMainAfterOpen(TDataSet* DataSet) {
        TdmDouble::cdsMainAfterOpen(DataSet);
        cdsBody1->SetDataSetField(dynamic_cast<TDataSetField*>(cdsMain->FieldByName("qryBody")));
    }
    bool ApplyDataSet(TDataSet* DataSet) override {
        ++applies;
        return TdmDouble::ApplyDataSet(DataSet);
    }
};

QW_REGISTER_CLASS(TdmTestDocument, TdmDouble) { c.Handler("cdsMainAfterOpen", &TdmTestDocument::cdsMainAfterOpen); }

inline const TFormResourceRegistration kTestDocumentModule("TestDocumentCD.form", R"(inherited dmTestDocument: TdmTestDocument
  inherited cdsMain: TwwClientDataSet
    ProviderName = 'pvdMain'
    AfterOpen = cdsMainAfterOpen
  end
  inherited cdsBody1: TwwClientDataSet
    IndexFieldNames = 'TD003'
  end
end
)");

// The program the module file TSTC01C.so names.
inline constexpr const char* kTestDocumentModuleFile = "/opt/velmora/C_PKG/TSTC01C.so";
