// TExplorerDrop: lets the shell drop files (and, when allowed, folders) on
// one control. It subclasses the control for the WM_DROPFILES message and
// passes every other message on.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Subclass.h"

class TExplorerDrop {
public:
    using DroppedEvent = std::function<void(TExplorerDrop& sender, const std::vector<std::wstring>& files,
                                            int fileCount, int x, int y)>;
    using FolderNotAllowedEvent = std::function<void(TExplorerDrop& sender, const std::wstring& fileName)>;

    TExplorerDrop() = default;
    TExplorerDrop(const TExplorerDrop&) = delete;
    TExplorerDrop& operator=(const TExplorerDrop&) = delete;
    ~TExplorerDrop();

    bool AllowFolders = false;
    std::function<void(TExplorerDrop& sender)> OnBeginDrop;
    DroppedEvent OnDropped;
    FolderNotAllowedEvent OnFolderNotAllowed;

    // SetDestinationControl: control window (nullptr: none) -> drops on it
    // reach this component; the control's former procedure comes back when
    // it is set to another or to none.
    void SetDestinationControl(HWND control);
    HWND DestinationControl() const { return subclass_.Control(); }
    // SetEnabled: whether the destination accepts drops; no effect without one.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    int LastCount() const { return lastCount_; }

private:
    void HandleDrop(HDROP drop);
    void Release();

    TSubclass subclass_;
    bool enabled_ = false;
    std::vector<std::wstring> files_;
    int lastCount_ = 0;
};
