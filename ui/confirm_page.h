// The wizard's first page: the suite's printer queues, uninstall everything, remove only the
// selected printer, or cancel. It refuses to start while a queue holds print jobs or the
// suite's scanner program runs, and leaves the run request in the host.
#pragma once

#include "platform/mfc/mfc.h"
#include "print/printer_queues.h"
#include "sequence/start_checks.h"  // the refusal checks the page asks
#include "ui/skin_button.h"
#include "ui/transparent_label.h"

class UninstallerMainDialog;

class CDlg_Unistall : public CDialog {
    DECLARE_DYNAMIC(CDlg_Unistall)
public:
    explicit CDlg_Unistall(UninstallerMainDialog* owner);
    ~CDlg_Unistall() override;

    UninstallerMainDialog* m_owner;
    CBitmap m_background;
    SkinButton m_uninstallAllButton;
    SkinButton m_cancelButton;
    SkinButton m_removeSelectedButton;
    TransparentLabel m_captionLabel;
    CListCtrl m_printerList;
    SuitePrinterList m_printers;  // as ListSuitePrinters delivered them; the list shows them reversed

protected:
    void DoDataExchange(CDataExchange* dx) override;
    // Enter, Escape, Space, the close keys and the arrow keys never reach the page.
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;

    afx_msg void OnUninstallAll();
    afx_msg void OnCancelWizard();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnRemoveSelectedPrinter();
    afx_msg void OnPrinterListClick(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    // Both start buttons end here: the two refusals, then the hand-over to the progress page.
    void StartUninstall();
    void ShowRefusal(UINT textId);
};
