// Tolvane Quillon: start-up, the one event loop, and shut-down in order.

#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"
#include "tools/Fonts.h"
#include "Control/MsgHandler.h"
#include "app/Application.h"
#include "app/AutoStartFromCommandLine.h"
#include "crash/BreakpadQt.h"
#include "core/GlobalCommander.h"
#include "app/ModalBox.h"
#include "app/QuitOnSignal.h"
#include "core/SettingsQueries.h"
#include "app/SystemSummary.h"
#include "app/WebSceneGraph.h"
#include "toolkit/MessageWindow.h"
#include "ui/UICommander.h"
#include "web/APIModule.h"
#include "ImageProcessing/ImageLibraryLog.h"
#include "Control/commands/WindowCommands.h"

#include <QDir>
#include <QLocale>
#include <QNetworkProxyFactory>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

// Exit codes: a start that fails must not look like success to whoever
// started the program.
constexpr int kExitOk = 0;
constexpr int kExitSecondInstance = 2;
constexpr int kExitBadFiles = 4;

void ImageLibraryWarningToLog(const char *message)
{
    DebugLog("%s", message);
}

void InstallTranslator(settings::HarvolySettings &settings)
{
    auto global = settings.GetGlobal();
    QString languageId = global->LanguageId();
    if (languageId.isEmpty()) {
        languageId = QLocale::system().name();
        global->Set(settings::gkey::language_id, languageId);
    }
    const bool selected = global->Get(settings::gkey::language_selection);
    const QString locale = selected ? languageId : QLocale::system().name();
    const QString file = Application::resourcesPath() + QStringLiteral("Quillon_") + locale;
    if (GlobalCommander::g_translator.load(file))
        DebugLog("Successfully loaded locale (%s)", file);
    else
        DebugLog("Error loading locale (%s)", file);
    QCoreApplication::installTranslator(&GlobalCommander::g_translator);
}

void SetServiceAddresses(settings::HarvolySettings &settings)
{
    auto global = settings.GetGlobal();
    const QString devApi = global->Get(settings::gkey::DApiServer);
    if (!devApi.isEmpty()) {
        global->Set(settings::gkey::ApiServer, devApi);
        global->Set(settings::gkey::OAuthServer, global->Get(settings::gkey::DOAuthServer));
        return;
    }
    // An address that cannot be had keeps the stored one; the built-in
    // default serves only when nothing is stored.
    bool fetched = false;
    const QString api = APIModule::getInstance()->GetStoredAPIServer(&fetched);
    if (fetched || global->Get(settings::gkey::ApiServer).isEmpty())
        global->Set(settings::gkey::ApiServer, QString::fromLatin1(api.toLatin1()));
    const QString oauth = APIModule::getInstance()->GetStoredOAuthServer(&fetched);
    if (fetched || global->OAuthServer().isEmpty())
        global->Set(settings::gkey::OAuthServer, QString::fromLatin1(oauth.toLatin1()));
}

void StartLogin(settings::HarvolySettings &settings)
{
    auto global = settings.GetGlobal();
    const QString user = global->User_name();
    if (global->Get(settings::gkey::remember_user) && !user.isEmpty()) {
        LoginCmd login(user, global->Password(), global->RefreshToken());
        getGlobalCommander()->execCommand(&login);
    } else {
        ShowWindowsCmd show(LOGIN_WINDOW);
        getGlobalCommander()->execCommand(&show);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_NativeWindows);
    // The web engine shares its GL contexts with the widgets; it must be
    // asked before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    Application app(argc, argv);
    // Before anything that can wait: a quit signal then always ends the
    // program in order.
    InstallQuitOnSignal();
    // The windows sit above the root: hand it their root before anything
    // can create it.
    SetUICommanderFactory(&UICommander::Create);
    SetModalBox(ShowModalBox);
    SetModelessBox(MessageWindow::ShowModeless);
    InstallFontSubstitutes();
    if (IsHeadlessPlatform())
        std::fprintf(stdout, "Running on the %s platform: no window is shown.\n", qPrintable(QGuiApplication::platformName()));

    if (Application::isSecondInstanceExist()) {
        DebugLog("second application instance can not run");
        std::fprintf(stderr, "Tolvane Quillon is already running.\n");
        return kExitSecondInstance;
    }

    std::srand(unsigned(std::time(nullptr)));
    BreakpadQt::GlobalHandler::instance()->setResourcesPath(Application::resourcesPath());
    BreakpadQt::GlobalHandler::instance()->setDumpPath(QDir::tempPath() + QStringLiteral("/temp/dump"));
    QCoreApplication::addLibraryPath(Application::librariesPath());

    InitializeMsgHandling(Application::logsPath() + QStringLiteral("qt.log"));
    SetImageLibraryWarningHook(ImageLibraryWarningToLog);
    DebugLog("\r\n\r\n------- PROGRAM START -------");
    DebugLog("Program ver Mac: %s", PROJECT_VERSION);
    // Before the root makes the first web view.
    ChooseWebSceneGraph();

    if (!app.initSettings()) {
        MessageWindow::MessageShow(GlobalCommander::tr("Error - Files"),
                                   GlobalCommander::tr("Some files are incorrect. Please reinstall Tolvane for Quillon and try again."),
                                   MessageBtn(MWT_OK), nullptr, MIT_ERROR);
        std::fprintf(stderr, "Tolvane Quillon: settings files are missing or of another version; see %sqt.log\n",
                     qPrintable(Application::logsPath()));
        return kExitBadFiles;
    }
    settings::HarvolySettings &settings = app.settingsObject();

    InstallTranslator(settings);
    if (!WriteSystemSummary(Application::logsPath() + QStringLiteral("systeminfo.log")))
        DebugLog("systeminfo.log could not be written");

    auto *autoStart = new AutoStartFromCommandLine(argc, argv, &settings);

    SetProgressMaxCmd max(24);
    getGlobalCommander()->execCommand(&max);
    ShowProgressCmd progress(0, GlobalCommander::tr("Initialization"));
    getGlobalCommander()->execCommand(&progress);
    getGlobalCommander()->initialize();
    ShowInitializingProgressCmd starting(GlobalCommander::tr("Starting ..."));
    getGlobalCommander()->execCommand(&starting);

    SetServiceAddresses(settings);
    StartLogin(settings);

    const int loopResult = ExecMainLoop();

    delete autoStart;
    // A quit's shut-down keeps the quit's bound: a node thread still inside
    // its node then (a stage that never returns) keeps the tree, and the
    // process ends without destroying it or anything a node may still use.
    const bool treeGone = QuitBySignal() ? deleteGlobalCommanderUnlessThreadsRun() : (deleteGlobalCommander(), true);
    DebugLog("");
    DebugLog("------- PROGRAM END -------");
    DebugLogFlush();
    const int exitCode = loopResult == 0 ? kExitOk : loopResult;
    if (!treeGone) {
        settings.Save();
        DebugLogFlush();
        ::_exit(exitCode);
    }
    return exitCode;
}
