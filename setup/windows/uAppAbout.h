// TAboutForm: the about box, naming the program, its version and author,
// with the home page and mail links, a bug-report mail, the shell's About
// box and the system information tool.
#pragma once

#include <string>

#include "Subclass.h"
#include "Window.h"

class TAboutForm : public TDialog {
public:
    TAboutForm() : TDialog(IDD) {}
    ~TAboutForm() override;

    // SystemInfoTool: -> the system information program that the registry
    // names, when that file exists. Failure value: "" (no key, no file).
    static std::wstring SystemInfoTool();

private:
    static constexpr int IDD = 400;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

    INT_PTR FormCreate(WPARAM, LPARAM);
    INT_PTR WMCommand(WPARAM, LPARAM);
    INT_PTR WMCtlColorStatic(WPARAM, LPARAM);
    INT_PTR WMSetCursor(WPARAM, LPARAM);
    INT_PTR PanelMouseMove(WPARAM, LPARAM);
    INT_PTR WMDestroy(WPARAM, LPARAM);

    void IconClick();
    void ProductClick();
    void SystemInfoClick();
    void UpdateClick();
    void Close();

    // The two link labels: what they open and how they look now.
    struct Link {
        int id;
        std::wstring address;
        COLORREF colour;
        bool pressed;
    };
    void Paint(Link& link, COLORREF colour);
    void Move(Link& link, int by);
    void LinkMouseMove(Link& link);
    void LinkMouseLeave(Link& link);
    void LinkMouseDown(Link& link);
    void LinkMouseUp(Link& link);
    bool LinkMessage(Link& link, UINT message);  // false: the label's own procedure handles it alone

    Link links_[2] = {};
    TSubclass linkSubclasses_[2];
    HFONT productFont_ = nullptr, largeFont_ = nullptr, smallFont_ = nullptr, noticeFont_ = nullptr;
};
