// SPDX-License-Identifier: Apache-2.0
// Manager tool: the PIN worker and the meaning of its results.
#include "manager/PinOperation.h"

#include "tok_settings.h"
#include "token/api/T_interface.h"
#include "token/types/TokenResult.h"
#include "utility/secure/secure_wipe.h"

#include <cstring>

namespace admin {

namespace {

// Returns an owned copy including the terminating zero, or null for a null text, so a work order
// never points into the caller's buffer.
char* copyPin(const char* pin)
{
    if (!pin) return nullptr;
    const std::size_t n = std::strlen(pin);
    char* copy = new char[n + 1];
    std::memcpy(copy, pin, n + 1);
    return copy;
}

// Wipes up to the first zero, frees the copy and nulls the pointer, so a second call on the same
// pointer does nothing.
void dropPin(char*& pin)
{
    if (!pin) return;
    tok::secure_wipe(pin, std::strlen(pin));
    delete[] pin;
    pin = nullptr;
}

void setPlain(UKeyPin& pin, const char* text)
{
    // A null text leaves the UKeyPin as it was constructed.
    if (text) pin = ByteArray(text);
}

}  // namespace

ThreadParam::ThreadParam(int type, const Handle& dev, const char* oldText, const char* newText)
    : tpType(type), hDev(dev), oldPin(copyPin(oldText)), newPin(copyPin(newText))
{
}

ThreadParam::~ThreadParam()
{
    dropPin(oldPin);
    dropPin(newPin);
}

void OperationMailbox::post(const OperationResult& r)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The lock is shared with take, so the worker can post while the main thread's timer drains
    // results in the order they were posted.
    m_results.push_back(r);
}

bool OperationMailbox::take(OperationResult& out)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // An empty mailbox answers false and leaves out unchanged.
    if (m_results.empty()) return false;
    out = m_results.front();
    m_results.pop_front();
    return true;
}

namespace {

int runOrder(const ThreadParam& order)
{
    UKeyPin oldPin, newPin;  // plain PINs; wiped when they go
    // An order type outside the three cases comes back as E_T_NOT_SUPPORT without touching the
    // token.
    int result = tok::E_T_NOT_SUPPORT;
    switch (order.tpType) {
    case OP_SET_INITIAL_PIN:
        // Setting the initial PIN changes from the factory user PIN in the settings, not from the
        // order's oldPin, which this case ignores.
        setPlain(oldPin, tok::settings::kDefaultUserPin);
        setPlain(newPin, order.newPin);
        result = T_ChangePin(order.hDev, true, oldPin, newPin).code();
        break;
    case OP_CHANGE_PIN:
        setPlain(oldPin, order.oldPin);
        setPlain(newPin, order.newPin);
        result = T_ChangePin(order.hDev, false, oldPin, newPin).code();
        break;
    case OP_INIT_TOKEN:
        setPlain(oldPin, tok::settings::kDefaultUserPin);
        result = T_InitToken(order.hDev, oldPin).code();
        break;
    default: break;
    }
    return result;
}

}  // namespace

void ThreadPop(ThreadParam* order, OperationMailbox& mailbox)
{
    int result = tok::E_T_FAIL;
    try {
        result = runOrder(*order);
    } catch (...) {
        // Reported as a failure like any other: the window always hears back.
    }
    // The type is read before the order is deleted, and the order with its wiped PIN copies is
    // freed before the result is posted.
    const int type = order->tpType;
    delete order;
    mailbox.post({type, result});
}

OperationOutcome describeOperation(const OperationResult& r)
{
    QString title;
    switch (r.type) {
    case OP_INIT_TOKEN: title = QStringLiteral("初始化USBKey"); break;
    case OP_SET_INITIAL_PIN: title = QStringLiteral("设置USBKey初始密码"); break;
    case OP_CHANGE_PIN: title = QStringLiteral("修改USBKey密码"); break;
    default: return {false, QString(), QString(), false};
    }
    QString text;
    // Result 0 is success: for initialisation the text names the factory PIN from the settings,
    // and the other two operations add a success suffix to their title.
    if (r.result == 0) {
        text = r.type == OP_INIT_TOKEN
                   ? QStringLiteral("初始化成功，默认密码为 \"") +
                         QString::fromUtf8(tok::settings::kDefaultUserPin) + QStringLiteral("\"")
                   : title + QStringLiteral("成功！");
    } else if (r.result == tok::E_T_USER_CANCEL || r.result == tok::E_T_KEY_CANCEL) {
        // Cancelled in the pop-up program or refused on the token's button.
        text = QStringLiteral("用户已取消");
    } else {
        text = QStringLiteral("原密码输入错误，修改密码失败");
    }
    return {true, title, text, r.type == OP_INIT_TOKEN && r.result == 0};
}

}  // namespace admin
