// The process token's privileges (restarting Windows needs one).
#pragma once

// AdjustPrivilege: privilege name, enable -> whether the process token took
// the change. Failure value: false.
bool AdjustPrivilege(const wchar_t* name, bool enable);
