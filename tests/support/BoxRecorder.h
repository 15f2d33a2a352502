#pragma once
// The modal answerer of the tests: records every modal box (the message
// window's and the plain ones below the toolkit) and answers it, for as long
// as it is installed. A box with buttons of its own gets the button at
// answerIndex; a plain box its default button, as a person pressing Return.

#include "Control/ModalAnswerer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class BoxRecorder
{
public:
    struct Box
    {
        QString title;
        QString text;
        QStringList buttons; // a message window's captions, left to right
        int icon = modal::NoIcon;
        QString line() const { return title + QStringLiteral(" | ") + text; }
    };

    void install()
    {
        SetModalAnswerer([this](const ModalQuestion &q) {
            boxes.push_back({q.title, q.text, q.customButtons, q.icon});
            if (whileShown)
                whileShown(boxes.back());
            return q.customButtons.isEmpty() ? q.defaultButton : answerIndex;
        });
    }
    ~BoxRecorder() { SetModalAnswerer({}); }

    // Every box as "title | text", in order.
    QStringList lines() const
    {
        QStringList out;
        for (const Box &b : boxes)
            out << b.line();
        return out;
    }

    std::vector<Box> boxes;
    int answerIndex = 0;
    // Runs while a box is up, before it is answered (what the screen shows then).
    std::function<void(const Box &)> whileShown;
};
