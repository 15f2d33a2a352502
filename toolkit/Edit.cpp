/*
 * Implements the skinned line edit. The constructor applies the fixed sheet and routes textChanged
 * and textEdited to their hooks. keyPressEvent runs the digits-only filter, then offers the event
 * to the key-press hook before the base class sees it. Focus changes fire their hook before the
 * base handling. The background pointer follows the enabled state, and each paint draws that image
 * under the text, then restores the saved palette.
 */
#include "toolkit/Edit.h"

#include <QKeyEvent>
#include <QPainter>

const QString Edit::StyleSheet = QStringLiteral(
    "QLineEdit {border: none;background-color: transparent;color: #D0D0D0;}QLineEdit:disabled {color: grey;}"
    "QMenu {border: none;background-color: black;}QMenu::item {background-color: transparent;color: white;}"
    "QMenu::item:selected:!disabled {color: #316AC5;}QMenu::item:disabled {color: gray;}"
    "QMenu::separator {background: white;height: 1px;}");

Edit::Edit(QWidget *parent)
    : QLineEdit(parent)
{
    // Taken before the sheet is set. paintEvent puts it back on every paint, so a palette change
    // made from outside lasts only until the next repaint.
    m_savedPalette = palette();
    setStyleSheet(StyleSheet);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(this, &QLineEdit::textChanged, this, &Edit::onTextChanged, Qt::DirectConnection);
    connect(this, &QLineEdit::textEdited, this, &Edit::onTextEdited, Qt::DirectConnection);
}

Edit::~Edit() = default;

void Edit::setBackgroundImage(const QImage &enabled, const QImage &disabled)
{
    m_enabledImage = enabled;
    m_disabledImage = disabled;
    // Starts on the enabled image whatever the current state; only a later EnabledChange switches
    // to the disabled one.
    m_background = &m_enabledImage;
    resize(m_enabledImage.size());
}

QSize Edit::sizeHint() const
{
    return m_background ? m_background->size() : size();
}

void Edit::onTextChanged()
{
    FireHook(textChangedHook);
}

void Edit::onTextEdited()
{
    FireHook(textEditedHook);
}

bool Edit::keyPassesFilter(const QKeyEvent *event) const
{
    // Keys at or above 0x1000000 are Qt's non-character keys (arrows, Backspace, Delete and the
    // like), so editing keys always pass.
    if (!m_digitsOnly || event->key() >= 0x1000000)
        return true;
    const QString t = event->text();
    bool acceptable = false;
    if (m_floatPoint) {
        t.toDouble(&acceptable);
        // A lone "." does not parse as a number, so it is judged here: with text "12" it passes,
        // giving "12."; with empty text, or text that already holds a dot, it is refused.
        if (!acceptable && t == QLatin1String(".")) {
            bool currentIsNumber = false;
            text().toDouble(&currentIsNumber);
            acceptable = !text().contains(QLatin1Char('.')) && currentIsNumber;
        }
    } else {
        t.toInt(&acceptable, 10);
    }
    // Tested by key, so 0 is refused in float mode too.
    if (m_zeroDisabled && event->key() == Qt::Key_0)
        acceptable = false;
    if (acceptable)
        return true;
    // Example: with text "12" and the cursor at 0, "-" passes and gives "-12"; at cursor 2 it is
    // refused.
    return t == QLatin1String("-") && m_minusAllowed && !text().contains(QLatin1Char('-')) && cursorPosition() == 0;
}

void Edit::keyPressEvent(QKeyEvent *event)
{
    if (!keyPassesFilter(event))
        return; // consumed: nothing inserted, the event stays accepted
    const bool wasAccepted = event->isAccepted();
    // Ignored first so that an accept() by the hook can be told apart; the original state is
    // restored before the base handler runs.
    event->ignore();
    m_currentKey = event;
    FireHook(keyPressHook);
    // Cleared right after the hook, so currentKeyEvent() is non-null only while the hook runs.
    m_currentKey = nullptr;
    if (event->isAccepted())
        return;
    event->setAccepted(wasAccepted);
    QLineEdit::keyPressEvent(event);
}

void Edit::focusInEvent(QFocusEvent *event)
{
    FireHook(focusInHook);
    QLineEdit::focusInEvent(event);
}

void Edit::focusOutEvent(QFocusEvent *event)
{
    FireHook(focusOutHook);
    QLineEdit::focusOutEvent(event);
}

void Edit::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange && m_background) {
        m_background = isEnabled() ? &m_enabledImage : &m_disabledImage;
        resize(m_background->size());
        update();
    }
    QLineEdit::changeEvent(event);
}

void Edit::paintEvent(QPaintEvent *event)
{
    if (m_background) {
        QPainter p(this);
        // Source and target are the same rect, so the image is drawn at 1:1 from the top-left
        // corner, and only the damaged part is drawn.
        p.drawImage(event->rect(), *m_background, event->rect());
    }
    setPalette(m_savedPalette);
    QLineEdit::paintEvent(event);
}
