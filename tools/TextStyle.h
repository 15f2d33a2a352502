#pragma once
// A named caption look and its renderer. Captions of the skinned controls
// (and the camera's "Lost Signal" picture) are rendered once into a
// transparent image in one of these styles, then drawn onto the skin.
//
// Kept below the node layer because the camera node draws with it. The named
// styles are built at program start and never change afterwards, and
// GenerateTextImage touches only its own locals, so any thread may render.

#include <QImage>
#include <QString>

class TextStyle
{
public:
    // With smooth set, the offsets are stored doubled so they stay one to one
    // in the finished, halved image.
    TextStyle(int size, const QString &family, bool italic, bool bold, bool smooth, unsigned color,
              unsigned shadowColor, bool shadow, int shadowDx, int shadowDy);

    // The text in this style in a new transparent ARGB32 image.
    QImage GenerateTextImage(const QString &text) const;

    int size;
    QString family;
    bool italic;
    bool bold;
    bool smooth;          // render at double size, then halve with smoothing
    unsigned color;       // 0xAARRGGBB, alpha ignored
    unsigned shadowColor; // 0xAARRGGBB, alpha ignored; 0 draws no shadow pass
    bool shadow;          // the image grows by the offsets
    int shadowDx;         // render pixels
    int shadowDy;

    static const TextStyle style_check_box_gray;
    static const TextStyle style_check_box_white;
    static const TextStyle style_label_gray;
    static const TextStyle style_label_gray_sh;
    static const TextStyle style_label_white;
    static const TextStyle style_label_gray_11;
    static const TextStyle style_label_white_11;
    static const TextStyle style_label_white_12;
    static const TextStyle style_label_white_12sh;
    static const TextStyle style_label_white_14;
    static const TextStyle style_button_white;
    static const TextStyle style_button_white_11;
    static const TextStyle style_button_white_disable_11;
    static const TextStyle style_button_white_9;
    static const TextStyle style_button_white_disable_9;
    static const TextStyle style_button_white_13;
    static const TextStyle style_button_colored;
    static const TextStyle style_button_colored_11;
    static const TextStyle style_button_colored_disable_11;
    static const TextStyle style_tab_white_11;
    static const TextStyle style_lost_signal;
    static const TextStyle style_certify_white;
    static const TextStyle style_certify_blue;
    static const TextStyle style_status_green;
    static const TextStyle style_status_red;
    static const TextStyle style_status_yellow;
};
