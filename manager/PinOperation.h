// SPDX-License-Identifier: Apache-2.0
// Manager tool: PIN operations on a worker thread. A work order (ThreadParam)
// goes to ThreadPop, which runs one token operation and posts its type and
// result, kept apart, to the window's mailbox; the window's 20 ms timer takes
// results out on the main thread and shows them (describeOperation).
#pragma once

#include "token/types/Handle.h"

#include <QString>
#include <deque>
#include <mutex>

namespace admin {

/// Operation types of a work order.
enum OperationType {
    OP_INIT_TOKEN = 1,      ///< initialise the token (no part of the tool makes it)
    OP_SET_INITIAL_PIN = 2,
    OP_CHANGE_PIN = 3,
};

/// One work order. The PIN copies are the order's own and are wiped with it.
class ThreadParam {
public:
    ThreadParam(int type, const Handle& dev, const char* oldPin, const char* newPin);
    ~ThreadParam();
    ThreadParam(const ThreadParam&) = delete;
    ThreadParam& operator=(const ThreadParam&) = delete;

    int tpType;
    Handle hDev;
    char* oldPin;  ///< null when absent
    char* newPin;  ///< null when absent
};

struct OperationResult {
    int type;
    int result;
};

/// Results of finished operations, in the order they finished.
class OperationMailbox {
public:
    void post(const OperationResult& r);
    /// Takes the oldest result; false when there is none.
    bool take(OperationResult& out);

private:
    std::mutex m_lock;
    std::deque<OperationResult> m_results;
};

/// Runs the order's token operation (T_ChangePin, or T_InitToken with the
/// factory PIN) and posts the result. Takes ownership of the order.
void ThreadPop(ThreadParam* order, OperationMailbox& mailbox);

/// What the window shows for a result: no box for an unknown type.
struct OperationOutcome {
    bool show;
    QString title;
    QString text;
    bool refreshAfter;  ///< a successful initialisation rebuilds the list
};
OperationOutcome describeOperation(const OperationResult& r);

}  // namespace admin
