/*
 * Forwards the login window's two requests to the shared APIModule: Login keeps the service's
 * result text in m_lastMessage for the window to read, and GetChannelsList copies the fetched
 * events into a vector, handing back an empty one when the fetch fails.
 */
#include "web/LoginController.h"

#include "Control/DebugLog.h"
#include "web/APIModule.h"
#include "web/HttpHandler.h"

LoginController::LoginController() : m_api(APIModule::getInstance()) {}

LoginController::~LoginController() = default;

bool LoginController::Login(QString refreshToken, QString userName, QString password)
{
    QString text;
    int code = 0;
    const bool success = m_api->Authenticate(refreshToken, userName, password, text, code);
    // A failure's text from the service's answer comes masked already; the
    // program's own texts stay as they are.
    m_lastMessage = text;
    return success;
}

std::vector<WebChannel> LoginController::GetChannelsList(bool &failed)
{
    QList<WebChannel> list;
    QString text;
    int error = 0, status = 0;
    failed = !m_api->GetChannels(list, text, error, status);
    std::vector<WebChannel> channels;
    if (failed)
        return channels;
    // The list is copied only after a success, so nothing from a failed fetch is ever handed back.
    channels.assign(list.cbegin(), list.cend());
    qDebugChannels("*------parsed Event list----*", channels);
    return channels;
}
