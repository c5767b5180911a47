// A small window layer on plain Win32: a dialog made from a template in the
// resources, its messages and commands dispatched from tables of the
// derived window's handlers, errors raised in them handed to the
// application's handler, and helpers for the controls.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class TDialog {
public:
    TDialog(const TDialog&) = delete;
    TDialog& operator=(const TDialog&) = delete;
    virtual ~TDialog();

    // ShowModal: owner -> the value passed to EndModal (IDCANCEL when closed).
    INT_PTR ShowModal(HWND owner);
    // CreateModeless: owner -> the dialog's window, not yet shown. Failure
    // value: nullptr.
    HWND CreateModeless(HWND owner);
    void EndModal(INT_PTR result);

    HWND Handle() const { return handle_; }
    HWND Item(int id) const { return GetDlgItem(handle_, id); }
    std::wstring Text(int id) const;
    void SetText(int id, const std::wstring& text);
    // Hint: control id, string-table id -> a tooltip for that control.
    void SetHint(int id, unsigned textId);

protected:
    explicit TDialog(int templateId) : templateId_(templateId) {}

    // OnMessage: one message -> true with *result when the window handled it.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) = 0;

    // Routes of the derived window: a table of handlers for messages and one
    // for commands of its controls.
    template <class Form>
    struct MessageRoute {
        UINT message;
        INT_PTR (Form::*handler)(WPARAM, LPARAM);
    };
    template <class Form>
    struct CommandRoute {
        int id;
        void (Form::*handler)();
    };
    template <class Form, size_t N>
    static bool Route(Form* form, const MessageRoute<Form> (&table)[N], UINT message, WPARAM wParam, LPARAM lParam,
                      INT_PTR* result) {
        for (const auto& route : table)
            if (route.message == message) {
                *result = (form->*route.handler)(wParam, lParam);
                return true;
            }
        return false;
    }
    template <class Form, size_t N>
    static bool RouteCommand(Form* form, const CommandRoute<Form> (&table)[N], int id) {
        for (const auto& route : table)
            if (route.id == id) {
                (form->*route.handler)();
                return true;
            }
        return false;
    }

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    int templateId_;
    HWND handle_ = nullptr;
    HWND tooltip_ = nullptr;
    bool modal_ = false;
};

// Keeps controls in place as their window's client area changes size:
// each control stretches with the width, or moves with the right edge,
// and may move with the bottom edge.
class AnchorLayout {
public:
    enum Anchor : unsigned { StretchX = 1, MoveX = 2, MoveY = 4 };
    // Remember: window, control id, anchors -> the control's place now is
    // its place at the window's present size.
    void Remember(HWND window, int id, unsigned anchors);
    // Apply: window -> every remembered control placed for its new size.
    void Apply(HWND window) const;

private:
    struct Entry {
        int id;
        unsigned anchors;
        RECT place;
    };
    std::vector<Entry> entries_;
    SIZE designed_{};
};

// ScaledForDpi: a length in pixels at 96 dots per inch -> the same length
// at the screen's DPI (144 at 150%), for fonts and panels the code sizes
// itself (dialog units scale with the dialog's font already).
int ScaledForDpi(int pixels);

// TextWidth: a control, text -> the text's width in pixels in the
// control's font.
int TextWidth(HWND control, const std::wstring& text);

// File-open dialog: owner, filter in "description|pattern|..." notation,
// ("" for none), extra OFN_ flags -> the chosen path. Failure value: "" (cancelled).
std::wstring PickFile(HWND owner, const std::wstring& filter, DWORD flags);
