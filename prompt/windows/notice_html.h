// SPDX-License-Identifier: Apache-2.0
// Pop-up program: the HTML pieces of the two notice windows.
#pragma once

#include "prompt/windows/TkWnd_Base.h"

namespace tokprompt::html {

// Inline builders of the notice HTML. PinConfirm joins a tries or change paragraph with the button
// list and picture, and XmlShow joins the screen paragraph, buttons, picture and tip. The texts
// are UTF-8 through TK_TEXT, and the image comes from the resource file.
inline QString triesParagraph(int tries)
{
    return TK_TEXT("<p><font size=3>尊敬的客户：由于您还有%1次尝试输入USBKey密码的机会，请确认您输入的USBKey密码为正确的密码！</font></p>")
        .arg(tries);
}
inline QString changeParagraph() { return TK_TEXT("<p><font size=3>您将要修改USBKey密码</font></p>"); }
inline QString screenParagraph()
{
    return TK_TEXT("<p><font size=3>尊敬的客户,请核对USBKey屏幕中显示的信息是否正确。</font></p>");
}
inline QString buttons()
{
    return TK_TEXT("<ul>") +
           TK_TEXT("<li><font size=3>如果正确请点击USBKey的<b>“OK”</b>按键</font></li>") +
           TK_TEXT("<li><font size=3>如有疑问请点击USBKey的<b>“C”</b>按键</font></li>") +
           TK_TEXT("</ul><hr></hr><hr></hr>");
}
inline QString picture()
{
    QString s;
    // Thirty non-breaking spaces push the image right, because HTML collapses ordinary spaces.
    for (int i = 0; i < 30; ++i) s += "&nbsp;";
    return s + "<img src=\":/res/UkeyPic.png\"/>";
}
inline QString tip()
{
    return TK_TEXT("<p><font size=3><b>温馨提示：</b></font></p><ul>") +
           TK_TEXT("<li><font size=3>您可以通过USBKey上的“上翻”、“下翻”按键翻页阅读交易信息。</font></li>") +
           TK_TEXT("</ul>");
}

}  // namespace tokprompt::html
