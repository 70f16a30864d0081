#include "engine/DispenseObserver.h"

#include <utility>

namespace lis {
namespace {

// Process-wide like the work state it reports on: one run at a time.
DispenseObserver* g_observer = nullptr;

}  // namespace

DispenseObserver* SetDispenseObserver(DispenseObserver* observer) {
  return std::exchange(g_observer, observer);
}

DispenseObserver* CurrentDispenseObserver() { return g_observer; }

}  // namespace lis
