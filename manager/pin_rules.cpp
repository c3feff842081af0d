// SPDX-License-Identifier: Apache-2.0
// Manager tool: the PIN dialogs' rating answers.
#include "manager/pin_rules.h"

namespace admin {

namespace {

const QString kStrengthTitle = QStringLiteral("修改该USBKey密码");
const QString kHint = QStringLiteral("（推荐密码组合为：大小写字母混合，或字母与数字混合）");

/// The ratings both dialogs accept (0 strongest, 3, 2), or nothing.
bool acceptedRating(int rating, RatingAnswer& out)
{
    // Ratings 0, 3 and 2 map to a level text; any other value leaves level null and the caller
    // decides.
    const char* level = rating == 0 ? "高" : rating == 3 ? "较高" : rating == 2 ? "中" : nullptr;
    if (!level) return false;
    out = {true, true, kStrengthTitle,
           QStringLiteral("您设置的密码强度为：") + QString::fromUtf8(level)};
    return true;
}

}  // namespace

RatingAnswer changePinRating(int rating)
{
    RatingAnswer a;
    if (acceptedRating(rating, a)) return a;
    // Ratings 1 and -1 are refused with a box; a rating named neither here nor in acceptedRating
    // falls through to acceptance.
    if (rating == 1) {
        return {false, true, kStrengthTitle,
                QStringLiteral("您设置的密码强度为：弱，不能进行修改，请重新设置密码") + kHint};
    }
    if (rating == -1) {
        return {false, true, kStrengthTitle, QStringLiteral("您设置的密码不可用，请重新设置密码") + kHint};
    }
    // Example: rating 4 reaches this line and the PIN is taken without any box.
    return {true, false, QString(), QString()};
}

RatingAnswer initPinRating(int rating)
{
    RatingAnswer a;
    if (acceptedRating(rating, a)) return a;
    // Only the refusals use this dialog's own title; accepted ratings keep kStrengthTitle from
    // acceptedRating.
    const QString title = QStringLiteral("设置USBKey初始密码");
    if (rating == 1) {
        return {false, true, title,
                QStringLiteral("您设置的密码过于简单，强度较弱，请重新设置密码") + kHint};
    }
    if (rating == -1) {
        return {false, true, title, QStringLiteral("您设置的密码不可用，请重新设置密码") + kHint};
    }
    // Same fallback as changePinRating: an unlisted rating is taken with no box.
    return {true, false, QString(), QString()};
}

QString lengthErrorText() { return QStringLiteral("密码长度错误，请输入6-8位Ostra农信USBKey密码"); }

QString mismatchText() { return QStringLiteral("新密码前后输入不一致，请检查并重新设置"); }

}  // namespace admin
