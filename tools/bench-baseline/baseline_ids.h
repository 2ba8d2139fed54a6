/* Ids of the benchmark's yardstick dialog: the same control ids as the wizard's first page,
   so that the driver finds both the same way. */
#ifndef BASELINE_IDS_H
#define BASELINE_IDS_H
#define IDD_BASELINE 100
#define IDC_BASELINE_THIRD 1051
#define IDC_BASELINE_LIST 1052
#endif
