// Identifiers shared by the resource scripts, the setup program and its
// tests (which find the controls by them).
#pragma once

// Windows and their controls.
#define IDD_MAIN 100
#define IDC_EMBLEM_GROUP 1000
#define IDC_EMBLEM 1001          // Image1: the emblem
#define IDC_STAY_ON_TOP 1002   // "程序在最前方"
#define IDC_START_GROUP 1003
#define IDC_LABEL_IMAGE 1004
#define IDC_IMAGE_FILE 1005       // image file
#define IDC_PICK_IMAGE 1006  // image picker
#define IDC_LABEL_TEXT 1007
#define IDC_MENU_TEXT 1008       // menu text
#define IDC_FILES_GROUP 1009
#define IDC_LABEL_BOOTINI 1010
#define IDC_BOOT_FILE 1011       // boot menu file
#define IDC_PICK_BOOT_FILE 1012  // boot file picker
#define IDC_OPEN_EDITOR 1013  // boot file editor
#define IDC_LABEL_SAVE 1014
#define IDC_SAVE_FOLDER 1015       // save folder
#define IDC_PICK_SAVE_FOLDER 1016  // save folder picker
#define IDC_APPLY_BUTTON 1017     // "应用(&O)"
#define IDC_EXIT_BUTTON 1018     // "退出(&E)"
#define IDC_HELP_BUTTON 1019     // "帮助(&H)"
#define IDC_ABOUT_BUTTON 1020     // "关于(&A)"
#define IDC_STATUSBAR 1021

#define IDD_RESULT 200
#define IDC_RESULT_OUTPUT 2001
#define IDC_RESULT_OK 2002       // "确定(&O)"
#define IDC_RESULT_LINE 2003
#define IDC_RESULT_STATUS 2004
#define IDC_RESULT_COPY 2005       // copies this run's record

// The boot file editor: its window, menu, shortcuts, button images and the
// seven commands (Action1 to Action7), shared by menu, buttons and keys.
#define IDD_EDIT 300
#define IDC_EDIT_TEXT 3001
#define IDC_EDIT_TOOLBAR 3002
#define IDC_EDIT_STATUS 3003
#define IDM_EDIT 300
#define IDA_EDIT 300
#define IDB_EDIT_BUTTONS 300
#define CMD_EDIT_SAVE 3101         // Save
#define CMD_EDIT_COPY 3102         // Copy
#define CMD_EDIT_EXIT 3103         // Exit
#define CMD_EDIT_ABOUT 3104         // About
#define CMD_EDIT_OPEN_WITH_PROGRAM 3105         // open with its program
#define CMD_EDIT_RELOAD 3106         // Reload
#define CMD_EDIT_OPEN 3107         // Open

// The about box.
#define IDD_ABOUT 400
#define IDC_ABOUT_PANEL 4001
#define IDC_ABOUT_ICON 4002
#define IDC_ABOUT_PRODUCT 4003
#define IDC_ABOUT_AUTHOR 4004
#define IDC_ABOUT_VERSION 4005
#define IDC_ABOUT_HOME_PAGE 4006
#define IDC_ABOUT_MAIL 4007
#define IDC_ABOUT_NOTICE 4008
#define IDC_ABOUT_SYSTEM_INFO 4009
#define IDC_ABOUT_UPDATE 4010
#define IDC_BEVEL1 4011
#define IDC_BEVEL2 4012

