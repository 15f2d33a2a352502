#pragma once
// The pieces the mixer window and its rows build alike: image paths under
// AudioMixWnd/, the overload lamp, the meters, the white label text and
// deleting a control with its pointer. Main thread only.

#include "toolkit/Button.h"
#include "toolkit/Label.h"
#include "toolkit/UvMeter.h"

#include <QString>

#include <string>

namespace mixer_skin {

inline std::string Path(const char *name)
{
    return std::string(":/res/transp/AudioMixWnd/") + name;
}

inline QString PathQ(const char *name)
{
    return QString::fromStdString(Path(name));
}

// Lit while enabled, dark while disabled; starts dark.
inline Button *OverloadLamp(QWidget *parent)
{
    Button *lamp = new Button(parent);
    lamp->setImages(Path("ovr_h.png"), Path("ovr_h.png"), Path("ovr_h.png"), Path("ovr_n.png"));
    lamp->setEnabled(false);
    return lamp;
}

// A meter in style with its five images: prefix names them, as in
// prefix + "gray.png"; colour and dark are the names of the other two.
inline UvMeter *Meter(QWidget *parent, UvMeter::UV_STYLE style, const char *prefix, const char *colourName,
                      const char *darkName)
{
    const auto image = [prefix](const char *name) { return QImage(PathQ(prefix) + QLatin1String(name)); };
    UvMeter *meter = new UvMeter(parent);
    meter->SetStyle(style);
    QImage colour = image(colourName), dark = image(darkName), grey = image("gray.png"), peak = image("peek.png"),
           peakBlack = image("peek_black.png");
    meter->SetImageColor(colour);
    meter->SetImageDark(dark);
    meter->SetImageGray(grey);
    meter->SetImagePeek(peak);
    meter->SetImagePeekBlack(peakBlack);
    return meter;
}

// White text, grey when disabled (the toolkit's label paints its own
// colours over this, see toolkit/Label.h).
inline void WhiteText(Label *label)
{
    QPalette pal = label->palette();
    pal.setBrush(QPalette::Active, QPalette::WindowText, QBrush(Qt::white));
    pal.setBrush(QPalette::Inactive, QPalette::WindowText, QBrush(Qt::white));
    pal.setBrush(QPalette::Disabled, QPalette::WindowText, QBrush(QColor(128, 128, 128)));
    label->setPalette(pal);
}

template <class T>
void DeleteAndClear(T *&object)
{
    delete object;
    object = nullptr;
}

} // namespace mixer_skin
