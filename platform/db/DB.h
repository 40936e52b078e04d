// Stand-in for the class library's data-access unit: fields with their value pipeline, field and index
// definitions, the data set's state machine and cursor over an in-memory row store (rows, nested body
// tables, the change log), data sources and data links. Leans on the component model (fields, data sets
// and data sources are components; events are method values) and on the variant for values.
// This header gathers the unit's parts: DBCommon.h, DBRowStore.h, DBFields.h, DBIndexes.h, DBDataSet.h
// and DBDataSource.h.
#pragma once
#include "platform/db/DBCommon.h"
#include "platform/db/DBRowStore.h"
#include "platform/db/DBFields.h"
#include "platform/db/DBIndexes.h"
#include "platform/db/DBDataSet.h"
#include "platform/db/DBDataSource.h"
