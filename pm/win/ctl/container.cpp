/* The container window: its class, its procedure on the display thread, and the execution of
 * its CM_* messages on the thread that sends them.
 *
 * A worker that fills a list of 100,000 messages sends as many container messages; handing
 * each to the display thread would cost a thread switch per record and stall the display
 * meanwhile. So the messages never go there: the layer's direct message hook hands them to the
 * container's model on the sender's thread, under the model's lock. The window procedure
 * only creates and destroys the model and follows the window's size. CM_* messages therefore
 * bypass subclass procedures.
 */
#include "pm/win/ctl/container_model.h"

#include "pm/display/widgetwin.h"
#include "pm/win/ctl/container_view.h"
#include "pm/win/ctl/ctl_internal.h"
#include "pm/win/pmdlg.h"
#include "pm/win/win_internal.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace pm::cnr {

namespace {

constexpr ULONG kWindowData = 4;

struct Registry {
    std::shared_mutex mu;
    std::unordered_map<HWND, std::shared_ptr<Model>> models;
};

Registry &Models()
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry *reg = ::new (static_cast<void *>(storage)) Registry;
    return *reg;
}

/* The container a thread talked to last: a walk sends thousands of messages to one window.
 * Handles are never given out twice, so a hit on a live model is the right one. */
struct LastModel {
    HWND hwnd = NULLHANDLE;
    std::shared_ptr<Model> model;
};
thread_local LastModel t_last;
/* The same, for the first look: plain values need no set-up per thread on every access. */
thread_local HWND t_lastHwnd = NULLHANDLE;
thread_local Model *t_lastModel = nullptr;

/* Depth of container messages on this thread: the cache is not replaced while an outer one
 * runs (a notification handler talking to another container), so the model an outer message
 * runs on stays alive through the cache. */
thread_local int t_depth = 0;

[[gnu::noinline]] MRESULT DirectExecute(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Model *m = nullptr;
    std::shared_ptr<Model> hold;
    if (t_lastHwnd == hwnd && t_lastModel != nullptr && !t_lastModel->Dead()) {
        m = t_lastModel;
    } else {
        {
            Registry &r = Models();
            std::shared_lock lk(r.mu);
            auto it = r.models.find(hwnd);
            if (it != r.models.end())
                hold = it->second;
        }
        if (!hold) /* not a container */
            return SendPastHooks(hwnd, msg, mp1, mp2);
        if (t_depth == 0) {
            t_last.hwnd = hwnd;
            t_last.model = hold;
            t_lastHwnd = hwnd;
            t_lastModel = hold.get();
        }
        m = hold.get();
    }
    ++t_depth;
    MRESULT result = m->Execute(msg, mp1, mp2);
    --t_depth;
    return result;
}

/* A walk's step, the one message sent by the hundred thousand, is answered here from what
 * the walk read ahead, before anything else is set up for a message. */
MRESULT DirectHook(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (MRESULT step; msg == CM_QUERYRECORD &&
                      WalkStep(hwnd, static_cast<const MINIRECORDCORE *>(mp1), SHORT1FROMMP(mp2), &step))
        return step;
    return DirectExecute(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY ContainerWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE: {
        const auto *cs = static_cast<const CREATESTRUCT *>(PVOIDFROMMP(mp2));
        if (cs == nullptr)
            return MRFROMLONG(TRUE);
        auto m = std::make_shared<Model>(hwnd, cs->id, cs->flStyle, cs->cx, cs->cy);
        {
            Registry &r = Models();
            std::unique_lock lk(r.mu);
            r.models[hwnd] = std::move(m);
        }
        CreateView(hwnd, *cs);
        return MRFROMLONG(FALSE);
    }
    case WM_DESTROY: {
        std::shared_ptr<Model> m;
        {
            Registry &r = Models();
            std::unique_lock lk(r.mu);
            auto it = r.models.find(hwnd);
            if (it != r.models.end()) {
                m = std::move(it->second);
                r.models.erase(it);
            }
        }
        if (m)
            m->Destroy();
        return nullptr;
    }
    case WM_SIZE:
        if (std::shared_ptr<Model> m = ModelOf(hwnd))
            m->SetWindowSize(static_cast<SHORT>(SHORT1FROMMP(mp2)),
                             static_cast<SHORT>(SHORT2FROMMP(mp2)));
        return nullptr;
    case WM_CHAR:
        return ctl::ControlChar(hwnd, mp1, mp2);
    case WM_CONTEXTMENU: {
        /* By the pointer: the record under it, or none on empty space; by the keyboard: the
         * record with the cursor. */
        const bool byPointer = SHORT2FROMMP(mp2) != 0;
        PMINIRECORDCORE record =
            byPointer ? ViewRecordAt(hwnd, static_cast<SHORT>(SHORT1FROMMP(mp1)),
                                     static_cast<SHORT>(SHORT2FROMMP(mp1)))
                      : nullptr;
        if (std::shared_ptr<Model> m = ModelOf(hwnd)) {
            UserInput in;
            in.kind = UserInput::kContextMenu;
            in.record = record;
            in.byKey = !byPointer;
            m->User(in);
        }
        return MRFROMLONG(TRUE);
    }
    default:
        /* A subclass procedure that hands a container message on to this one. */
        if (msg >= CM_FIRST_MESSAGE && msg <= CM_LAST_MESSAGE) {
            if (std::shared_ptr<Model> m = ModelOf(hwnd))
                return m->Execute(msg, mp1, mp2);
            return nullptr;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

void RegisterContainerClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        AddDirectMessageHook(CM_FIRST_MESSAGE, CM_LAST_MESSAGE, DirectHook);
        WinRegisterClass(NULLHANDLE, WC_CONTAINER, ContainerWndProc, 0, kWindowData);
    });
}

HWND CreateContainer(HWND hwndParent, ULONG flStyle, LONG x, LONG y, LONG cx, LONG cy,
                     HWND hwndOwner, ULONG id)
{
    RegisterContainerClass();
    return CreateDisplayWindow(hwndParent, WC_CONTAINER, "", flStyle, x, y, cx, cy, hwndOwner,
                               HWND_TOP, id, nullptr, nullptr);
}

std::shared_ptr<Model> ModelOf(HWND hwnd)
{
    Registry &r = Models();
    std::shared_lock lk(r.mu);
    auto it = r.models.find(hwnd);
    return it == r.models.end() ? nullptr : it->second;
}

Snapshot TakeSnapshot(HWND cnr)
{
    std::shared_ptr<Model> m = ModelOf(cnr);
    return m ? m->Take() : nullptr;
}

Snapshot TryTakeSnapshot(HWND cnr, bool *busy)
{
    *busy = false;
    std::shared_ptr<Model> m = ModelOf(cnr);
    if (!m)
        return nullptr;
    Snapshot s = m->TryTake();
    *busy = !s;
    return s;
}

std::uint64_t Generation(HWND cnr)
{
    std::shared_ptr<Model> m = ModelOf(cnr);
    return m ? m->Generation() : 0;
}

bool SetChangeHook(HWND cnr, ChangeHook hook)
{
    std::shared_ptr<Model> m = ModelOf(cnr);
    if (!m)
        return false;
    m->SetChangeHook(std::move(hook));
    return true;
}

} // namespace pm::cnr
