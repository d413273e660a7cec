// The choice of pass order for a halftone stretch.
//
// The two orders round their intermediate rows differently, so the order is
// part of the result: it depends only on the two axes' weights, never on the
// thread count or the instruction set.
#pragma once

#include "platform/gdi/StretchAxis.h"

namespace platform {

enum class PassOrder {
    RowsFirst,     // combine source rows per target row, then scale the columns
    ColumnsFirst,  // scale each source row's columns, then blend those rows
};

PassOrder ChoosePassOrder(const AxisWeights& x, const AxisWeights& y);

}  // namespace platform
