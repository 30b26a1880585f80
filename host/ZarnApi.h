#pragma once
// Linkage of the host's core library, which a module links against and imports as it would the
// host's own. On Windows the core is a DLL that exports its classes, functions and globalCore, and
// every other image imports them: a data symbol such as globalCore is reached through its import
// entry, so that the host, the module and the tests all see the one Core. On Linux the core is a
// shared library with default visibility. A program that compiles the core's sources into itself
// defines ZARN_LINKED_IN.
#if defined(ZARN_LINKED_IN)
#define ZARN_API
#elif defined(_WIN32)
#if defined(ZARN_BUILDING_CORE)
#define ZARN_API __declspec(dllexport)
#else
#define ZARN_API __declspec(dllimport)
#endif
#else
#define ZARN_API __attribute__((visibility("default")))
#endif
