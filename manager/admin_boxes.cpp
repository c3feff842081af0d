// SPDX-License-Identifier: Apache-2.0
// Manager tool: message boxes.
#include "manager/admin_boxes.h"

#include <QPushButton>

namespace admin {

void showBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace admin
