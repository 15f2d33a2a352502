#pragma once
// The settings dialog of a camera: one row per V4L2 control of its node
// (sliders for numbers, check boxes for switches, lists for menus), each
// change written to the camera at once. Modal; main thread only. The node is
// opened through V4L2() for the time the dialog is shown. Without a node
// (fd below 0) it only says why (nothing to set, or the node would not
// open), so the user still gets an answer.

#include <QDialog>
#include <string>

class QVBoxLayout;

class V4L2ControlsDialog : public QDialog
{
public:
    // why: what the dialog says when it has no row; empty: that the camera
    // has no settings.
    V4L2ControlsDialog(int fd, const QString &title, QWidget *parent = nullptr, const QString &why = QString());

    // Rows made (controls that can be set).
    int ControlCount() const { return m_rows; }
    // Whether the camera took at least one new value.
    bool Changed() const { return m_changed; }

private:
    void AddControl(QVBoxLayout *layout, const struct v4l2_queryctrl &q);
    void Write(unsigned id, int value);

    int m_fd;       // not owned
    int m_rows = 0;
    bool m_changed = false;
};

// Opens the node, shows the dialog until the user closes it, closes the node.
// An empty path (a camera with nothing to set) gets the dialog that says
// there is nothing to set; a node that does not open (busy, no permission)
// the one that says it could not be opened; each with a log line. True when
// the camera took a new value. Over the window that is modal now.
bool ShowV4L2ControlsDialog(const std::string &nodePath, const QString &title);
