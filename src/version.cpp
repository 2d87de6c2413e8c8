#include "version.h"

// The build defines both from the project's name and version.
#if !defined(BRIMWELL_NAME) || !defined(BRIMWELL_VERSION)
#error "BRIMWELL_NAME and BRIMWELL_VERSION must be defined by the build"
#endif

const char* service_name() {
    return BRIMWELL_NAME;
}

const char* service_version() {
    return BRIMWELL_VERSION;
}
