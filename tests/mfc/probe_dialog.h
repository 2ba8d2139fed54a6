// A dialog of the test template with one control of each kind bound by DDX_Control, whose
// handlers record what reached them. Tests drive it from OnInitDialog and from a timer tick
// that comes once the dialog is shown; a safety timer ends a dialog that a test forgot.
#pragma once

#include "platform/mfc/mfc.h"
#include "test_resources.h"

#include <functional>
#include <string>
#include <vector>

constexpr int kTimedOut = -2;  // DoModal's result when the safety timer ended the dialog
constexpr UINT WM_PROBE_PING = WM_APP + 1;
constexpr UINT WM_PROBE_ADD = WM_APP + 2;

// Where PreTranslateMessage saw a message: which object, which message, for which window.
struct SeenMessage {
    std::string who;
    UINT message;
    HWND window;
    WPARAM wParam;
};

class ProbeButton : public CButton {
public:
    int pings = 0;

protected:
    afx_msg LRESULT OnPing(WPARAM, LPARAM) { ++pings; return 0; }
    DECLARE_MESSAGE_MAP()
};

// Becomes owner-drawn when it is subclassed, as a skinned button does.
class DrawnButton : public CButton {
public:
    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT drawItem) override;

    DWORD styleSeenBeforeSubclass = 0;
    bool procWasOursBeforeSubclass = true;
    int draws = 0;
    UINT drawnControlId = 0;
    HWND drawnWindow = nullptr;
};

class ColorLabel : public CStatic {
public:
    ColorLabel() : brush(RGB(200, 0, 0)) {}
    CBrush brush;
    int calls = 0;
    UINT lastCtlType = 0;

protected:
    afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlType);
    DECLARE_MESSAGE_MAP()
};

class ProbeDialog : public CDialog {
    DECLARE_DYNAMIC(ProbeDialog)
public:
    explicit ProbeDialog(UINT templateId = IDD_PROBE, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

    std::function<void(ProbeDialog&)> onInit;  // after CDialog::OnInitDialog
    std::function<void(ProbeDialog&)> onTick;  // once, when the dialog is up (TickAgain for more)
    void TickAgain();

    std::string name = "dialog";
    std::vector<SeenMessage>* seen = nullptr;  // PreTranslateMessage log, when set
    bool consumeDialogKeys = false;            // WM_KEYDOWN Escape and Return

    ProbeButton action;
    DrawnButton drawn;
    CListCtrl list;
    CProgressCtrl progress;
    ColorLabel label;

    int initCalls = 0;
    int actionClicks = 0;
    int cancelCalls = 0;
    int okCalls = 0;
    int listClicks = 0;
    int erases = 0;
    LPARAM addedValue = 0;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnAction() { ++actionClicks; }
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg LRESULT OnAdd(WPARAM wParam, LPARAM lParam);
    afx_msg void OnListClick(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    int ticksBeforeShown_ = 0;
    bool ticked_ = false;
};

// The child template: one button, bound when the template has it.
class ChildDialog : public CDialog {
public:
    ChildDialog() : CDialog(IDD_CHILD) {}
    std::vector<SeenMessage>* seen = nullptr;
    ProbeButton button;
    int initCalls = 0;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_CHILD_BUTTON, button); }
};
