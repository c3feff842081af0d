// SPDX-License-Identifier: Apache-2.0
// Manager tool: the message boxes of the window and its dialogs, each with
// one OK button labelled "确定", run modally until the user closes them.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace admin {

/// Runs a box: icon, title, text, one OK button "确定", the given parent
/// (null: a top-level box).
void showBox(QMessageBox::Icon icon, const QString& title, const QString& text,
             QWidget* parent = nullptr);

/// The PIN dialogs' refusals and ratings: warning icon, no parent.
inline void warningBox(const QString& title, const QString& text)
{
    showBox(QMessageBox::Warning, title, text, nullptr);
}

}  // namespace admin
