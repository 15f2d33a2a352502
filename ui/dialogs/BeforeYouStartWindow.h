#pragma once
// BeforeYouStartWindow: the stream settings asked before every broadcast: a
// stream name, the "Notify Followers" box and the ingest entry point, listed
// by IP address with one preselected by the machine's public address. The
// compact form (the chosen event is one of the account's own and there is
// exactly one entry point) leaves the list out and is 88 pixels shorter; its
// hidden list still holds and selects that one entry point.
//
// A passive view: BeforeYouStartCommander binds the buttons and the name
// field, runs it and reads it back. Built afresh for every run, so nothing
// typed, ticked or selected survives. Main thread only.

#include "toolkit/CustomDialog.h"

#include <QList>
#include <QPixmap>

class Button;
class CheckBox;
class ComboBox;
class Edit;
class WebEntryPoint;

class BeforeYouStartWindow : public CustomDialog
{
    Q_OBJECT
public:
    // The height the compact form saves.
    static constexpr int kCompactSaving = 88;

    // entryPoints is borrowed (may be null: the window built at start-up).
    BeforeYouStartWindow(QWidget *parent, const QList<WebEntryPoint> *entryPoints);
    ~BeforeYouStartWindow() override;

    // Fills the entry-point list and preselects the one whose address shares
    // the longest leading part with the public address (the earliest on a
    // tie, the first when none shares anything). The public address is asked
    // for only when there is a choice to make.
    void LoadEvents();
    // A new copy of the selected entry point, owned by the caller; null when
    // nothing is selected.
    WebEntryPoint *getSelectedEntryPoint() const;
    bool isCompact() const { return m_compact; }

    QRect captionRect() const override;
    QSize sizeHint() const override;

    QPixmap m_background;
    Button *m_btnStart = nullptr;
    Button *m_btnCancel = nullptr;
    Edit *m_editDescription = nullptr;
    ComboBox *m_comboEntryPoints = nullptr;
    CheckBox *m_chkNotify = nullptr;
    const QList<WebEntryPoint> *m_entryPoints = nullptr; // borrowed from the command

public slots:
    void RepaintAllWindow();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void DrawText(const QString &text, int x, int y, int size, unsigned colour);
    void CreateEntryPointList();
    void FitEntryPointList();

    bool m_compact = false;
};
