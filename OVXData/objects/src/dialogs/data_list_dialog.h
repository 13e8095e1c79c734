#pragma once
// The patient query dialog object: a host gives it a query of a data
// library, shows it modally, and after Open asks for the chosen record. The
// dialog writes the user's criteria into the query, runs the query's search,
// lists the matches (as the query reports them through its events, or from
// its result list afterwards), sorts them by column and keeps the column
// arrangement in the current user's registry. The query does the searching.

#include "data_list_columns.h"

#include <ovx/com/object.h>
#include <ovx/platform/dialog_classes.h>
#include <ovxdata/classes.h>

#include <string>

namespace ovxdata {

class QueryEventHost;

class OVXDataListDlg : public ovx::com::Object<OVXDataListDlg, ovx::com::Dual<IOVXDataListDlg>>, private CDialog {
public:
    // Registers the common-control classes; Search is the default button.
    OVXDataListDlg();
    ~OVXDataListDlg() override;

    STDMETHODIMP SetData(IUnknown* pDataQuery) override;
    STDMETHODIMP ShowDialog(LONG hParent, LONG_PTR dwInitParam, INT* nDlgResult) override;
    STDMETHODIMP GetSelection(IDispatch** pData) override;
    // Late-bound calls go through here: a text address cannot travel that way.
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;

    // A match reported by the query while it searches; true asks it to go on.
    bool ProcessMatch(IDispatch* record);

private:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    void AttachEventHost();
    void InsertColumns();
    void FillSearchLevels();
    void ApplyColumnWidths();
    void TransferCriteriaToQuery();
    void TransferCriteriaFromQuery();
    void SetSearchLevel(bool study);
    void EnableDatePickers();
    void OnSearch();
    void OnOpen();
    void AddResultRow(int row, IDispatch* record);
    void FillFromResults();
    void PumpMessages();
    void OnColumnClick(int column);
    void SetDefaultButton(int id);
    void OnHelpInfo(const HELPINFO& info);
    void End(int code);

    std::string CriterionText(int control) const;
    void SetTotal(int total);

    ovx::com::ComPtr<IOVXDataQuery> query_;
    ovx::com::ComPtr<QueryEventHost> eventHost_;
    int defaultButton_ = 1000;
    ovx::com::ComPtr<IDispatch> selection_;
    HWND list_ = nullptr;
    CFlatHeaderCtrl header_;
    HWND levelBox_ = nullptr;
    HWND from_ = nullptr;
    HWND to_ = nullptr;
    bool stopped_ = false;
    LONG_PTR initParam_ = 0;
    bool lateBound_ = false;
};

}  // namespace ovxdata
