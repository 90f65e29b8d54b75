// Live play at a table through the host.

#include "orvane.hpp"

namespace orvane {

Ref play_live(const orv::Bound<11>&) {
    orv::raise(PyExc_NotImplementedError, "Orvane_Strategy is not built yet");
}

}  // namespace orvane
