// Identifiers shared by the resource scripts, the setup program and its
// tests (which find the controls by them).
#pragma once

// Windows and their controls.
#define IDD_MAIN 100
#define IDC_EMBLEM_GROUP 1000
#define IDC_IMAGE1 1001          // Image1: the emblem
#define IDC_FLATCHECKBOX1 1002   // "程序在最前方"
#define IDC_START_GROUP 1003
#define IDC_LABEL_IMAGE 1004
#define IDC_FLATEDIT1 1005       // image file
#define IDC_FLATSPEEDBUTTON1 1006  // image picker
#define IDC_LABEL_TEXT 1007
#define IDC_FLATEDIT2 1008       // menu text
#define IDC_FILES_GROUP 1009
#define IDC_LABEL_BOOTINI 1010
#define IDC_FLATEDIT3 1011       // boot menu file
#define IDC_FLATSPEEDBUTTON4 1012  // boot file picker
#define IDC_FLATSPEEDBUTTON2 1013  // boot file editor
#define IDC_LABEL_SAVE 1014
#define IDC_FLATEDIT4 1015       // save folder
#define IDC_FLATSPEEDBUTTON3 1016  // save folder picker
#define IDC_FLATBUTTON1 1017     // "应用(&O)"
#define IDC_FLATBUTTON2 1018     // "退出(&E)"
#define IDC_FLATBUTTON3 1019     // "帮助(&H)"
#define IDC_FLATBUTTON4 1020     // "关于(&A)"
#define IDC_STATUSBAR 1021

#define IDD_RESULT 200
#define IDC_FLATMEMO1 2001
#define IDC_RESULT_OK 2002       // "确定(&O)"
#define IDC_RESULT_LINE 2003
#define IDC_RESULT_STATUS 2004

// The boot file editor: its window, menu, shortcuts, button images and the
// seven commands (Action1 to Action7), shared by menu, buttons and keys.
#define IDD_EDIT 300
#define IDC_MEMO1 3001
#define IDC_EDIT_TOOLBAR 3002
#define IDC_EDIT_STATUS 3003
#define IDM_EDIT 300
#define IDA_EDIT 300
#define IDB_EDIT_BUTTONS 300
#define CMD_ACTION1 3101         // Save
#define CMD_ACTION2 3102         // Copy
#define CMD_ACTION3 3103         // Exit
#define CMD_ACTION4 3104         // About
#define CMD_ACTION5 3105         // open with its program
#define CMD_ACTION6 3106         // Reload
#define CMD_ACTION7 3107         // Open

// The about box.
#define IDD_ABOUT 400
#define IDC_PNLMAIN 4001
#define IDC_IMGICON 4002
#define IDC_LBPRODUCT 4003
#define IDC_LBAUTHOR 4004
#define IDC_LBVERSION 4005
#define IDC_LBWEBURL 4006
#define IDC_LBMAILTO 4007
#define IDC_LBNOTICE 4008
#define IDC_BTNSYSTEM 4009
#define IDC_BTNUPDATE 4010
#define IDC_BEVEL1 4011
#define IDC_BEVEL2 4012

// The removal of an install.
#define IDD_REMOVE 500
#define IDC_REMOVE_LABEL 5001
#define IDC_REMOVE_LIST 5002
#define IDC_REMOVE_DELETE 5003

// The Windows Boot Manager's menu as bcdedit lists it.
#define IDD_BOOT_MENU 600
#define IDC_BOOT_MENU_TEXT 6001

#define IDI_EMBLEM 1

