#pragma once
// The reporter's only window: tells the user the program has quit, takes a
// description and an optional e-mail address, and on "Send report" files the
// crash archive with up to three tries of JiraSender.
//
// States: waiting -> sending -> ended (filed: exit code 0), or -> failed (the
// window says so; closing it ends with 1). Cancel, the close button and
// Escape end the program with 0 before Send; while sending they cut the try
// short and no later step starts.
//
// The dialog does not end the program itself: programEnded carries the exit
// code to whoever runs the main loop. Main thread only.

#include <QDialog>

class JiraSender;
class Ui_Dialog;

class Dialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kTries = 3;

    explicit Dialog(QWidget *parent = nullptr);
    ~Dialog() override;

signals:
    void programEnded(int exitCode);

private slots:
    void on_pushButtonSend_clicked();
    void on_pushButtonCancel_clicked();

private:
    enum class State { Waiting, Sending, Failed, Ended };

    Ui_Dialog *ui;
    State m_state = State::Waiting;
    JiraSender *m_sender = nullptr; // the running sender while sending
};
