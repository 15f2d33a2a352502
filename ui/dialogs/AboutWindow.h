#pragma once
// AboutWindow: the about dialog's face (version, product line, the maker's
// link, OK and close) and the hidden way into the developer settings: the
// five newest keys typed while it has the focus, when they are D, E, B, U, G
// in that order, open a DebugSettingsWindow modally. Letters, so the key that
// completes the sequence never closes the dialog. A convenience, not a lock.
//
// A passive view otherwise: AboutDialogCommander binds the buttons and shows
// it. Main thread only.

#include "toolkit/CustomDialog.h"

#include <QPixmap>
#include <QString>

#include <array>

class Button;
class Label;

class AboutWindow : public CustomDialog
{
    Q_OBJECT
public:
    // The maker's web site: the link's caption and the address it opens.
    static const char kMakerSite[];
    // Oldest first.
    static const std::array<int, 5> kDeveloperSequence;

    explicit AboutWindow(QWidget *parent);
    ~AboutWindow() override;

    void SetVersion(QString version);

    QPoint buttonClosePos() const { return QPoint(340, 35); }
    QRect captionRect() const override;
    QSize sizeHint() const override;

    QPixmap m_background;
    std::array<int, 16> m_keyHistory{}; // oldest first
    Button *m_btnClose = nullptr;
    Button *m_btnOK = nullptr;
    Label *m_lblVersion = nullptr;
    Label *m_lblProduct = nullptr;
    Button *m_btnLink = nullptr;

public slots:
    void RepaintAllWindow();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};