// Texts of the string table.
#define IDS_APP_TITLE 1
#define IDS_DEFAULT_CAPTION 2
#define IDS_DEFAULT_MENU_TEXT 3
#define IDS_FILE_MISSING 10
#define IDS_FOLDER_MISSING 11
#define IDS_NOT_AN_IMAGE 12
#define IDS_MENU_TEXT_EMPTY 13
#define IDS_CREATE_DIR_FAILED 14
#define IDS_RESOURCE_MISSING 15
#define IDS_CREATE_FILE_FAILED 16
#define IDS_RUN_FAILED 17
#define IDS_WRITE_FAILED 18
#define IDS_MENU_TEXT_BREAKS_LINE 19
#define IDS_MENU_TEXT_NOT_ANSI 20
#define IDS_COPY_FAILED 21
#define IDS_INSTALL_OK 30
#define IDS_INSTALL_FAILED 31
#define IDS_RESTART_QUESTION 32
#define IDS_MENU_STAY_ON_TOP 40
#define IDS_MENU_TRANSLUCENT 41
#define IDS_MENU_ABOUT 42
#define IDS_IMAGE_FILTER 50
#define IDS_INI_FILTER 51
#define IDS_BROWSE_SAVE_TITLE 52
#define IDS_HINT_FLATCHECKBOX1 60
#define IDS_HINT_FLATEDIT1 61
#define IDS_HINT_FLATSPEEDBUTTON1 62
#define IDS_HINT_FLATEDIT2 63
#define IDS_HINT_FLATEDIT3 64
#define IDS_HINT_FLATSPEEDBUTTON4 65
#define IDS_HINT_FLATSPEEDBUTTON2 66
#define IDS_HINT_FLATEDIT4 67
#define IDS_HINT_FLATSPEEDBUTTON3 68
#define IDS_HINT_FLATBUTTON1 69
#define IDS_HINT_FLATBUTTON2 70
#define IDS_HINT_FLATBUTTON3 71
#define IDS_HINT_FLATBUTTON4 72
#define IDS_HINT_RESULT_OK 73
#define IDS_RESULT_LABEL_D 80
#define IDS_RESULT_LABEL_1 81
#define IDS_RESULT_LABEL_2 82
#define IDS_RESULT_LABEL_I 83
#define IDS_RESULT_HEADING 84
#define IDS_ABOUT_TITLE 90
#define IDS_HINT_ACTION1 100
#define IDS_HINT_ACTION2 101
#define IDS_HINT_ACTION3 102
#define IDS_HINT_ACTION4 103
#define IDS_HINT_ACTION5 104
#define IDS_HINT_ACTION6 105
#define IDS_HINT_ACTION7 106
#define IDS_EDIT_STATUS_START 107
#define IDS_EDIT_CLOCK 108
#define IDS_EDIT_SAVE_QUESTION 109
#define IDS_EDIT_SAVE_FAILED 110
#define IDS_EDIT_READ_FAILED 111
#define IDS_EDIT_ABOUT_TITLE 112
#define IDS_EDIT_NOT_ANSI 113
#define IDS_EDIT_UNSHOWN_CHANGED 114
#define IDS_EDIT_UNSHOWN_NOTE 115
#define IDS_ABOUT_PRODUCT 120
#define IDS_ABOUT_AUTHOR 121
#define IDS_ABOUT_VERSION 122
#define IDS_ABOUT_HOME_PAGE 123
#define IDS_ABOUT_MAIL 124
#define IDS_ABOUT_NOTICE 125
#define IDS_ABOUT_BUG_SUBJECT 126
#define IDS_ABOUT_SHELL_TITLE 127
#define IDS_ABOUT_SHELL_TEXT 128
#define IDS_HINT_IMGICON 130
#define IDS_HINT_LBPRODUCT 131
#define IDS_HINT_LBAUTHOR 132
#define IDS_HINT_LBVERSION 133
#define IDS_HINT_LBWEBURL 134
#define IDS_HINT_LBMAILTO 135
#define IDS_HINT_BTNSYSTEM 136
#define IDS_HINT_BTNUPDATE 137
// The firmware and disk checks and the Windows Boot Manager's entry.
#define IDS_FIRMWARE_UEFI 140
#define IDS_OTHER_DISK 141
#define IDS_SAVE_NOT_ON_DRIVE 142
#define IDS_BCD_STEP_FAILED 143
#define IDS_BCD_UNDO_FAILED 144
#define IDS_BCD_NO_IDENTIFIER 145
#define IDS_BCD_RECORD_FAILED 146
#define IDS_BCD_HEADING 147
#define IDS_BCD_COMMAND 148
#define IDS_BCD_EXIT_CODE 149
#define IDS_BOOT_MANAGER_FIELD 150
#define IDS_HINT_BOOT_MANAGER_FIELD 151
#define IDS_MENU_REMOVE 152
#define IDS_REMOVE_FOUND 153
#define IDS_REMOVE_NONE 154
#define IDS_REMOVE_ITEM_BOOT_INI 155
#define IDS_REMOVE_ITEM_BOOT_MANAGER 156
#define IDS_REMOVE_DONE 157
#define IDS_REMOVE_FILES_LEFT 158
#define IDS_REMOVE_BCD_FAILED 159
#define IDS_REMOVE_NOTHING_CHOSEN 160
#define IDS_HINT_BOOT_MANAGER_MENU 161

// System-menu commands and the stay-on-top message.
#define CMD_STAY_ON_TOP 0x2400
#define CMD_TRANSLUCENT 0x3400
#define CMD_ABOUT 0x4400
#define CMD_REMOVE 0x6400
#define WM_STAYONTOP 0x5400
