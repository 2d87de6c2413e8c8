#pragma once
// BRIMWELL_ADDRESS_SANITIZER is defined when the tests are built with the address sanitizer, whose
// runtime changes what a few limits do to the service under test.
#if defined(__SANITIZE_ADDRESS__)
#define BRIMWELL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIMWELL_ADDRESS_SANITIZER 1
#endif
#endif
