// Dialogs of our MFC subset: CDialog (modal through our own loop, or modeless, e.g. a page
// created as a child of its host) and DDX_Control.
//
// Templates come from the current resource module (AfxGetResourceHandle); the windows are
// created with the executable's instance (AfxGetInstanceHandle), so a template from a language
// library may name a private window class that the executable registered.
#pragma once

#include "afx_wnd.h"

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    // Creates the dialog, runs it until EndDialog and destroys it; returns EndDialog's result,
    // -1 when the template is missing or the window cannot be made. The owner (the parent's
    // top-level window, or the application's main window) is disabled meanwhile.
    // Each message is offered to PreTranslateMessage of its window and of each parent up to
    // this dialog before it is translated and dispatched.
    virtual INT_PTR DoModal();
    // Modeless: TRUE when the window exists (OnInitDialog has run).
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Ends the modal loop with result (when modal) and hides the dialog.
    void EndDialog(int result);

    virtual BOOL OnInitDialog();  // UpdateData(FALSE); TRUE
    // Dialog keys (Tab, Enter, Escape, ...) of input messages for this dialog.
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

protected:
    virtual void OnOK();      // UpdateData(TRUE), then EndDialog(IDOK)
    virtual void OnCancel();  // EndDialog(IDCANCEL)
    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateFromTemplate(HWND parent);
};

// On the first call (control not yet attached) subclasses dialog item id into control.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
