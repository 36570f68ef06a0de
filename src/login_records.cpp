// The record buttons: Add, Update, Image, Delete and Install.
#include "login.h"
#include "ui_login.h"

void Login::on_AddButton_clicked()
{
}

void Login::on_pushButton_2_clicked()
{
}

void Login::on_pushButton_3_clicked()
{
}

void Login::on_DeleteButton_clicked()
{
}

void Login::on_InstallButton_clicked()
{
}
