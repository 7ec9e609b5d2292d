// Marking-server requests made from a window: the request runs on a worker
// thread while the window's thread goes on handling events (painting,
// moving), with `busy` disabled so that nothing is started twice and kept
// open until the request has ended.
#pragma once

#include <string>

#include "afx/cstring.h"
#include "ui/shell/services/HttpClient.h"

class QWidget;

// CHttpClient::ExecuteGetRequest's result for the same request.
int ExecuteGetRequestResponsive(CHttpClient& client, const CString& url, std::string& reply, QWidget* busy);
