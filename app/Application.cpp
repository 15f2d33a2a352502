#include "app/Application.h"

#include "Control/AppEvents.h"
#include "Control/DebugLog.h"
#include "Control/MsgHandler.h"
#include "Control/SafeFile.h"
#include "core/GlobalCommander.h"
#include "core/SettingsQueries.h"
#include "toolkit/MessageWindow.h"
#include "toolkit/SkinShape.h"
#include "tools/LoginItem.h"
#include "tools/SingleInstance.h"
#include "Control/commands/WindowCommands.h"
#include "settings/SettingsObject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcess>

namespace {

// The main thread runs the quit command when an assertion on another thread
// was answered with Abort.
void QuitThroughRoot()
{
    if (GlobalCommanderExists()) {
        QuitCmd quit;
        getGlobalCommander()->execCommand(&quit);
    }
}

QString WithSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv), m_settings(std::make_unique<settings::HarvolySettings>(resourcesPath()))
{
    SetMainThread();
    SetQuitHandler(QuitThroughRoot);
    QEvent::registerEventType(kAssertionEventType);
    QEvent::registerEventType(kQuitEventType);
    QEvent::registerEventType(kExecuteCommandEventType);
    m_fontId = QFontDatabase::addApplicationFont(QStringLiteral(":/res/Fonts/DS-DIGI.TTF"));
    InstallSkinShapes();
}

Application::~Application()
{
    if (m_settingsLoaded)
        m_settings->Save();
    if (m_fontId != -1)
        QFontDatabase::removeApplicationFont(m_fontId);
    SetSettingsObject(nullptr);
}

QString Application::resourcesPath()
{
    const QString overridden = qEnvironmentVariable("QUILLON_RESOURCES_DIR");
    if (!overridden.isEmpty())
        return WithSlash(overridden);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/");
}

QString Application::logsPath()
{
    return resourcesPath();
}

QString Application::librariesPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Plugins/");
}

QString Application::defaultsPath()
{
    return resourcesPath() + QStringLiteral("defaults/");
}

std::string Application::operation_system()
{
    return "Linux";
}

bool Application::isSecondInstanceExist()
{
    // One lock per settings folder: two copies on the same settings meet
    // there whatever their environments say.
    return IsSecondInstanceRunning(resourcesPath());
}

void Application::activate()
{
    ActivateApplication();
}

bool Application::isLoginItem()
{
    return IsLoginItem();
}

void Application::setLoginItem(bool enable)
{
    SetLoginItem(enable);
}

bool Application::initSettings()
{
    // A settings save cut short by a kill leaves its temporary file beside
    // the settings file. Only the one running copy gets here, so none of
    // them is a save in progress.
    for (const QString &name : RemoveReplacingLeftovers(resourcesPath(), QStringLiteral(".xml")))
        DebugLog("Application: removed %s, left by an interrupted settings save", name);
    m_settings->Load();
    m_settings->SetCurrentSettingsLevel(
        settings::SettingsLevelType(m_settings->GetGlobal()->Get(settings::gkey::settings_level)));

    const QString folder = resourcesPath();
    if (!QDir().mkpath(folder) || !QDir(folder).exists()) {
        DebugLog("Application::CheckSettings - failed to create project settings directory \"%s\"",
                 QDir(folder).absolutePath());
        return false;
    }

    // A missing or outdated file is restored from the shipped defaults, the
    // user's old file kept beside it as .bak, instead of refusing to start
    // forever after an update.
    bool complete = true;
    for (const QString &name : settings::HarvolySettings::RequiredFiles())
        complete = complete && QFile::exists(folder + name);
    if (!complete || !m_settings->CheckXmlVersions(PROJECT_VERSION)) {
        m_settings->RestoreFromDefaults(defaultsPath(), PROJECT_VERSION);
        m_settings->ReLoad();
    }

    for (const QString &name : settings::HarvolySettings::RequiredFiles()) {
        const QString destination = folder + name;
        if (!QFile::exists(destination)) {
            DebugLog("Application::CheckSettings File %s not exists", destination);
            return false;
        }
    }
    if (!m_settings->CheckXmlVersions(PROJECT_VERSION)) {
        DebugLog("Application::CheckSettings Check xml version failed (PROJECT_VERSION=%s)", PROJECT_VERSION);
        return false;
    }
    // Only a start that got this far saves at exit: a failed one must not
    // replace the user's unreadable file by an empty skeleton.
    m_settingsLoaded = true;
    SetSettingsObject(m_settings.get());
    return true;
}

bool Application::event(QEvent *e)
{
    // 1001 and 1002 are served by the log facility's filter on this object.
    if (e->type() == QEvent::Type(kExecuteCommandEventType)) {
        ExecutePostedCommand(static_cast<ExecuteCommandEvent *>(e));
        return true;
    }
    return QApplication::event(e);
}

void Application::pluginInstallError()
{
    MessageWindow::MessageShow(GlobalCommander::tr("Plugin installer error"), GlobalCommander::tr("Can't install plugin"),
                               MessageBtn(MWT_OK), nullptr, MIT_ERROR);
}

void Application::restartAfterPluginInstall()
{
    const int answer = MessageWindow::MessageShow(GlobalCommander::tr("Plugin installer"),
                                                  GlobalCommander::tr("Quillon should be restarted after plugin installation."),
                                                  MessageBtn(MWT_YES, MWT_NO));
    if (answer != MWT_YES)
        return;
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("-restart")});
    QCoreApplication::exit(0);
}
