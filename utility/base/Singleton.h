// SPDX-License-Identifier: Apache-2.0
// Utility layer: one instance per process (per shared library, when several
// of ours are loaded into one process) of each manager class.
//
// The instance is built on first use (thread-safe) and never destroyed: a
// host's exit handler that was registered before our first call runs after
// every destructor we register, and its calls must still find the managers.
// The system reclaims the memory; a leak checker sees it reachable from the
// static pointer. The build compiles with hidden visibility and without GNU
// unique symbols, so two of our libraries in one process never merge their
// instances.
#pragma once

template <typename T>
class Singleton {
public:
    static T* getInstance()
    {
        static T* const instance = new T;
        return instance;
    }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

protected:
    Singleton() = default;
    virtual ~Singleton() = default;
};
