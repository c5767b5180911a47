// TResultForm: the configurator's output, relabelled, in a modal window.
#pragma once

#include <string>

#include "Window.h"

class TResultForm : public TDialog {
public:
    TResultForm() : TDialog(IDD) {}
    // The output it shows once created; FormatResult fills the memo.
    std::wstring Output;
    // What was installed, when a CD image gave it: a line above the output.
    std::wstring Kind;
    // The run's record, which the copy button puts on the clipboard.
    std::wstring Record;

private:
    static constexpr int IDD = 200;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    INT_PTR FormCreate(WPARAM, LPARAM);
    INT_PTR WMCommand(WPARAM, LPARAM);
    INT_PTR WMSize(WPARAM, LPARAM);
    INT_PTR WMCtlColor(WPARAM, LPARAM);
    void ApplyClick();
    void CopyClick();  // ResultCopy.cpp
    void FormatResult(const std::wstring& output);
};
