#pragma once
// The token pair of a login. A plain value: the web client keeps its own
// under its token lock and hands out copies, so a request never reads a
// token that another thread is replacing. Both texts are secrets: never log
// them.

#include <QString>

struct OAuthData
{
    QString accessToken;  // sent as the bearer token of API requests
    QString refreshToken; // names the login in refresh, token-info and sign-out paths
};
