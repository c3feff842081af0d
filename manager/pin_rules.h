// SPDX-License-Identifier: Apache-2.0
// Manager tool: what the two PIN dialogs say about a new PIN's strength
// rating (getPinIntensity) and whether they take the PIN.
#pragma once

#include <QString>

namespace admin {

struct RatingAnswer {
    bool accept;     ///< the dialog takes the PIN
    bool showBox;    ///< a box is shown first
    QString title;
    QString text;
};

/// The change-PIN dialog's answer to a rating.
RatingAnswer changePinRating(int rating);
/// The initial-PIN dialog's answer to a rating.
RatingAnswer initPinRating(int rating);

/// Texts shared by both dialogs.
QString lengthErrorText();
QString mismatchText();

}  // namespace admin
