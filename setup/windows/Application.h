// What the whole program shares: its title (the caption of error boxes)
// and the handler that every error reaching the message loop goes to.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "Errors.h"

struct Application {
    std::wstring title;
    HWND mainWindow = nullptr;
    std::function<void(const AppError&)> onException;

    // HandleException: an error that reached the message loop -> shown by
    // the handler, or in a plain warning box while none is set.
    void HandleException(const AppError& error) const;
};

// The one application object of the process.
Application& TheApplication();

// Guarded: runs a handler that the system called outside the dialogs' own
// procedure; an error it raises goes to the application's handler there.
template <class Handler>
void Guarded(Handler&& handler) {
    try {
        handler();
    } catch (const AppError& error) {
        TheApplication().HandleException(error);
    }
}
