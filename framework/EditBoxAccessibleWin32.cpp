#include "EditBoxAccessibleWin32.h"

#include <objbase.h>
#include <oleacc.h>

#include <string>

#include "EditBoxModel.h"

namespace {

// The text of the control without its soft breaks.
std::wstring readText(HWND hWnd) {
    std::wstring raw(static_cast<size_t>(GetWindowTextLengthW(hWnd)) + 1, L'\0');
    raw.resize(static_cast<size_t>(GetWindowTextW(hWnd, raw.data(), static_cast<int>(raw.size()))));
    return EditBoxModel::WithoutSoftBreaks(std::wstring_view(raw));
}

// The system's client object of the EDIT, every call passed to it except
// the value of the control itself. One per query; the caller's references
// keep it.
class EditBoxObject final : public IAccessible {
public:
    EditBoxObject(HWND hWnd, IAccessible* inner) : m_hWnd(hWnd), m_pInner(inner) {}
    EditBoxObject(const EditBoxObject&) = delete;
    EditBoxObject& operator=(const EditBoxObject&) = delete;

    // IUnknown: the interfaces of IAccessible are this object's; any other
    // (IOleWindow, IEnumVARIANT, IServiceProvider) is the inner object's.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, IID_IAccessible)) {
            *ppv = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        return m_pInner->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_nRefs)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG refs = InterlockedDecrement(&m_nRefs);
        if (refs == 0) {
            m_pInner->Release();
            delete this;
        }
        return static_cast<ULONG>(refs);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* p) override { return m_pInner->GetTypeInfoCount(p); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID l, ITypeInfo** p) override {
        return m_pInner->GetTypeInfo(i, l, p);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
        return m_pInner->GetIDsOfNames(r, n, c, l, d);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID d, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v,
                                     EXCEPINFO* e, UINT* a) override {
        return m_pInner->Invoke(d, r, l, f, p, v, e, a);
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** p) override { return m_pInner->get_accParent(p); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* p) override { return m_pInner->get_accChildCount(p); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT c, IDispatch** p) override {
        return m_pInner->get_accChild(c, p);
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT c, BSTR* p) override { return m_pInner->get_accName(c, p); }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT c, BSTR* p) override {
        if (c.vt != VT_I4 || c.lVal != CHILDID_SELF)
            return m_pInner->get_accValue(c, p);
        if (!p)
            return E_POINTER;
        const std::wstring text = readText(m_hWnd);
        *p = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *p ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT c, BSTR* p) override {
        return m_pInner->get_accDescription(c, p);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT c, VARIANT* p) override {
        return m_pInner->get_accRole(c, p);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT c, VARIANT* p) override {
        return m_pInner->get_accState(c, p);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT c, BSTR* p) override { return m_pInner->get_accHelp(c, p); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* f, VARIANT c, long* t) override {
        return m_pInner->get_accHelpTopic(f, c, t);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT c, BSTR* p) override {
        return m_pInner->get_accKeyboardShortcut(c, p);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* p) override { return m_pInner->get_accFocus(p); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* p) override { return m_pInner->get_accSelection(p); }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT c, BSTR* p) override {
        return m_pInner->get_accDefaultAction(c, p);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long f, VARIANT c) override { return m_pInner->accSelect(f, c); }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h, VARIANT c) override {
        return m_pInner->accLocation(x, y, w, h, c);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long d, VARIANT s, VARIANT* p) override {
        return m_pInner->accNavigate(d, s, p);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* p) override {
        return m_pInner->accHitTest(x, y, p);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT c) override {
        return m_pInner->accDoDefaultAction(c);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT c, BSTR n) override { return m_pInner->put_accName(c, n); }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT c, BSTR v) override {
        return m_pInner->put_accValue(c, v);
    }

private:
    ~EditBoxObject() = default;

    HWND m_hWnd;
    IAccessible* m_pInner;
    LONG m_nRefs = 1;
};

} // namespace

LRESULT answerEditBoxObject(HWND hWnd, WPARAM wParam, LPARAM lParam) {
    if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT))
        return 0;
    IAccessible* inner = nullptr;
    if (FAILED(CreateStdAccessibleObject(hWnd, OBJID_CLIENT, IID_IAccessible,
                                         reinterpret_cast<void**>(&inner))) ||
        !inner)
        return 0;
    auto* object = new EditBoxObject(hWnd, inner);
    const LRESULT result = LresultFromObject(IID_IAccessible, wParam, static_cast<IAccessible*>(object));
    object->Release();
    return result > 0 ? result : 0;
}
