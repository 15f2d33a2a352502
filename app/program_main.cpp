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
#include <dlfcn.h>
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

// What main holds for its end once they exist.
struct ProgramParts {
    AutoStartFromCommandLine *autoStart = nullptr;
    settings::HarvolySettings *settings = nullptr;
};

// Shut-down after the main loop. Returns only when main is to return (no
// quit asked); mustEnd (a quit from inside the loop, ExitThroughQuit) ends
// the process here in every case.
void EndProgram(ProgramParts &parts, int exitCode, bool mustEnd)
{
    ProgramEndBegins();
    delete parts.autoStart;
    parts.autoStart = nullptr;
    // A quit's shut-down keeps the quit's bound: a node thread still inside
    // its node then (a stage that never returns) keeps the tree, and the
    // process ends without destroying it or anything a node may still use.
    bool treeGone = true;
    if (GlobalCommanderExists())
        treeGone = QuitAsked() ? deleteGlobalCommanderUnlessThreadsRun() : (deleteGlobalCommander(), true);
    DebugLog("");
    DebugLog("------- PROGRAM END -------");
    DebugLogFlush();
    // What a normal return runs next (the application object's end with its
    // post routines, the web engine's shut-down, static destructors) waits
    // on threads and peers without the quit's bound: a quit ends here.
    if (treeGone && !mustEnd && !QuitAsked())
        return; // the application object saves the settings as it goes
    if (parts.settings)
        parts.settings->Save();
    DebugLogFlush();
    std::fflush(nullptr);
    ::_exit(exitCode);
}

} // namespace

int main(int argc, char **argv)
{
    // A lost display is quit from inside Qt's X11 event source, which only
    // the GLib event dispatcher lets the quit set aside (QuitOnSignal.h).
    qunsetenv("QT_NO_GLIB");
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
    ProgramParts parts;
    parts.settings = &settings;
    SetProgramEnd([&parts](int exitCode) { EndProgram(parts, exitCode, true); });

    InstallTranslator(settings);
    if (!WriteSystemSummary(Application::logsPath() + QStringLiteral("systeminfo.log")))
        DebugLog("systeminfo.log could not be written");

    parts.autoStart = new AutoStartFromCommandLine(argc, argv, &settings);

    SetProgressMaxCmd max(24);
    getGlobalCommander()->execCommand(&max);
    ShowProgressCmd progress(0, GlobalCommander::tr("Initialization"));
    getGlobalCommander()->execCommand(&progress);
    getGlobalCommander()->initialize();
    ShowInitializingProgressCmd starting(GlobalCommander::tr("Starting ..."));
    getGlobalCommander()->execCommand(&starting);

    SetServiceAddresses(settings);
    StartLogin(settings);

    const int exitCode = ProgramExitCode(ExecMainLoop());
    // After a lost display (only a connection of our own broke, or a
    // library's exit() on another thread) the process ends as after one
    // lost inside Qt: nothing more may touch the display's connections.
    EndProgram(parts, exitCode, DisplayGoneOrExitCalled());
    return exitCode == 0 ? kExitOk : exitCode;
}

// The C library's exit(), taken over in the program alone: the link exports
// this definition, so the libraries' calls (Qt's X11 platform when its
// connection breaks, Xlib's default handlers) come here and the process
// ends through the quit (QuitOnSignal.h), never by static destructors under
// running threads.
extern "C" void exit(int code) noexcept
{
    using ExitFn = void (*)(int);
    static const ExitFn found = reinterpret_cast<ExitFn>(dlsym(RTLD_NEXT, "exit"));
    ExitThroughQuit(code, found ? found : ::_exit);
}
