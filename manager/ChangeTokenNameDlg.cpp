// SPDX-License-Identifier: Apache-2.0
// Manager tool: the rename dialog. The dialog does not limit the name's
// length; the token refuses names that do not fit its field.
#include "manager/ChangeTokenNameDlg.h"

#include "ui_ChangeTokenNameDlg.h"

ChangeTokenNameDlg::ChangeTokenNameDlg(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::ChangeTokenNameDlg>())
{
    ui->setupUi(this);
}

ChangeTokenNameDlg::~ChangeTokenNameDlg() = default;

void ChangeTokenNameDlg::on_btn_OK_clicked()
{
    m_name = ui->lineEdit->text();
    m_result = RESULT_OK;
    close();
}

void ChangeTokenNameDlg::on_btn_Cancel_clicked()
{
    m_result = RESULT_CANCEL;
    close();
}
