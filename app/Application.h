#pragma once
// The application object: a QApplication that holds the settings object and
// the main thread's id, receives the events through which other threads
// reach the main thread (1001 assertion box, 1002 quit after an aborted
// assertion, 1003 posted command), and answers the plug-in installer.
// Main thread only, apart from the posting halves of the events.

#include "QuillonVersion.h"
#include "settings/HarvolySettings.h"

#include <QApplication>
#include <QString>
#include <memory>
#include <string>

class Application : public QApplication
{
public:
    Application(int &argc, char **argv);
    ~Application() override;

    // Loads and checks the settings; true when the program may go on.
    bool initSettings();
    settings::HarvolySettings &settingsObject() { return *m_settings; }

    static void pluginInstallError();
    static void restartAfterPluginInstall();

    // "<program folder>/../Resources/", or the folder QUILLON_RESOURCES_DIR
    // names (tests and CI run against a copy). Always ends in '/'.
    static QString resourcesPath();
    static QString logsPath();
    static QString librariesPath();
    // The folder of the shipped default settings files.
    static QString defaultsPath();
    static std::string operation_system();

    static bool isSecondInstanceExist();
    static void activate();
    static bool isLoginItem();
    static void setLoginItem(bool enable);

protected:
    bool event(QEvent *e) override;

private:
    int m_fontId = -1;
    std::unique_ptr<settings::HarvolySettings> m_settings;
    bool m_settingsLoaded = false; // the start got past the settings check; saved at exit
};

// The version from project(VERSION) in the top CMakeLists.txt.
constexpr const char *PROJECT_VERSION = QUILLON_VERSION;
