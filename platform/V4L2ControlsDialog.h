#pragma once
// The settings dialog of a camera: one row per V4L2 control of its node
// (sliders for numbers, check boxes for switches, lists for menus), each
// change written to the camera at once. Modal; main thread only. The node is
// opened through V4L2() for the time the dialog is shown.

#include <QDialog>
#include <string>

class QVBoxLayout;

class V4L2ControlsDialog : public QDialog
{
public:
    V4L2ControlsDialog(int fd, const QString &title, QWidget *parent = nullptr);

    // Rows made (controls that can be set).
    int ControlCount() const { return m_rows; }

private:
    void AddControl(QVBoxLayout *layout, const struct v4l2_queryctrl &q);
    void Write(unsigned id, int value);

    int m_fd;       // not owned
    int m_rows = 0;
};

// Opens the node, shows the dialog until the user closes it, closes the node.
// False, with a log line, when the node does not open.
bool ShowV4L2ControlsDialog(const std::string &nodePath, const QString &title);
