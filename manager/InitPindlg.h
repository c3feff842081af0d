// SPDX-License-Identifier: Apache-2.0
// Manager tool: the initial-PIN dialog for a token that still has its
// factory PIN. The new PIN twice, kept by the secure PIN entry; OK is
// enabled while both fields keep at least six characters. A taken PIN is
// copied into the window's buffer and the dialog ends with 0; Cancel ends
// it with -100, the title bar's close button with 0 and an empty buffer.
#pragma once

#include "manager/PinText.h"

#include <QDialog>
#include <memory>

namespace Ui {
class InitPindlg;
}
namespace tok::pinentry {
class SecurePinEntry;
}
class QLineEdit;
class QPushButton;

class InitPindlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int RESULT_CANCEL = -100;

    explicit InitPindlg(PinText& newPin, QWidget* parent = nullptr);
    ~InitPindlg() override;

    const tok::pinentry::SecurePinEntry& entry() const { return *m_entry; }
    QLineEdit* field(int i) const;
    QPushButton* okButton() const;

private slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();
    void updateOk();

private:
    void refuse(const QString& title, const QString& text);

    std::unique_ptr<Ui::InitPindlg> ui;
    tok::pinentry::SecurePinEntry* m_entry;
    PinText& m_newPin;
};
