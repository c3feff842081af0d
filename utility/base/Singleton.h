// SPDX-License-Identifier: Apache-2.0
// Utility layer: one instance per process (per shared library, when several
// of ours are loaded into one process) of each manager class.
//
// The instance is built on first use (thread-safe) and lives until the
// library's unload routine gives it back (LibraryLifetime.h): a host's exit
// handler registered before our first call still finds it, and a library
// that is unloaded and loaded again leaves nothing behind. The build
// compiles with hidden visibility and without GNU unique symbols, so two of
// our libraries in one process never merge their instances.
#pragma once

#include "utility/base/LibraryLifetime.h"

template <typename T>
class Singleton {
public:
    static T* getInstance()
    {
        static T* const instance = keptUntilUnload(new T);
        return instance;
    }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

protected:
    Singleton() = default;
    virtual ~Singleton() = default;
};
