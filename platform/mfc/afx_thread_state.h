// Per-thread state of the window layer (internal): the handle maps, the message being
// processed (for Default) and the window whose creation is hooked.
#pragma once

#include "afx_wnd.h"

#include <unordered_map>

// Temporary wrappers made by FromHandle, deleted (after detaching) by AfxDeleteTempMaps.
template <class Handle, class Object>
class TempHandleMap {
public:
    ~TempHandleMap() { Clear(); }

    Object* Find(Handle handle) const
    {
        auto found = objects_.find(handle);
        return found == objects_.end() ? nullptr : found->second;
    }

    // Made by the caller with the handle set; owned here from now on.
    Object* Add(Handle handle, Object* object)
    {
        objects_[handle] = object;
        return object;
    }

    void Remove(Handle handle) { objects_.erase(handle); }

    // The wrapper of `handle`, made on first use. Its handle is set again each time: the
    // wrapper's own DeleteObject may have cleared it.
    Object* Wrap(Handle handle)
    {
        if (!handle)
            return nullptr;
        Object* object = Find(handle);
        if (!object)
            object = Add(handle, new Object);
        object->Attach(handle);
        return object;
    }

    // Detach is the wrapper's own: it clears the handle without releasing it.
    void Clear()
    {
        std::unordered_map<Handle, Object*> objects;
        objects.swap(objects_);
        for (auto& entry : objects) {
            entry.second->Detach();
            delete entry.second;
        }
    }

private:
    std::unordered_map<Handle, Object*> objects_;
};

struct AfxThreadState {
    std::unordered_map<HWND, CWnd*> permanentWindows;
    TempHandleMap<HWND, CWnd> tempWindows;
    TempHandleMap<HDC, CDC> tempDCs;
    TempHandleMap<HGDIOBJ, CGdiObject> tempGdiObjects;
    TempHandleMap<HGDIOBJ, CBitmap> tempBitmaps;
    TempHandleMap<HGDIOBJ, CBrush> tempBrushes;
    TempHandleMap<HMENU, CMenu> tempMenus;

    MSG lastSentMsg = {};           // the message being processed, for CWnd::Default
    CWnd* windowInCreation = nullptr;  // taken by the creation hook
    HHOOK creationHook = nullptr;
};

AfxThreadState& AfxGetThreadState();

// The wParam of the last WM_QUIT that one of our loops took (0 when none), process-wide.
void AfxRecordQuit(WPARAM exitCode);
WPARAM AfxLastQuitCode();
