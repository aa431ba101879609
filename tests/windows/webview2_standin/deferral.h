#pragma once

#include "com_object.h"

#include <functional>
#include <memory>

namespace halvorin::standin {

// What still holds one raised event open: the raising itself and every deferral the shell
// took and has not completed. Once nothing does, the event is settled and its outcome read.
class Pending {
  public:
    void hold() { ++m_holds; }
    void release() {
        if (--m_holds == 0 && m_settled) {
            std::exchange(m_settled, nullptr)();
        }
    }
    // The raising is over: `settled` runs now or when the last deferral completes.
    void release_then(std::function<void()> settled) {
        m_settled = std::move(settled);
        release();
    }

  private:
    int m_holds = 1;
    std::function<void()> m_settled;
};

// A deferral handed to the shell; only its first Complete counts.
class Deferral final : public ComObject<Deferral, ICoreWebView2Deferral> {
  public:
    static constexpr std::string_view name = "Deferral";
    explicit Deferral(std::shared_ptr<Pending> pending) : m_pending(std::move(pending)) {
        m_pending->hold();
    }
    static bool answers(REFIID iid) { return IsEqualIID(iid, IID_ICoreWebView2Deferral); }
    static void fill(Table& table) {
        table.Complete = [](ICoreWebView2Deferral* self) -> HRESULT {
            if (auto pending = std::exchange(of(self).m_pending, nullptr)) {
                pending->release();
            }
            return S_OK;
        };
    }

  private:
    std::shared_ptr<Pending> m_pending;
};

// GetDeferral of an event's arguments.
inline HRESULT give_deferral(const std::shared_ptr<Pending>& pending, ICoreWebView2Deferral** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = (new Deferral(pending))->get();
    return S_OK;
}

} // namespace halvorin::standin
