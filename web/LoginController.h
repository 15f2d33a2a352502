#pragma once
// LoginController: how the login window's controller logs in and fetches
// the account's events through the one APIModule. Main thread only; each
// call returns when its requests have ended (events keep running meanwhile).

#include "web/WebChannel.h"

#include <QString>

#include <vector>

class APIModule;

class LoginController
{
public:
    LoginController();
    virtual ~LoginController();

    // Authenticate with the three texts; the result text stays in m_lastMessage.
    bool Login(QString refreshToken, QString userName, QString password);
    // The account's events in list order; failed set when the fetch failed
    // (then the vector is empty).
    std::vector<WebChannel> GetChannelsList(bool &failed);

    APIModule *m_api;       // not owned
    QString m_lastMessage;  // main thread only
};
