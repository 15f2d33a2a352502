/*
 * Drives the report window's state machine. Send runs the tracker exchange synchronously while
 * JiraSender waits in nested event loops. Cancel can therefore run in the middle of
 * on_pushButtonSend_clicked, and it leaves m_state for that method to find afterwards.
 */
#include "crashreporter/Dialog.h"

#include "crashreporter/CrashHeader.h"
#include "crashreporter/JiraSender.h"
#include "crashreporter/Ui_Dialog.h"

Dialog::Dialog(QWidget *parent)
    : QDialog(parent), ui(new Ui_Dialog)
{
    ui->setupUi(this);
    // Escape and the close button mean Cancel.
    connect(this, &QDialog::rejected, this, &Dialog::on_pushButtonCancel_clicked);
}

Dialog::~Dialog()
{
    delete ui;
}

void Dialog::on_pushButtonSend_clicked()
{
    if (m_state != State::Waiting)
        return;
    m_state = State::Sending;
    CrashHeader *header = CrashHeader::GenerateForTest();
    // Send stays disabled after a failure as well, so only Cancel remains.
    ui->pushButtonSend->setEnabled(false);

    bool filed = false;
    {
        JiraSender sender(header);
        // Cancel reaches the sender through this pointer while a request is awaited; it is cleared
        // before the sender leaves scope.
        m_sender = &sender;
        // As typed: no trimming, no check of the address, line ends kept.
        const QString message = QStringLiteral("MAIL: ") + ui->textEdit->toPlainText()
                                + QStringLiteral(".\r\nMESSAGE: ") + ui->textEdit_2->toPlainText();
        // Each try repeats login, upload and issue in full; a Cancel changes m_state and stops any
        // further tries.
        for (int i = 0; i < kTries && !filed && m_state == State::Sending; ++i)
            filed = sender.Generate(message);
        m_sender = nullptr;
    }
    delete header;

    if (m_state != State::Sending)
        return; // cancelled: the program is already ending
    if (filed) {
        m_state = State::Ended;
        emit programEnded(0);
        return;
    }
    m_state = State::Failed;
    ui->label_5->setText(tr("The report could not be sent."));
}

void Dialog::on_pushButtonCancel_clicked()
{
    switch (m_state) {
    case State::Ended:
        return;
    case State::Sending:
        m_state = State::Ended;
        if (m_sender)
            m_sender->Abort();
        emit programEnded(0);
        return;
    case State::Failed:
        m_state = State::Ended;
        emit programEnded(1);
        return;
    case State::Waiting:
        m_state = State::Ended;
        emit programEnded(0);
        return;
    }
}
