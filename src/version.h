#pragma once
// The service's name and version, fixed at build time from the project's version.
const char* service_name();
const char* service_version();
