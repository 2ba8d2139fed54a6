// Resource ids of the test dialogs, bitmap and strings.
#pragma once

#define IDD_PROBE 200
#define IDD_CHILD 201
#define IDD_PRIVATE_CLASS 202
#define IDD_MISSING 299

#define IDC_ACTION 1001
#define IDC_DRAWN 1002
#define IDC_LIST 1003
#define IDC_PROGRESS 1004
#define IDC_LABEL 1005
#define IDC_CHILD_BUTTON 1101

#define IDB_PROBE 300
#define IDB_MISSING 399

#define IDS_GREETING 400
#define IDS_MISSING 499

#define PRIVATE_CLASS_NAME "MfcTestPrivateHost"
