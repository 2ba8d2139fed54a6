/* String-table entries of the user-interface tests (ui_tests.rc), away from the program's ids. */
#ifndef UI_TEST_STRINGS_H
#define UI_TEST_STRINGS_H

#define IDS_TEST_PLACEHOLDERS 61001 /* three placeholders, an escape and a cut placeholder */
#define IDS_TEST_PLAIN 61002
#define IDS_TEST_MISSING 61999      /* in no string table */

#endif
