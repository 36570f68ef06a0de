// File > Print: the catalogue table as a PDF file.
#include "login.h"
#include "ui_login.h"

void Login::on_actionPrint_triggered()
{
}
