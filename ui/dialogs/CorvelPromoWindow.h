#pragma once
// CorvelPromoWindow: the production switcher's promotion. A full-window
// picture that carries every text, a product-page button and a dismiss
// button whose wording is part of their images, and a small show-again box
// that starts ticked. A passive view: CorvelPromoCommander binds the
// buttons, shows it and writes the setting. Escape closes it through the
// dialog's own key handling (result 0). Main thread only.

#include "toolkit/CustomDialog.h"

#include <QPixmap>

class Button;
class CheckBox;

class CorvelPromoWindow : public CustomDialog
{
    Q_OBJECT
public:
    explicit CorvelPromoWindow(QWidget *parent);
    ~CorvelPromoWindow() override;

    QSize sizeHint() const override;
    QRect captionRect() const override;

    QPixmap m_background;
    Button *m_btnLearnMore = nullptr; // the product page
    Button *m_btnIgnore = nullptr;    // dismiss
    CheckBox *m_chkShowAgain = nullptr;

public slots:
    void RepaintAllWindow();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};
