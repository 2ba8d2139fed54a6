// The wizard's last page: one message and the finish button. After a full uninstall the
// button removes the suite's folder under the system directory, lets the host start the exit
// script as it closes and offers to restart Windows; after removing one printer it only
// closes the wizard.
#pragma once

#include "platform/mfc/mfc.h"
#include "ui/skin_button.h"
#include "ui/transparent_label.h"

class UninstallerMainDialog;

class Cdlg_UnistallComplete : public CDialog {
    DECLARE_DYNAMIC(Cdlg_UnistallComplete)
public:
    explicit Cdlg_UnistallComplete(UninstallerMainDialog* owner);
    ~Cdlg_UnistallComplete() override;

    // Releases the host's language library, then deletes the suite's folder below the system
    // directory (the setup description's folder pieces) and the empty folders above it.
    void RemoveSuiteSystemFolder();
    // Enables the shutdown privilege and asks Windows to restart (forced). 1 when asked, 0
    // when the version or the process token could not be read.
    int RestartWindows();

    UninstallerMainDialog* m_owner;
    CBitmap m_background;
    TransparentLabel m_messageLabel;
    SkinButton m_finishButton;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Escape does nothing here: ending the page would leave an empty wizard whose only way out
    // skips the suite folder, the exit script and the restart question.
    void OnCancel() override;

    afx_msg void OnFinish();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()
};
