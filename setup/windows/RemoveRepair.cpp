// The window that lists the installs: each one's state as the
// configurator's check finds it, Repair for one that moved (the
// configurator run again on its files in place, the menu line or entry
// unchanged, then the check again), and the log's record of a removal.
#include "Errors.h"
#include "MessageBoxes.h"
#include "RunLog.h"
#include "Texts.h"
#include "resource.h"
#include "uRemove.h"

namespace {

unsigned RoadText(BootMenuKind menu) {
    return menu == BootMenuKind::BootIni ? IDS_LOG_ROAD_BOOT_INI : IDS_LOG_ROAD_BOOT_MANAGER;
}

void Log(const RunRecord& record) {
    std::wstring reason;
    AppendToLog(RecordText(record), &reason);  // a log that can't be written fails nothing
}

}  // namespace

// A lone configurator is no install to check: it has no state.
std::wstring TRemoveForm::WithState(const std::wstring& item, const KnownInstall& install) {
    if (install.loneConfigurator) {
        states_.push_back(InstallState::Unknown);
        return item;
    }
    states_.push_back(CheckInstall(install.bootRecord).state);
    return FormatText(LoadText(IDS_REMOVE_ITEM_STATE), {item, LoadText(StateText(states_.back()))});
}

// Repair is offered for a chosen install that moved.
void TRemoveForm::SelectionChanged() {
    LRESULT chosen = SendMessageW(Item(IDC_REMOVE_LIST), LB_GETCURSEL, 0, 0);
    bool moved = chosen >= 0 && static_cast<size_t>(chosen) < states_.size() &&
                 states_[static_cast<size_t>(chosen)] == InstallState::Moved;
    EnableWindow(Item(IDC_REMOVE_REPAIR), moved);
}

void TRemoveForm::RepairClick() {
    LRESULT chosen = SendMessageW(Item(IDC_REMOVE_LIST), LB_GETCURSEL, 0, 0);
    if (chosen < 0 || static_cast<size_t>(chosen) >= installs_.size()) RaiseText(IDS_REMOVE_NOTHING_CHOSEN);
    const size_t index = static_cast<size_t>(chosen);
    RepairRun run = RepairInstall(installs_[index].bootRecord, menu_);
    Refresh();
    if (index < installs_.size()) SendMessageW(Item(IDC_REMOVE_LIST), LB_SETCURSEL, index, 0);
    SelectionChanged();
    if (!run.ran && run.before.state == InstallState::Intact) {
        ShowTextBox(Handle(), IDS_REPAIR_NOT_NEEDED, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const InstallCheckRun& last = run.ran ? run.after : run.before;
    if (last.state != InstallState::Intact) RaiseText(IDS_REPAIR_FAILED, {last.command.output});
    ShowTextBox(Handle(), IDS_REPAIR_DONE, MB_OK | MB_ICONINFORMATION);
}

// The removal as the window makes it, with its record in the log: removed
// when the install is no longer listed afterwards.
void TRemoveForm::DeleteLoggedClick() {
    LRESULT chosen = SendMessageW(Item(IDC_REMOVE_LIST), LB_GETCURSEL, 0, 0);
    if (chosen < 0 || static_cast<size_t>(chosen) >= installs_.size()) return DeleteClick();
    const KnownInstall install = installs_[static_cast<size_t>(chosen)];
    RunRecord record{IDS_LOG_ACTION_REMOVE, RoadText(menu_), install.bootRecord, {}, {}, {}, {}};
    removalSteps_.clear();
    try {
        DeleteClick();
    } catch (const AppError& error) {
        record.steps = removalSteps_;
        record.outcome = error.message;
        Log(record);
        throw;
    }
    bool listed = false;
    for (const KnownInstall& left : installs_) listed = listed || left.bootRecord == install.bootRecord;
    record.steps = removalSteps_;
    record.outcome = LoadText(listed ? IDS_REMOVE_NOT_REMOVED : IDS_REMOVE_OUTCOME);
    Log(record);
}
