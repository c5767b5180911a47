// The application's general error: a message for the user. Nothing catches
// it on the way; the window layer hands it to the application's handler
// (AppException) when it reaches the message loop.
#pragma once

#include <initializer_list>
#include <string>

struct AppError {
    std::wstring message;
};

// RaiseText: string-table id, arguments for its "%s" places -> does not
// return; raises the general error with the formatted text.
[[noreturn]] void RaiseText(unsigned textId, std::initializer_list<std::wstring> args = {});
