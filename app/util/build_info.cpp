/*
 * Returns the version text the build supplies through the VANTORRA_VERSION macro.
 */
#include "util/build_info.h"

namespace vantorra {

std::string buildVersion() {
    return VANTORRA_VERSION;
}

}  // namespace vantorra
