#pragma once
// Linkage of the host's core library. On Linux the stand-in core is a shared library whose
// symbols a module links against; on Windows the module carries it statically.
#if defined(_WIN32)
#define ZARN_API
#else
#define ZARN_API __attribute__((visibility("default")))
#endif
