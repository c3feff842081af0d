// SPDX-License-Identifier: Apache-2.0
// Token layer: the reference front ends hold to a device, a secure object or
// a computation session.
#pragma once

class Handle {
public:
    static constexpr int KIND_DEVICE = 1;
    static constexpr int KIND_OBJECT = 2;

    Handle() : _kind(KIND_DEVICE), _valid(0), _id(0) {}
    Handle(const Handle&) = default;
    Handle& operator=(const Handle&) = default;

    /// A valid Handle of the given kind. A device Handle gets a fresh
    /// process-unique id (the id argument is ignored); an object Handle takes
    /// id as given; any other kind gives an invalid Handle.
    static Handle createHandle(int kind, int id);
    /// A device id that no earlier call in this process returned.
    static int genUID();

    /// Equal only when both are valid with the same kind and id.
    bool operator==(const Handle& other) const
    {
        return _valid && other._valid && _kind == other._kind && _id == other._id;
    }
    bool operator!=(const Handle& other) const { return !(*this == other); }

    bool isValid() const { return _valid != 0; }
    int getId() const { return _id; }
    int getKind() const { return _kind; }

    int _kind;
    int _valid;
    int _id;
};

/// Key order of Handle maps: by id alone.
inline bool operator<(const Handle& a, const Handle& b) { return a._id < b._id; }
