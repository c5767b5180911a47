/*
 * Creates the shared application object on first use and hands errors to its handler or a message
 * box.
 */
#include "Application.h"

Application& TheApplication() {
    static Application application;
    return application;
}

void Application::HandleException(const AppError& error) const {
    if (onException) {
        onException(error);
        return;
    }
    MessageBoxW(mainWindow, error.message.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
}
