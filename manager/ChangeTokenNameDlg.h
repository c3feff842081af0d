// SPDX-License-Identifier: Apache-2.0
// Manager tool: the dialog that asks for a new token name. Its result is
// -1 until a button was pressed (so closing it by the title bar counts as
// cancelled), 0 after OK and -100 after Cancel.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class ChangeTokenNameDlg;
}

class ChangeTokenNameDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int RESULT_NONE = -1;
    static constexpr int RESULT_OK = 0;
    static constexpr int RESULT_CANCEL = -100;

    explicit ChangeTokenNameDlg(QWidget* parent = nullptr);
    ~ChangeTokenNameDlg() override;

    int nameResult() const { return m_result; }
    const QString& enteredName() const { return m_name; }

private slots:
    void on_btn_OK_clicked();
    void on_btn_Cancel_clicked();

private:
    std::unique_ptr<Ui::ChangeTokenNameDlg> ui;
    int m_result = RESULT_NONE;
    QString m_name;
};
