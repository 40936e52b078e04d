// Helpers shared by the data-access sources (fields, row store, data set, indexes); not part of
// their interface, so DB.h does not include it.
#pragma once
#include <memory>

#include "platform/db/DataPacket.h"
#include "platform/variant/OleVariant.h"

struct TDbTable;

namespace db_detail {

const char* const SNotEditing = "Dataset not in edit or insert mode";
const char* const SDataSetClosed = "Cannot perform this operation on a closed dataset";
const char* const SDataSetOpen = "Cannot perform this operation on an open dataset";
const char* const SDataSetEmpty = "Cannot perform this operation on an empty dataset";
const char* const SDataSetReadOnly = "Cannot modify a read-only dataset";
const char* const SRecordNotFound = "Record not found";

inline bool IsNullish(const OleVariant& v) { return v.IsNull() || v.IsEmpty(); }

inline bool IsTextType(TFieldType t) {
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar || t == TFieldType::ftWideString ||
           t == TFieldType::ftMemo;
}

// A deep copy whose rows point at their new tables; ownerRow is left to the caller.
std::shared_ptr<TDbTable> CopyTable(const TDbTable& src);

}  // namespace db_detail
