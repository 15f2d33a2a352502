#pragma once
// The single-line text field: transparent and borderless by a fixed style
// sheet, optional enabled/disabled background images (the field takes
// their size), numeric modes that filter typed keys, and five hooks (not
// owned) for key presses, text changes and focus. Main thread only.

#include "toolkit/HandledEvent.h"

#include <QImage>
#include <QLineEdit>
#include <QPalette>

class Edit : public QLineEdit
{
    Q_OBJECT
public:
    static const QString StyleSheet;

    explicit Edit(QWidget *parent);
    ~Edit() override;

    // Float point, minus and zero act only while digits-only is on.
    void setOnlyDigital(bool on) { m_digitsOnly = on; }
    void SetFloatPointMode(bool on) { m_floatPoint = on; }
    void allowMinus(bool on) { m_minusAllowed = on; }
    void disableZero(bool on) { m_zeroDisabled = on; }

    void setBackgroundImage(const QImage &enabled, const QImage &disabled);
    QSize sizeHint() const override;

    // The key event being filtered, for the key-press hook to read and
    // accept (which stops the field's own handling); null otherwise.
    QKeyEvent *currentKeyEvent() const { return m_currentKey; }

    HandledEvent *keyPressHook = nullptr;
    HandledEvent *textChangedHook = nullptr;
    HandledEvent *textEditedHook = nullptr;
    HandledEvent *focusOutHook = nullptr;
    HandledEvent *focusInHook = nullptr;

public slots:
    void onTextChanged();
    void onTextEdited();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

    // Whether the digits-only filter lets this typed key through.
    bool keyPassesFilter(const QKeyEvent *event) const;

private:
    QImage m_enabledImage;
    QImage m_disabledImage;
    const QImage *m_background = nullptr; // one of the two, or none
    QPalette m_savedPalette;
    bool m_digitsOnly = false;
    bool m_floatPoint = false;
    bool m_minusAllowed = false;
    bool m_zeroDisabled = false;
    QKeyEvent *m_currentKey = nullptr;
};
