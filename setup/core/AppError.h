// The application's general error: a message for the user. Nothing catches
// it on the way; the window layer hands it to the application's handler
// (AppException) when it reaches the message loop.
#pragma once

#include <string>

struct AppError {
    std::wstring message;
};
