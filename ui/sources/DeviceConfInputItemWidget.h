#pragma once
// DeviceConfInputItemWidget: one row of the device configuration window's
// input lists, a video or an audio input of a capture card: the kind icon,
// the name, and either the format and media type combos (video) or the
// Left/Right embedded channel combos (embedded, SDI and HDMI audio).
//
// The row changes nothing in the capture layer. It emits checked(this) when
// the user selects it by a left click, or changes one of its choices while it
// is selected; the window then activates the input with the row's choices.
// Changes made by the program (the fills, SelectItem) emit nothing.
//
// Main thread only. The class-wide kind icons are loaded by the first row.

#include "capture/CaptureDevBase.h"
#include "ui/sources/MediaTypeGroups.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <string>

class Label;
class QComboBox;

class DeviceConfInputItemWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceConfInputItemWidget(QWidget *parent);
    ~DeviceConfInputItemWidget() override;

    void SetInputInfo(const SVideoInputInfo &input);
    void SetInputInfo(const SAudioInputInfo &input);

    // Stores the flag and shows the matching row image; emits nothing.
    void SelectItem(bool selected);
    bool IsSelected() const { return m_selected; }

    void InitMediaTypes(const MediaTypeList &types, MediaTypePtr current);
    void FillComboMediaType();
    MediaTypePtr GetMediaType() const;

    // Entries "1".."count" in both channel combos; left and right (1-based)
    // outside 1..count select "1" and "2".
    void InitAudioSettings(int count, int left, int right);
    // False for a row without channel combos or with an empty choice.
    bool GetAudioChannels(int &left, int &right) const;

    static QImage GetInputImage(SVideoInputInfo::EType type);
    static QImage GetInputImage(SAudioInputInfo::EType type);
    static void LoadInputImages();

    // Resource path; the row takes the image's size and keeps its place.
    void setBackgroundImage(const std::string &path);

    int64_t inputId() const { return m_inputId; }
    Label *nameLabel() const { return m_lblName; }
    Label *iconLabel() const { return m_lblIcon; }
    QComboBox *mediaTypeCombo() const { return m_comboMediaType; }
    QComboBox *formatCombo() const { return m_comboVideoFormat; }
    QComboBox *leftCombo() const { return m_comboLeft; }
    QComboBox *rightCombo() const { return m_comboRight; }
    Label *leftLabel() const { return m_lblLeft; }
    Label *rightLabel() const { return m_lblRight; }
    const MediaTypeGroups &mediaTypeGroups() const { return m_groups; }

signals:
    void checked(DeviceConfInputItemWidget *item);

public slots:
    void comboVideoFormatChanged(int index);
    void comboMediaTypeChanged(int index);
    void comboRightChanged(int index);
    void comboLeftChanged(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Keeps the id, shows the name and places the icon at x 10, centred.
    void ShowInput(int64_t id, const QImage &icon, const std::string &name);

    QPixmap m_background;
    Label *m_lblIcon = nullptr;
    Label *m_lblName = nullptr;
    MediaTypeGroups m_groups; // the format combo's groups and their choices
    QComboBox *m_comboMediaType = nullptr;
    QComboBox *m_comboVideoFormat = nullptr;
    Label *m_lblLeft = nullptr;
    Label *m_lblRight = nullptr;
    QComboBox *m_comboLeft = nullptr;
    QComboBox *m_comboRight = nullptr;
    bool m_selected = false;
    int64_t m_inputId = 0;
};
