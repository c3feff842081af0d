// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the refusal texts the new-PIN dialogs share.
#pragma once

#include "prompt/windows/TkWnd_Base.h"

namespace tokprompt::texts {

inline QString pinLength() { return TK_TEXT("USBKey密码长度为6-8位字符，可以是数字或字母或数字与字母的组合，区分大小写。"); }
inline QString oldPinLength() { return TK_TEXT("USBKey原密码长度为6-8位字符，可以是数字或字母或数字与字母的组合，区分大小写。"); }
inline QString newPinLength() { return TK_TEXT("USBKey新密码长度为6-8位字符，可以是数字或字母或数字与字母的组合，区分大小写。"); }
inline QString mismatch() { return TK_TEXT("前后密码不一致，请重新设置"); }
inline QString unusable() { return TK_TEXT("USBKey密码不可用，请重新输入。"); }
inline QString tooSimple() { return TK_TEXT("USBKey密码过于简单，请重新输入。"); }

}  // namespace tokprompt::texts
