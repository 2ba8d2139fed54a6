/* Resource ids shared by the program's code and its resource scripts (the executable's own
   resources, the language libraries and the driver picture library). Kept to plain #define
   lines so that both the C++ compiler and windres read it. */
#ifndef UNINSTALL_RES_RESOURCE_IDS_H
#define UNINSTALL_RES_RESOURCE_IDS_H

/* Program icon */
#define IDI_APP 128

/* Dialog templates: the host window and its three pages */
#define IDD_CONFIRM_PAGE 135
#define IDD_PROGRESS_PAGE 136
#define IDD_COMPLETE_PAGE 137
#define IDD_HOST 141

/* Pictures */
#define IDB_PROGRESS_BACKGROUND 147 /* progress and completion pages */
#define IDB_BUTTON_NORMAL 149
#define IDB_BUTTON_PRESSED 150
#define IDB_BUTTON_HOVER 151
#define IDB_BUTTON_DISABLED 152
#define IDB_CONFIRM_BACKGROUND 153

/* String table */
#define IDS_SUITE_NAME 156          /* caption of every message box */
#define IDS_CANCEL 160              /* cancel button */
#define IDS_WINDOWS_98_UNSUPPORTED 168
#define IDS_REMOVE_SELECTED 176     /* remove-selected button */
#define IDS_UNINSTALL_ALL 177       /* uninstall-all button */
#define IDS_COLUMN_PRINTER 194      /* printer list, column 0 */
#define IDS_FINISH 220              /* finish button */
#define IDS_RESTART_QUESTION 222
#define IDS_COLUMN_PORT 235         /* printer list, column 1 */
#define IDS_CONFIRM_CAPTION 239     /* confirmation page caption label */
#define IDS_SCAN_TOOL_SHORTCUT 243  /* desktop shortcut name, followed by a space and a model */
#define IDS_SCANNER_APP_RUNNING 244
#define IDS_PRINTER_IN_USE 302
#define IDS_NEED_ADMINISTRATOR 308
#define IDS_CLOSE_QUESTION 309
#define IDS_PROGRESS_STATUS 310     /* progress page status label */
#define IDS_COMPLETE_MESSAGE 311    /* completion page message label */
#define IDS_UNINSTALL_NOT_STARTED 312 /* progress page: the uninstall thread could not start */

/* Controls. IDOK (1) is the uninstall-all button on the confirmation page and the finish
   button on the completion page; IDCANCEL (2) is the cancel button. */
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#define IDC_PROGRESS_BAR 1027
#define IDC_CONFIRM_CAPTION 1046
#define IDC_PROGRESS_STATUS 1047
#define IDC_COMPLETE_MESSAGE 1048
#define IDC_REMOVE_SELECTED 1051
#define IDC_PRINTER_LIST 1052

#endif
