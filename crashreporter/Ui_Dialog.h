#pragma once
// The reporter's form, written by hand: absolute geometry, no layout.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

class Ui_Dialog
{
public:
    QPushButton *pushButtonCancel;
    QTextEdit *textEdit;   // e-mail address
    QTextEdit *textEdit_2; // description
    QLabel *label;
    QPushButton *pushButtonSend;
    QLabel *label_3;
    QLabel *label_4;
    QLabel *label_5;
    QLabel *label_6;

    void setupUi(QDialog *Dialog);
    void retranslateUi(QDialog *Dialog);
};
