/*
 * Builds the reporter's dialog by hand. setupUi creates each control as a child of the given
 * dialog at a fixed pixel rectangle, then retranslateUi sets every visible string through
 * QCoreApplication::translate under the "Dialog" context. setupUi must run first, since
 * retranslateUi writes through the pointers it fills; retranslateUi can run again on its own after
 * a language change. The dialog owns the controls through Qt's parent chain, so Ui_Dialog deletes
 * nothing.
 */
#include "crashreporter/Ui_Dialog.h"

#include <QCoreApplication>
#include <QFont>
#include <QMetaObject>

void Ui_Dialog::setupUi(QDialog *Dialog)
{
    // A name the caller has already set is kept; only an unnamed dialog gets "Dialog".
    if (Dialog->objectName().isEmpty())
        Dialog->setObjectName(QStringLiteral("Dialog"));
    // The fixed size fits the rectangles below: the widest control, label_3, ends at x 561 (20 +
    // 541), and the buttons end at y 392 (360 + 32). Nothing moves or stretches them if the dialog
    // is resized.
    Dialog->resize(572, 404);

    pushButtonCancel = new QPushButton(Dialog);
    pushButtonCancel->setObjectName(QStringLiteral("pushButtonCancel"));
    pushButtonCancel->setGeometry(QRect(360, 360, 81, 32));

    textEdit = new QTextEdit(Dialog);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setGeometry(QRect(60, 270, 491, 31));

    textEdit_2 = new QTextEdit(Dialog);
    textEdit_2->setObjectName(QStringLiteral("textEdit_2"));
    textEdit_2->setGeometry(QRect(20, 100, 531, 121));

    label = new QLabel(Dialog);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(QRect(20, 280, 51, 16));

    pushButtonSend = new QPushButton(Dialog);
    pushButtonSend->setObjectName(QStringLiteral("pushButtonSend"));
    pushButtonSend->setGeometry(QRect(440, 360, 111, 32));

    label_3 = new QLabel(Dialog);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setGeometry(QRect(20, 0, 541, 51));
    QFont headline;
    headline.setPointSize(16);
    headline.setBold(true); // weight 75 of the old scale
    label_3->setFont(headline);

    label_4 = new QLabel(Dialog);
    label_4->setObjectName(QStringLiteral("label_4"));
    label_4->setGeometry(QRect(20, 40, 541, 71));
    QFont explanation;
    explanation.setPointSize(13);
    label_4->setFont(explanation);
    // Word wrap lets the long explanation break over its 71-pixel-high area instead of running
    // past the 541-pixel width.
    label_4->setWordWrap(true);

    label_5 = new QLabel(Dialog);
    label_5->setObjectName(QStringLiteral("label_5"));
    label_5->setGeometry(QRect(20, 320, 501, 31));
    // Wrapped, so the request fits its 501-pixel width within two lines of the 31-pixel height.
    label_5->setWordWrap(true);

    label_6 = new QLabel(Dialog);
    label_6->setObjectName(QStringLiteral("label_6"));
    label_6->setGeometry(QRect(20, 220, 531, 51));
    label_6->setWordWrap(true);

    retranslateUi(Dialog);
    // Connects dialog slots named on_<objectName>_<signal> to these children. The object names set
    // above must therefore stay as they are for such slots to fire.
    QMetaObject::connectSlotsByName(Dialog);
}

void Ui_Dialog::retranslateUi(QDialog *Dialog)
{
    // Each string goes through the "Dialog" translation context. An installed translator for that
    // context replaces it; without one, the English source text shows.
    Dialog->setWindowTitle(QCoreApplication::translate("Dialog", "Tolvane Quillon CrashReporter"));
    pushButtonCancel->setText(QCoreApplication::translate("Dialog", "Cancel"));
    label->setText(QCoreApplication::translate("Dialog", "mail:"));
    pushButtonSend->setText(QCoreApplication::translate("Dialog", "Send report"));
    label_3->setText(QCoreApplication::translate("Dialog", "The application Tolvane Quillon has quit unexpectedly."));
    label_4->setText(QCoreApplication::translate(
        "Dialog", "The system and other applications have not been affected. A report has been created that you "
                  "can send to Tolvane to help identify the problem."));
    label_5->setText(QCoreApplication::translate(
        "Dialog", "Please help us fix the problem by describing what happened before the crash."));
    label_6->setText(QCoreApplication::translate(
        "Dialog", "Providing your email address is optional and will allow us contact you in case we need more details."));
}
