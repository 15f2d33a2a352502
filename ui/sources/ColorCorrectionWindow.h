#pragma once
// ColorCorrectionWindow: the small modeless window with the "Enable Color
// Correction" box and four vertical sliders: video level, luma level and
// chroma level (factors 0..2 in steps of 1/512) and chroma shift (whole
// degrees -180..180). It keeps no values beyond its controls: every change of
// the box or a slider, by the user or by the program, goes at once to the
// observer, which stores and applies it.
//
// The sliders' hooks are attached after their initial range and position,
// and the constructor then sets the given values through the setters, so the
// observer hears each value as the window can show it (a factor rounded to
// 1/512, the shift cut to whole degrees) wherever that differs from the
// initial state. A factor or shift outside a slider's range is clamped
// before it becomes a position.
//
// The close cross in the top right corner only hides the window; Escape does
// nothing. Its owner shows and hides it. Main thread only; no locks.

#include "toolkit/CustomDialog.h"
#include "toolkit/HandledEvent.h"

#include <QPixmap>

class Button;
class CheckBox;
class Label;
class Slider;

class ColorCorrectionWindow : public CustomDialog
{
    Q_OBJECT
public:
    // Told of every change; the window never deletes it.
    class IObserver
    {
    public:
        virtual void OnEnabledChanged(bool enabled) = 0;
        virtual void OnGeneralFactorChanged(double factor) = 0;
        virtual void OnLumaFactorChanged(double factor) = 0;
        virtual void OnChromaFactorChanged(double factor) = 0;
        virtual void OnChromaAngleShiftChanged(double radians) = 0;

    protected:
        ~IObserver() = default;
    };

    // chromaAngleShift in radians.
    ColorCorrectionWindow(IObserver *observer, bool enabled, double generalFactor, double lumaFactor,
                          double chromaFactor, double chromaAngleShift, QWidget *parent);
    ~ColorCorrectionWindow() override;

    void SetEnabled(bool enabled);
    void SetGeneralFactor(double factor);
    void SetLumaFactor(double factor);
    void SetChromaFactor(double factor);
    void SetChromaAngleShift(double radians);

    bool GetEnabled() const;
    double GetGeneralFactor() const;
    double GetLumaFactor() const;
    double GetChromaFactor() const;
    double GetChromaAngleShift() const;

    // The sliders and readouts follow the box; the box itself stays enabled.
    void SyncEnabled(bool enabled);
    void SyncGeneralFactor(double factor);
    void SyncLumaFactor(double factor);
    void SyncChromaFactor(double factor);
    void SyncChromaAngleShift(int degrees);

    void checkEnabledChanged();
    void sliderGeneralFactorChanged();
    void sliderLumaFactorChanged();
    void sliderChromaFactorChanged();
    void sliderChromaAngleShiftChanged();
    void btnClosePressed();

    QSize sizeHint() const override;
    QRect captionRect() const override;
    QPoint buttonClosePos() const { return QPoint(m_background.width() - 54, 35); }

    // The slider position of a factor and of a shift, clamped to the range.
    static int FactorPosition(double factor);
    static int ShiftDegrees(double radians);

    IObserver *m_observer = nullptr; // not owned
    QPixmap m_background;            // the face, texts painted in
    CheckBox *m_checkEnabled = nullptr;
    Label *m_labelGeneralFactor = nullptr;
    Slider *m_sliderGeneralFactor = nullptr;
    Label *m_labelLumaFactor = nullptr;
    Slider *m_sliderLumaFactor = nullptr;
    Label *m_labelChromaFactor = nullptr;
    Slider *m_sliderChromaFactor = nullptr;
    Label *m_labelChromaAngleShift = nullptr;
    Slider *m_sliderChromaAngleShift = nullptr;
    Button *m_btnClose = nullptr;
    EventHandler<ColorCorrectionWindow> m_enabledHandler;
    EventHandler<ColorCorrectionWindow> m_generalFactorHandler;
    EventHandler<ColorCorrectionWindow> m_lumaFactorHandler;
    EventHandler<ColorCorrectionWindow> m_chromaFactorHandler;
    EventHandler<ColorCorrectionWindow> m_chromaAngleShiftHandler;
    EventHandler<ColorCorrectionWindow> m_closeHandler;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void PaintFace();
    Slider *CreateSlider(int x, int minimum, int maximum, int initial, int snapDistance, HandledEvent *hook);
    Label *CreateReadout(int x, int width, const QFont &font);
};
