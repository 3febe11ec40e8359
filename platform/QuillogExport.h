// What the logging library shows its users: the Quillog class alone. Its own
// sources are compiled with QUILLOG_BUILD.
#pragma once

#if defined(_WIN32)
#if defined(QUILLOG_BUILD)
#define QUILLOG_EXPORT __declspec(dllexport)
#else
#define QUILLOG_EXPORT __declspec(dllimport)
#endif
#else
#define QUILLOG_EXPORT __attribute__((visibility("default")))
#endif