// The removal of an install.
#define IDD_REMOVE 500
#define IDC_REMOVE_LABEL 5001
#define IDC_REMOVE_LIST 5002
#define IDC_REMOVE_DELETE 5003
#define IDC_REMOVE_REPAIR 5004     // runs the configurator again on a moved install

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
#define IDS_HINT_STAY_ON_TOP 60
#define IDS_HINT_IMAGE_FILE 61
#define IDS_HINT_PICK_IMAGE 62
#define IDS_HINT_MENU_TEXT 63
#define IDS_HINT_BOOT_FILE 64
#define IDS_HINT_PICK_BOOT_FILE 65
#define IDS_HINT_OPEN_EDITOR 66
#define IDS_HINT_SAVE_FOLDER 67
#define IDS_HINT_PICK_SAVE_FOLDER 68
#define IDS_HINT_APPLY_BUTTON 69
#define IDS_HINT_EXIT_BUTTON 70
#define IDS_HINT_HELP_BUTTON 71
#define IDS_HINT_ABOUT_BUTTON 72
#define IDS_HINT_RESULT_OK 73
#define IDS_RESULT_LABEL_D 80
#define IDS_RESULT_LABEL_1 81
#define IDS_RESULT_LABEL_2 82
#define IDS_RESULT_LABEL_I 83
#define IDS_RESULT_HEADING 84
#define IDS_ABOUT_TITLE 90
#define IDS_HINT_EDIT_SAVE 100
#define IDS_HINT_EDIT_COPY 101
#define IDS_HINT_EDIT_EXIT 102
#define IDS_HINT_EDIT_ABOUT 103
#define IDS_HINT_EDIT_OPEN_WITH_PROGRAM 104
#define IDS_HINT_EDIT_RELOAD 105
#define IDS_HINT_EDIT_OPEN 106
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
#define IDS_HINT_ABOUT_ICON 130
#define IDS_HINT_ABOUT_PRODUCT 131
#define IDS_HINT_ABOUT_AUTHOR 132
#define IDS_HINT_ABOUT_VERSION 133
#define IDS_HINT_ABOUT_HOME_PAGE 134
#define IDS_HINT_ABOUT_MAIL 135
#define IDS_HINT_ABOUT_SYSTEM_INFO 136
#define IDS_HINT_ABOUT_UPDATE 137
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
#define IDS_CD_NO_EMULATION 162
// The install's protection, its log, its check and repair.
#define IDS_PROTECT_DONE 290
#define IDS_PROTECT_NO_PERMISSIONS 291
#define IDS_PROTECT_FOLDER_OPEN 292
#define IDS_PROTECT_FAILED 293
#define IDS_LOG_HEAD 294
#define IDS_LOG_COMMAND 295
#define IDS_LOG_OUTCOME 296
#define IDS_LOG_ACTION_INSTALL 297
#define IDS_LOG_ACTION_REPAIR 298
#define IDS_LOG_ACTION_REMOVE 299
#define IDS_LOG_ROAD_BOOT_INI 300
#define IDS_LOG_ROAD_BOOT_MANAGER 301
#define IDS_HINT_RESULT_COPY 302
#define IDS_STATE_INTACT 303
#define IDS_STATE_MOVED 304
#define IDS_STATE_DAMAGED 305
#define IDS_STATE_UNKNOWN 306
#define IDS_REMOVE_ITEM_STATE 307
#define IDS_REPAIR_DONE 308
#define IDS_REPAIR_FAILED 309
#define IDS_REPAIR_NOT_NEEDED 310
#define IDS_REMOVE_OUTCOME 311
#define IDS_REMOVE_NOT_REMOVED 312

// System-menu commands and the stay-on-top message.
#define CMD_STAY_ON_TOP 0x2400
#define CMD_TRANSLUCENT 0x3400
#define CMD_ABOUT 0x4400
#define CMD_REMOVE 0x6400
#define WM_STAYONTOP 0x5400

