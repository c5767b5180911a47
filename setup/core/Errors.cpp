/*
 * Loads a text by id, fills in its arguments and throws it.
 */
#include "Errors.h"

#include "Texts.h"

void RaiseText(unsigned textId, std::initializer_list<std::wstring> args) {
    throw AppError{FormatText(LoadText(textId), args)};
}
