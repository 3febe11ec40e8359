// What the shared library shows its hosts. Everything else is built hidden, so
// a host and the library cannot take each other's names: a host's global that
// happens to share a name with one of the library's stays the host's.
//
// The library's own sources are compiled with LUMO_OFFLINE_DATA_BUILD. Code
// that links the library's objects directly (its tests and tools) defines
// LUMO_OFFLINE_DATA_STATIC, so that on Windows it does not import what it has
// linked itself.
#pragma once

#if defined(_WIN32)
#if defined(LUMO_OFFLINE_DATA_BUILD)
#define LUMO_OFFLINE_DATA_EXPORT __declspec(dllexport)
#elif defined(LUMO_OFFLINE_DATA_STATIC)
#define LUMO_OFFLINE_DATA_EXPORT
#else
#define LUMO_OFFLINE_DATA_EXPORT __declspec(dllimport)
#endif
#else
#define LUMO_OFFLINE_DATA_EXPORT __attribute__((visibility("default")))
#endif
