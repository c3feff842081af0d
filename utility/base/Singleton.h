// SPDX-License-Identifier: Apache-2.0
// Utility layer: one instance per process (per shared library, when several
// of ours are loaded into one process) of each manager class.
//
// The instance is a function-local static: built on first use, thread-safe,
// destroyed at exit. The build compiles with hidden visibility and without
// GNU unique symbols, so two of our libraries in one process never merge
// their instances.
#pragma once

template <typename T>
class Singleton {
public:
    static T* getInstance()
    {
        static T instance;
        return &instance;
    }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

protected:
    Singleton() = default;
    virtual ~Singleton() = default;
};