// Former names (the form designer's, as older notes use them) -> the
// names above:
//   IDC_IMAGE1 -> IDC_EMBLEM
//   IDC_FLATCHECKBOX1 -> IDC_STAY_ON_TOP
//   IDC_FLATEDIT1 -> IDC_IMAGE_FILE
//   IDC_FLATSPEEDBUTTON1 -> IDC_PICK_IMAGE
//   IDC_FLATEDIT2 -> IDC_MENU_TEXT
//   IDC_FLATEDIT3 -> IDC_BOOT_FILE
//   IDC_FLATSPEEDBUTTON4 -> IDC_PICK_BOOT_FILE
//   IDC_FLATSPEEDBUTTON2 -> IDC_OPEN_EDITOR
//   IDC_FLATEDIT4 -> IDC_SAVE_FOLDER
//   IDC_FLATSPEEDBUTTON3 -> IDC_PICK_SAVE_FOLDER
//   IDC_FLATBUTTON1 -> IDC_APPLY_BUTTON
//   IDC_FLATBUTTON2 -> IDC_EXIT_BUTTON
//   IDC_FLATBUTTON3 -> IDC_HELP_BUTTON
//   IDC_FLATBUTTON4 -> IDC_ABOUT_BUTTON
//   IDC_FLATMEMO1 -> IDC_RESULT_OUTPUT
//   IDC_MEMO1 -> IDC_EDIT_TEXT
//   CMD_ACTION1 -> CMD_EDIT_SAVE
//   CMD_ACTION2 -> CMD_EDIT_COPY
//   CMD_ACTION3 -> CMD_EDIT_EXIT
//   CMD_ACTION4 -> CMD_EDIT_ABOUT
//   CMD_ACTION5 -> CMD_EDIT_OPEN_WITH_PROGRAM
//   CMD_ACTION6 -> CMD_EDIT_RELOAD
//   CMD_ACTION7 -> CMD_EDIT_OPEN
//   IDC_PNLMAIN -> IDC_ABOUT_PANEL
//   IDC_IMGICON -> IDC_ABOUT_ICON
//   IDC_LBPRODUCT -> IDC_ABOUT_PRODUCT
//   IDC_LBAUTHOR -> IDC_ABOUT_AUTHOR
//   IDC_LBVERSION -> IDC_ABOUT_VERSION
//   IDC_LBWEBURL -> IDC_ABOUT_HOME_PAGE
//   IDC_LBMAILTO -> IDC_ABOUT_MAIL
//   IDC_LBNOTICE -> IDC_ABOUT_NOTICE
//   IDC_BTNSYSTEM -> IDC_ABOUT_SYSTEM_INFO
//   IDC_BTNUPDATE -> IDC_ABOUT_UPDATE
//   IDS_HINT_FLATCHECKBOX1 -> IDS_HINT_STAY_ON_TOP
//   IDS_HINT_FLATEDIT1 -> IDS_HINT_IMAGE_FILE
//   IDS_HINT_FLATSPEEDBUTTON1 -> IDS_HINT_PICK_IMAGE
//   IDS_HINT_FLATEDIT2 -> IDS_HINT_MENU_TEXT
//   IDS_HINT_FLATEDIT3 -> IDS_HINT_BOOT_FILE
//   IDS_HINT_FLATSPEEDBUTTON4 -> IDS_HINT_PICK_BOOT_FILE
//   IDS_HINT_FLATSPEEDBUTTON2 -> IDS_HINT_OPEN_EDITOR
//   IDS_HINT_FLATEDIT4 -> IDS_HINT_SAVE_FOLDER
//   IDS_HINT_FLATSPEEDBUTTON3 -> IDS_HINT_PICK_SAVE_FOLDER
//   IDS_HINT_FLATBUTTON1 -> IDS_HINT_APPLY_BUTTON
//   IDS_HINT_FLATBUTTON2 -> IDS_HINT_EXIT_BUTTON
//   IDS_HINT_FLATBUTTON3 -> IDS_HINT_HELP_BUTTON
//   IDS_HINT_FLATBUTTON4 -> IDS_HINT_ABOUT_BUTTON
//   IDS_HINT_ACTION1 -> IDS_HINT_EDIT_SAVE
//   IDS_HINT_ACTION2 -> IDS_HINT_EDIT_COPY
//   IDS_HINT_ACTION3 -> IDS_HINT_EDIT_EXIT
//   IDS_HINT_ACTION4 -> IDS_HINT_EDIT_ABOUT
//   IDS_HINT_ACTION5 -> IDS_HINT_EDIT_OPEN_WITH_PROGRAM
//   IDS_HINT_ACTION6 -> IDS_HINT_EDIT_RELOAD
//   IDS_HINT_ACTION7 -> IDS_HINT_EDIT_OPEN
//   IDS_HINT_IMGICON -> IDS_HINT_ABOUT_ICON
//   IDS_HINT_LBPRODUCT -> IDS_HINT_ABOUT_PRODUCT
//   IDS_HINT_LBAUTHOR -> IDS_HINT_ABOUT_AUTHOR
//   IDS_HINT_LBVERSION -> IDS_HINT_ABOUT_VERSION
//   IDS_HINT_LBWEBURL -> IDS_HINT_ABOUT_HOME_PAGE
//   IDS_HINT_LBMAILTO -> IDS_HINT_ABOUT_MAIL
//   IDS_HINT_BTNSYSTEM -> IDS_HINT_ABOUT_SYSTEM_INFO
//   IDS_HINT_BTNUPDATE -> IDS_HINT_ABOUT_UPDATE
//   FlatButton1Click -> ApplyClick
//   FlatButton2Click -> ExitClick
//   FlatButton3Click -> HelpClick
//   FlatButton4Click -> AboutClick
//   FlatCheckBox1Click -> StayOnTopClick
//   FlatSpeedButton1Click -> PickImageClick
//   FlatSpeedButton2Click -> OpenEditorClick
//   FlatSpeedButton3Click -> PickSaveFolderClick
//   FlatSpeedButton4Click -> PickBootFileClick
//   ExplorerDrop1Dropped -> ImageDropped
//   ExplorerDrop2Dropped -> BootFileDropped
//   ExplorerDrop3Dropped -> SaveFolderDropped
//   ExplorerDrop1 -> ImageDrop
//   ExplorerDrop2 -> BootFileDrop
//   ExplorerDrop3 -> SaveFolderDrop
//   Image1MouseDown -> EmblemMouseDown
//   Image1MouseUp -> EmblemMouseUp
//   SubclassImage1 -> SubclassEmblem
//   image1Subclass_ -> emblemSubclass_
//   image1Pressed_ -> emblemPressed_
//   Action1Execute -> SaveExecute
//   Action2Execute -> CopyExecute
//   Action3Execute -> ExitExecute
//   Action4Execute -> AboutExecute
//   Action5Execute -> OpenWithProgramExecute
//   Action6Execute -> ReloadExecute
//   Action7Execute -> OpenExecute
//   Memo1Change -> TextChange
//   PnlMainMouseMove -> PanelMouseMove
//   imgIconClick -> IconClick
//   lbProductClick -> ProductClick
//   btnSystemClick -> SystemInfoClick
//   btnUpDateClick -> UpdateClick
