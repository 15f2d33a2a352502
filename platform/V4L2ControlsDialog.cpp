/*
 * Builds a modal dialog from the controls a V4L2 node reports. The constructor walks the controls
 * with VIDIOC_QUERYCTRL, and AddControl turns each integer, boolean or menu control into a row
 * whose change signal calls Write. Write sends VIDIOC_S_CTRL and sets m_changed when the camera
 * accepts the value. ShowV4L2ControlsDialog opens the node, runs the dialog and closes the
 * descriptor only after the dialog is destroyed.
 */
#include "platform/V4L2ControlsDialog.h"

#include "platform/V4L2Calls.h"

#include "Control/DebugLog.h"
#include "Control/Translate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>

namespace {

// The name array need not end in a zero byte, so strnlen caps the length at the array size.
QString ControlName(const v4l2_queryctrl &q)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(q.name), int(strnlen(reinterpret_cast<const char *>(q.name), sizeof q.name)));
}

} // namespace

V4L2ControlsDialog::V4L2ControlsDialog(int fd, const QString &title, QWidget *parent, const QString &why)
    : QDialog(parent), m_fd(fd)
{
    setWindowTitle(title);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QVBoxLayout;
    layout->addLayout(form);

    const V4L2Calls &v4l2 = V4L2();
    v4l2_queryctrl q{};
    // Starting with the NEXT_CTRL flag on id 0 asks the driver for its first control. Each answer
    // fills q with that control's id, and OR-ing the flag back in at the end asks for the one
    // after it.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    // Bounded: a driver that repeats an id would otherwise loop for ever.
    for (int guard = 0; m_fd >= 0 && guard < 1024 && v4l2.ioctl(m_fd, VIDIOC_QUERYCTRL, &q) == 0; ++guard) {
        if (!(q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)))
            AddControl(form, q);
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    // m_rows stays zero both when no fd was given and when every control was skipped. Either way
    // the dialog shows the caller's reason or the no-settings text instead of an empty form.
    if (m_rows == 0)
        form->addWidget(new QLabel(why.isEmpty() ? tr("This camera has no settings.") : why, this));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void V4L2ControlsDialog::AddControl(QVBoxLayout *layout, const v4l2_queryctrl &q)
{
    v4l2_control current{};
    current.id = q.id;
    // When the current value cannot be read, the row starts at the control's default.
    const int value = V4L2().ioctl(m_fd, VIDIOC_G_CTRL, &current) == 0 ? current.value : q.default_value;
    const unsigned id = q.id;
    const QString name = ControlName(q);
    QWidget *editor = nullptr;

    switch (q.type) {
    case V4L2_CTRL_TYPE_INTEGER: {
        auto *row = new QWidget(this);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *slider = new QSlider(Qt::Horizontal, row);
        slider->setRange(q.minimum, q.maximum);
        slider->setSingleStep(q.step > 0 ? q.step : 1);
        slider->setValue(value);
        auto *shown = new QLabel(QString::number(value), row);
        // The lambda keeps the control id and its own label, so each move updates that row's
        // number and writes to the camera at once.
        connect(slider, &QSlider::valueChanged, this, [this, id, shown](int v) {
            shown->setText(QString::number(v));
            Write(id, v);
        });
        h->addWidget(new QLabel(name, row));
        h->addWidget(slider, 1);
        h->addWidget(shown);
        slider->setObjectName(name);
        editor = row;
        break;
    }
    case V4L2_CTRL_TYPE_BOOLEAN: {
        auto *box = new QCheckBox(name, this);
        box->setChecked(value != 0);
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) { Write(id, on ? 1 : 0); });
        box->setObjectName(name);
        editor = box;
        break;
    }
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU: {
        auto *row = new QWidget(this);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *combo = new QComboBox(row);
        // Menu entries are asked for one index at a time, and the item data keeps the index, so a
        // hole does not shift the values written back. For indexes 0 to 3 where 2 fails, the items
        // are 0, 1 and 3, and choosing the third writes 3.
        for (int i = q.minimum; i <= q.maximum; ++i) {
            v4l2_querymenu m{};
            m.id = q.id;
            m.index = uint32_t(i);
            if (V4L2().ioctl(m_fd, VIDIOC_QUERYMENU, &m) != 0)
                continue; // a hole in the menu
            const QString text = q.type == V4L2_CTRL_TYPE_MENU
                                     ? QString::fromUtf8(reinterpret_cast<const char *>(m.name), int(strnlen(reinterpret_cast<const char *>(m.name), sizeof m.name)))
                                     : QString::number(m.value);
            combo->addItem(text, i);
            if (i == value)
                combo->setCurrentIndex(combo->count() - 1);
        }
        // activated fires only on a user's choice, not on the setCurrentIndex above, so building
        // the list writes nothing to the camera.
        connect(combo, &QComboBox::activated, this, [this, id, combo](int index) { Write(id, combo->itemData(index).toInt()); });
        h->addWidget(new QLabel(name, row));
        h->addWidget(combo, 1);
        combo->setObjectName(name);
        editor = row;
        break;
    }
    default:
        return; // buttons, strings and compound controls have no row
    }
    layout->addWidget(editor);
    ++m_rows;
}

void V4L2ControlsDialog::Write(unsigned id, int value)
{
    v4l2_control c{};
    c.id = id;
    c.value = value;
    if (V4L2().ioctl(m_fd, VIDIOC_S_CTRL, &c) != 0)
        DebugLog("V4L2ControlsDialog: control 0x%x refused %d", id, value);
    else
        m_changed = true;
}

bool ShowV4L2ControlsDialog(const std::string &nodePath, const QString &title)
{
    QString why;
    int fd = -1;
    if (nodePath.empty()) {
        DebugLog("V4L2ControlsDialog: no settings to show for '%s' (no device node)", title.toStdString());
    } else {
        fd = V4L2().open(nodePath.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) {
            // errno is saved at once, before the logging and translation calls can change it.
            const int error = errno;
            DebugLog("V4L2ControlsDialog: cannot open %s for '%s': %s", nodePath, title.toStdString(),
                     std::strerror(error));
            // The words the preferences use for a camera that will not open.
            why = TranslateText("Error opening camera") + QLatin1Char('\n') +
                  TranslateText("Your camera might be locked by another program.");
        }
    }
    bool changed = false;
    {
        // Over the window that asked (itself modal), so it is not lost behind it.
        V4L2ControlsDialog dialog(fd, title, QApplication::activeModalWidget(), why);
        dialog.exec();
        changed = dialog.Changed();
    }
    if (fd >= 0)
        V4L2().close(fd);
    return changed;
}
