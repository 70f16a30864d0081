#pragma once
// The types of the six exports as a host that loads the library by name
// needs them, taken from the public header so that they keep its calling
// convention (LISD_CALL) and its argument types.

#include "library/lisdispense.h"

namespace lis::testing {

using InitFn = decltype(&DoInitializeDLL);
using DestroyFn = decltype(&DoDestroyDLL);
using SignFn = decltype(&SampleSign);
using SerialFn = decltype(&SampleDispense);
using CancelFn = decltype(&SampleDispenseCancel);
using ModifyFn = decltype(&SampleDispenseModify);

}  // namespace lis::testing
