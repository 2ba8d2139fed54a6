/*
 * The first wizard page. It lists the suite's printers by name and port, and lets the user pick
 * between a full uninstall, removing one printer, or cancelling. Each start button first writes
 * its choice into the host's run request: mode flag 1 for a full uninstall, or 0 plus a printer
 * name for one printer. StartUninstall then runs the two refusal checks, and if both pass it hands
 * over to the host's progress page. Cancel only posts WM_CLOSE, so the host's close handler
 * decides what happens next.
 */
#include "confirm_page.h"

#include "res/resource_ids.h"
#include "ui/main_dialog.h"
#include "ui/page_appearance.h"
#include "ui/page_input_filter.h"

#include <iterator>

IMPLEMENT_DYNAMIC(CDlg_Unistall, CDialog)

BEGIN_MESSAGE_MAP(CDlg_Unistall, CDialog)
    ON_BN_CLICKED(IDOK, &CDlg_Unistall::OnUninstallAll)
    ON_BN_CLICKED(IDCANCEL, &CDlg_Unistall::OnCancelWizard)
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(IDC_REMOVE_SELECTED, &CDlg_Unistall::OnRemoveSelectedPrinter)
    ON_NOTIFY(NM_CLICK, IDC_PRINTER_LIST, &CDlg_Unistall::OnPrinterListClick)
END_MESSAGE_MAP()

CDlg_Unistall::CDlg_Unistall(UninstallerMainDialog* owner)
    : CDialog(IDD_CONFIRM_PAGE, owner),
      m_owner(owner),
      m_captionLabel(RGB(0, 0, 0), TransparentLabel::kTransparentBackground)
{
}

CDlg_Unistall::~CDlg_Unistall() = default;

void CDlg_Unistall::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDOK, m_uninstallAllButton);
    DDX_Control(dx, IDCANCEL, m_cancelButton);
    DDX_Control(dx, IDC_CONFIRM_CAPTION, m_captionLabel);
    DDX_Control(dx, IDC_PRINTER_LIST, m_printerList);
    DDX_Control(dx, IDC_REMOVE_SELECTED, m_removeSelectedButton);
}

BOOL CDlg_Unistall::PreTranslateMessage(MSG* msg)
{
    // A message the shared filter consumes returns TRUE here, so neither the dialog manager nor
    // the focused control ever sees it.
    if (IsPageInputConsumed(msg, true))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

BOOL CDlg_Unistall::OnInitDialog()
{
    CDialog::OnInitDialog();
    LoadPageBitmaps(m_owner->m_resources, [this] {
        m_background.DeleteObject();
        m_background.LoadBitmap(IDB_CONFIRM_BACKGROUND);
        m_uninstallAllButton.LoadSkin(IDB_BUTTON_NORMAL, IDB_BUTTON_PRESSED, IDB_BUTTON_HOVER, IDB_BUTTON_DISABLED);
        m_removeSelectedButton.LoadSkin(IDB_BUTTON_NORMAL, IDB_BUTTON_PRESSED, IDB_BUTTON_HOVER, IDB_BUTTON_DISABLED);
        m_cancelButton.LoadSkin(IDB_BUTTON_NORMAL, IDB_BUTTON_PRESSED, IDB_BUTTON_HOVER, IDB_BUTTON_DISABLED);
    });
    const ControlText texts[] = {
        {&m_captionLabel, IDS_CONFIRM_CAPTION},
        {&m_uninstallAllButton, IDS_UNINSTALL_ALL},
        {&m_removeSelectedButton, IDS_REMOVE_SELECTED},
        {&m_cancelButton, IDS_CANCEL},
    };
    ApplyControlTexts(texts);

    // Forces report view whatever the template set, because the two columns below only show in
    // that view.
    m_printerList.ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
    CString printerHeading;
    printerHeading.LoadString(IDS_COLUMN_PRINTER);
    CString portHeading;
    // If the port heading cannot be loaded, the printer heading is reused so that the column is
    // never left without a title.
    if (!portHeading.LoadString(IDS_COLUMN_PORT))
        portHeading = printerHeading;
    m_printerList.InsertColumn(0, printerHeading, LVCFMT_LEFT, 210);
    m_printerList.InsertColumn(1, portHeading, LVCFMT_LEFT, 140);
    m_printerList.SetFocus();

    ListSuitePrinters(m_owner->m_models, m_printers);
    m_removeSelectedButton.EnableWindow(FALSE);
    for (const SuitePrinter& printer : m_printers) {
        // Each printer goes in at index 0, so printers A, B, C show as C, B, A. A row index
        // therefore does not match an index into m_printers, which is why removal works from the
        // row's name.
        int item = m_printerList.InsertItem(0, printer.printerName);
        // InsertItem returns -1 on failure; that printer then gets no port text.
        if (item >= 0)
            m_printerList.SetItemText(item, 1, printer.portName);
    }
    // With no printer or a single printer, removing one stays unavailable, and the click handler
    // checks the same count.
    if (m_printers.size() < 2)
        m_removeSelectedButton.EnableWindow(FALSE);
    return TRUE;
}

BOOL CDlg_Unistall::OnEraseBkgnd(CDC* dc)
{
    return PaintPageBackground(dc, this, m_background);
}

void CDlg_Unistall::OnPrinterListClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    // For example, with three printers and one row selected the button is enabled. With three
    // printers and two rows selected, or with only one printer, it is disabled.
    bool enable = m_printers.size() >= 2 && m_printerList.GetSelectedCount() == 1;
    m_removeSelectedButton.EnableWindow(enable ? TRUE : FALSE);
}

void CDlg_Unistall::OnUninstallAll()
{
    // Mode 1 is what later makes the completion page remove the suite folder, set the exit-script
    // flag and ask about a restart.
    m_owner->m_request.modeFlag = 1;
    StartUninstall();
}

void CDlg_Unistall::OnRemoveSelectedPrinter()
{
    // Nothing selected (the button reached some other way than a click that enabled it): no
    // printer to remove, so nothing runs, and the run request stays as it was.
    int selected = m_printerList.GetNextItem(-1, LVNI_SELECTED);
    if (selected < 0)
        return;
    RunRequest& request = m_owner->m_request;
    request.modeFlag = 0;
    // GetItemText truncates the name to the size of the request's buffer.
    m_printerList.GetItemText(selected, 0, request.printerName, static_cast<int>(std::size(request.printerName)));
    // Receives the printer list together with the request, whose name has just been filled in.
    ChooseSinglePrinter(m_printers, request);
    StartUninstall();
}

void CDlg_Unistall::OnCancelWizard()
{
    // Posting, rather than closing here, lets the host's close handler ask its close question
    // first, because the host is still in the confirm state.
    m_owner->PostMessage(WM_CLOSE, 0, 0);
}

void CDlg_Unistall::ShowRefusal(UINT textId)
{
    // The text-id overload reads the text when the box is made, giving it the suite-name caption
    // and the language's reading order.
    m_owner->AskUser(this, textId, MB_OK);
}

void CDlg_Unistall::StartUninstall()
{
    // On a refusal the page stays visible and the mode flag keeps what the button set, so a later
    // click runs both checks again.
    if (IsPrinterInUse(m_owner->m_request, m_printers)) {
        ShowRefusal(IDS_PRINTER_IN_USE);
        return;
    }
    if (IsScannerProgramRunning()) {
        ShowRefusal(IDS_SCANNER_APP_RUNNING);
        return;
    }
    ShowWindow(SW_HIDE);
    // This page is hidden first; the host then greys Close and shows the progress page.
    m_owner->ShowProgressPage();
}
