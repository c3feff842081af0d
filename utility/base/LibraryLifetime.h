// SPDX-License-Identifier: Apache-2.0
// Utility layer: the process-wide objects a library makes on first use and
// keeps for as long as it is loaded.
//
// They are not destroyed by the usual exit-time destructors: a host's exit
// handler registered before our first call runs after those and must still
// find them. They stay until the process ends, and the system reclaims
// them. A library that is unloaded before that gives them back in its
// unload routine (releaseLibraryObjects), so a host that loads and unloads
// it again and again keeps nothing of it. At process exit that routine
// runs after every exit handler, but other libraries' unload routines and
// threads of the host that are still running may call us after it: there
// it leaves the objects alone. Each shared library of ours holds its own
// list (hidden visibility), so unloading one leaves the others alone.
#pragma once

namespace lifetime {

/// Records an object to be destroyed by releaseLibraryObjects(), newest
/// first. Lock-free, so a fork at any moment leaves nothing held. Beyond
/// the list's capacity the object simply lives on.
void keepUntilUnload(void (*destroy)(void*), void* object);

/// Destroys the recorded objects, newest first, and empties the list; does
/// nothing once the process has begun to exit. For a library's unload
/// routine, when no call of the library can run any more.
void releaseLibraryObjects();

}  // namespace lifetime

/// Made once, given back when the library is unloaded: `static T* const x =
/// keptUntilUnload(new T(...));`.
template <typename T>
T* keptUntilUnload(T* object)
{
    lifetime::keepUntilUnload([](void* p) { delete static_cast<T*>(p); }, object);
    return object;
}
