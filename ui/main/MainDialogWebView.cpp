// The web view's side of the main window's controller: the links a page
// hands over (a click or the bridge's link methods) and what a login brings
// along, the event and go-live options of the command line. Main thread only.

#include "ui/main/MainDialogCommander.h"

#include "Control/DebugLog.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "settings/SettingsObject.h"
#include "toolkit/StyledComboBox.h"
#include "tools/DesktopServices.h"
#include "ui/main/MainWindow.h"

#include <QTimer>
#include <QUrl>

namespace {

// The link word that once asked for a browser plug-in's installer. There is
// no such plug-in here and a downloaded installer is never run: the word is
// logged, and as it is no web address it is never opened either.
const char kPluginLinkWord[] = "DOWNLOADFLASHINPROGRAM";

// The wait before a go-live asked for on the command line, so the windows
// settle after the login first.
constexpr int kAutoGoLiveDelayMs = 2000;

} // namespace

void MainDialogCommander::LoadWebViews()
{
    if (m_mainWindow)
        m_mainWindow->updateTabView();
}

void MainDialogCommander::onLoadWebViewCmd(Command *)
{
    LoadWebViews();

    AttachToWebviewCmd attach(m_mainWindow ? m_mainWindow->m_extObject : nullptr);
    getGlobalCommander()->execCommand(&attach);

    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return;
    auto global = store->GetGlobal();
    const QString event = global->Argument_Event();
    if (!event.isEmpty()) {
        if (m_mainWindow) {
            QComboBox *combo = m_mainWindow->m_comboChannel;
            // Each item by its id, then by its text, before the next item.
            for (int i = 0; i < combo->count(); ++i) {
                const qulonglong id = combo->itemData(i, Qt::UserRole).toULongLong();
                const QString text = combo->itemText(i);
                DebugLog("!!!!Channel Count=%d %s", id, text);
                if (QString::number(id) == event || text.contains(event)) {
                    // Not an activation: the event choice's handler stays out.
                    combo->setCurrentIndex(i);
                    break;
                }
            }
        }
        global->Argument_Event(QString());
        store->Save();
    }

    // A single-shot timer, not a sleep: the windows stay live meanwhile. The
    // option stays set for the rest of the run.
    if (!global->Argument_Live().isEmpty()) {
        QTimer::singleShot(kAutoGoLiveDelayMs, this, [this] {
            DebugLog("MainDialogCommander: going live as the command line asked");
            onbtnBroadcastPressed();
        });
    }
}

void MainDialogCommander::onwebviewMainOccured()
{
    if (!m_mainWindow)
        return;
    const QString link = m_mainWindow->clickedLink();
    if (link == QLatin1String(kPluginLinkWord)) {
        DebugLog("MainDialogCommander: the plug-in download link is not offered on this system");
        return;
    }
    // In ASCII: international hosts as punycode, the rest percent-encoded.
    openUrl(QUrl(link).toEncoded().constData());
}
