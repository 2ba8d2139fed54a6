// Run-time class information of our MFC subset: CObject, CRuntimeClass and the
// DECLARE_DYNAMIC / IMPLEMENT_DYNAMIC / RUNTIME_CLASS macros (dynamic, not creatable).
#pragma once

#include "afx_core.h"

#define afx_msg

class CObject;

// There is one static record per class, and m_pBaseClass links the records into a chain ending at
// CObject, which IsDerivedFrom walks.
struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    const CRuntimeClass* m_pBaseClass;  // null for CObject

    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

// The records are const statics, but GetRuntimeClass returns a non-const pointer, hence the cast.
#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))

#define DECLARE_DYNAMIC(class_name)                  \
public:                                              \
    static const CRuntimeClass class##class_name;    \
    virtual CRuntimeClass* GetRuntimeClass() const;

// The base class must be CObject or use DECLARE_DYNAMIC itself, because
// RUNTIME_CLASS(base_class_name) names its static record.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                            \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class class_name),   \
                                                         0xFFFF, RUNTIME_CLASS(base_class_name)}; \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

class CObject {
public:
    static const CRuntimeClass classCObject;
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;

    BOOL IsKindOf(const CRuntimeClass* runtimeClass) const;

protected:
    // Protected, so only derived classes can be constructed.
    CObject() = default;
};
