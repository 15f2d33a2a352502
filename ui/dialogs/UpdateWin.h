#pragma once
// UpdateWin: the update prompt's face: a headline, the manifest's message,
// the running version, the release notes in an embedded web view (when the
// root's web view controller gives one) and the action buttons: "Install
// Update" alone for a forced update, with "Skip This Version" and "Remind Me
// Later" for a suggested one. The cross stays visible in both.
//
// A passive view: UpdateBoxCommander binds the buttons, fills the texts and
// runs it; a fresh one is built for every prompt. Escape and a close (the
// one a quit performs) end it as the cross does, never as "Install Update".
//
// The release notes view loads the content host's page and nothing a link
// points to; it gets no web channel. Main thread only.

#include "toolkit/CustomDialog.h"

#include <QPixmap>
#include <QString>

#include <cstdint>

class Button;
class Label;
class WebViewClientBase;

// Which buttons the prompt offers.
enum UpdateWindowType : std::uint8_t
{
    UWT_FORCED = 0,
    UWT_SUGGESTED = 1,
};

class UpdateWin : public CustomDialog
{
    Q_OBJECT
public:
    // The prompt's results, as the updater reads them.
    enum Result
    {
        ResultInstall = 0,
        ResultSkip = 1,
        ResultRemind = 2,
        ResultClosed = 3,
    };
    // Appended to the content host's address.
    static const char kReleaseNotesPath[];

    UpdateWin(QWidget *parent, UpdateWindowType type);
    ~UpdateWin() override;

    void setType(UpdateWindowType type);
    UpdateWindowType type() const { return m_type; }
    QPoint buttonClosePos() const { return QPoint(500, 35); }
    void setBackgroundImage(QString path);
    // The release notes page: the content host followed by the page's path;
    // empty when the host is not an https address.
    static QString ReleaseNotesUrl();

    QRect captionRect() const override;
    QSize sizeHint() const override;

    QPixmap m_background;
    Label *m_lblHeadline = nullptr;
    Label *m_lblReleaseNotes = nullptr;
    Label *m_lblMessage = nullptr;
    Label *m_lblVersion = nullptr;
    Button *m_btnClose = nullptr;
    Button *m_btnInstall = nullptr;
    Button *m_btnSkip = nullptr;
    Button *m_btnRemind = nullptr;
    WebViewClientBase *m_webviewReleaseNotes = nullptr; // owned (child); null without a view

    // Escape and a window close land here: they end the prompt as the cross.
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void CreateLabels();
    void CreateButtons();
    void CreateWebViews();

    UpdateWindowType m_type;
};
