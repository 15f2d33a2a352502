#pragma once
// Where the reporter finds its issue tracker: the file "crashreporter.xml" in
// the resources folder (the program's folder + "/../Resources/", or the folder
// named by QUILLON_RESOURCES_DIR), read here and nowhere else. The tracker's
// host, the account's login and password and the three form paths are kept as
// the file stores them (Base64) and decoded where they are used. The file is
// shipped empty, so an unconfigured build fails at the login.
//
// The login and password sit in elements named "user_name" and "password",
// which the log and crash archives empty in every settings file they take.

#include <QString>

#include <string>

struct ReporterSettings
{
    std::string server;          // host, optionally with its scheme
    std::string login;
    std::string password;
    std::string loginPath;
    std::string createIssuePath;
    std::string attachFilePath;
    QString caFile; // extra CA certificates (PEM) to trust; relative to the resources folder

    static QString ResourcesFolder(); // ends with "/"
    static QString FilePath();
    // Missing or unreadable: empty values, with the reason in why.
    static ReporterSettings Load(QString *why = nullptr);
};
